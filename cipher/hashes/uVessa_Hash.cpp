#include "cipher/hashes/uVessa_Hash.h"

#include <algorithm>

#include "cipher/utilities/uVessa_AnsiBytes.h"
#include "cipher/utilities/uVessa_StreamUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Memory.h"

namespace {

// DigestStream reads its source in chunks of this size.
constexpr int32_t kReadChunk = 129;

// Zeroes a buffer of input bytes when it goes out of scope, also when an exception passes: the
// input may be a password or a key file.
class TWipeOnExit {
 public:
  TWipeOnExit(void* address, size_t count) : FAddress(address), FCount(count) {}
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;
  ~TWipeOnExit() { SecureZero(FAddress, FCount); }

 private:
  void* FAddress;
  size_t FCount;
};

}  // namespace

TSimpleHash::TSimpleHash()
    : FSender(this),
      FInputBuffer(std::make_unique<TMemoryStream>()),
      FOutputValue(std::make_unique<TMemoryStream>()) {}

TSimpleHash::~TSimpleHash() {
  Burn();
}

IntfPtr<IHasher> TSimpleHash::GetHasher() {
  return FHasher;
}

void TSimpleHash::SetEventSender(TObject* Sender) {
  FSender = Sender;
}

bool TSimpleHash::HashInProgress() {
  return static_cast<bool>(FHasher);
}

IntfPtr<IHashDsc> TSimpleHash::GetHashAlgorithm() {
  return FHashDsc;
}

void TSimpleHash::SetHashAlgorithm(IHashDsc* Value) {
  if (FHashDsc.get() == Value) {
    return;
  }
  ReleaseHasher();
  FHashDsc = Value;
  if (FHashDsc) {
    Arm();
  } else {
    FOutputValue->SetSize(0);
    FInputBuffer->SetSize(FInputBufferLen);
  }
}

TMemoryStream* TSimpleHash::OutputValue() {
  return FOutputValue.get();
}

TOnHashProgress TSimpleHash::GetOnProgress() {
  return FOnProgress ? *FOnProgress : TOnHashProgress();
}

void TSimpleHash::SetOnProgress(const TOnHashProgress& Value) {
  FOnProgress = Value ? std::make_shared<const TOnHashProgress>(Value) : nullptr;
}

void TSimpleHash::Arm() {
  ReleaseHasher();
  FHasher = FHashDsc->MakeHasher(AsInterface());
  FInputBufferLen = FHashDsc->BlockSize() / 8;
  FOutputValue->SetSize(FHashDsc->DigestSize() / 8);
  FInputBuffer->SetSize(FInputBufferLen);
  // Bytes left from an earlier message must not enter the new one.
  FInputBuffer->SetPosition(0);
}

void TSimpleHash::ReleaseHasher() {
  if (FHasher) {
    const IntfPtr<IHasher> hasher = std::move(FHasher);
    hasher->Burn();
  }
}

void TSimpleHash::Begin_Hash() {
  if (!FHashDsc) {
    throw Exception(u"TSimpleHash.Begin_Hash - without undefined hash algorithm.");
  }
  Arm();
  FCount = 0;
  FisUserAborted = false;
}

void TSimpleHash::UpdateMemory(const void* Plaintext, int32_t PlaintextLen) {
  if (!FHasher) {
    throw Exception(u"TSimpleHash.UpdateMemory - hashing not started.");
  }
  BurnOnError([&] { Feed(static_cast<const uint8_t*>(Plaintext), PlaintextLen); });
}

void TSimpleHash::Feed(const uint8_t* Input, int64_t Length) {
  while (Length > 0 && !FisUserAborted) {
    // Taken afresh each turn: the progress handler may have fed bytes of its own.
    const int64_t filled = FInputBuffer->Position();
    const int64_t take = std::min(FInputBufferLen - filled, Length);
    FInputBuffer->WriteBuffer(Input, take);
    FCount += take;
    Length -= take;
    Input += take;
    if (filled + take < FInputBufferLen) {
      break;
    }
    FHasher->Update(FInputBuffer.get());
    FInputBuffer->SetPosition(0);
    if (!ReportProgress()) {
      AbortRun();
      break;
    }
  }
}

bool TSimpleHash::ReportProgress() {
  // The handler may replace itself: the one called stays alive until it returns.
  const std::shared_ptr<const TOnHashProgress> handler = FOnProgress;
  if (!handler) {
    return true;
  }
  bool goOn = true;
  const bool kept =
      KeepsRun(u"TSimpleHash.UpdateMemory - The progress handler destroyed the hash driver.",
               [&] { goOn = (*handler)(FSender, FCount); });
  return goOn && kept;
}

template <class Call>
bool TSimpleHash::KeepsRun(const char16_t* Destroyed, Call&& call) {
  // Held so that no hasher made by the call can take its place unnoticed.
  const IntfPtr<IHasher> running = FHasher;
  const TLife life = FLife.View();
  call();
  RaiseIfDestroyed(life, Destroyed);
  // Code that lets the run's hasher go (Burn, End_Hash, Begin_Hash, another algorithm or none)
  // ends the run: the rest of the input belongs to no hasher, and a digest of part of it would
  // pass for the whole.
  return FHasher == running;
}

void TSimpleHash::AbortRun() {
  FisUserAborted = true;
  End_Hash();
}

void TSimpleHash::End_Hash() {
  // Guarded here as well, for a caller that drives the run step by step.
  BurnOnError([&] { Finish(); });
}

void TSimpleHash::Finish() {
  if (FisUserAborted) {
    FOutputValue->SetSize(0);
  } else if (FHasher) {
    FOutputValue->SetSize(FHashDsc->DigestSize() / 8);
    FOutputValue->SetPosition(0);
    FHasher->End_Hash(FInputBuffer.get(), FOutputValue.get());
    FOutputValue->SetPosition(0);
  } else {
    return;
  }
  ReleaseHasher();
  FCount = 0;
}

void TSimpleHash::Burn() {
  ReleaseHasher();
  WipeStream(FInputBuffer.get());
  WipeStream(FOutputValue.get());
  FCount = 0;
  FisUserAborted = false;
}

template <class Body>
void TSimpleHash::BurnOnError(Body&& body) {
  const TLife life = FLife.View();
  try {
    body();
  } catch (...) {
    // No digest may come of the run: only part of the input is hashed, or the digest is not whole.
    // Nothing of a driver that a handler destroyed may be touched on the way out.
    if (!life.expired()) {
      Burn();
    }
    throw;
  }
}

template <class Body>
void TSimpleHash::Run(Body&& body) {
  Begin_Hash();
  BurnOnError(body);
  End_Hash();
}

void TSimpleHash::DigestStream(TStream* Source) {
  Run([&] {
    // The source is the caller's, and may act on this driver as the progress handler may.
    const auto sourceKeepsRun = [this](auto&& call) {
      const bool kept = KeepsRun(
          u"TSimpleHash.DigestStream - The source stream destroyed the hash driver.", call);
      if (!kept) {
        AbortRun();
      }
      return kept;
    };
    if (!sourceKeepsRun([&] { Source->Seek(0, TSeekOrigin::soBeginning); })) {
      return;
    }
    uint8_t buffer[kReadChunk];
    const TWipeOnExit wipe(buffer, sizeof buffer);
    int32_t got = 0;
    do {
      if (!sourceKeepsRun([&] { got = Source->Read(buffer, kReadChunk); })) {
        break;
      }
      if (got > 0) {
        UpdateMemory(buffer, got);
      }
    } while (got == kReadChunk && !FisUserAborted);
  });
}

void TSimpleHash::DigestFile(const String& FileName) {
  TFileStream file(FileName, fmOpenRead);
  DigestStream(&file);
}

template <class Convert>
void TSimpleHash::DigestConverted(const String& Source, Convert&& convert) {
  Run([&] {
    if (Source.empty()) {
      return;
    }
    TBytes bytes = convert(Source);
    const TWipeOnExit wipe(bytes.data(), bytes.size());
    UpdateMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  });
}

void TSimpleHash::DigestText(const String& Source, const TEncoding& Encoding) {
  DigestConverted(Source, [&](const String& text) { return Encoding.GetBytes(text); });
}

void TSimpleHash::DigestAnsiText(const String& Source) {
  DigestConverted(Source, [](const String& text) { return ToAnsiBytes(text); });
}

bool TSimpleHash::isUserAborted() {
  return FisUserAborted;
}

void TSimpleHash::CopyDigestToStream(TStream* Destination) {
  // The destination is the caller's, and may destroy this driver from inside a write: it is handed
  // a copy, so that nothing of the driver is read or moved once it has been called.
  TMemoryStream digest;
  digest.CopyFrom(*FOutputValue, 0);
  const TWipeOnExit wipe(digest.Memory(), static_cast<size_t>(digest.Size()));
  FOutputValue->SetPosition(0);
  const TLife life = FLife.View();
  Destination->CopyFrom(digest, 0);
  RaiseIfDestroyed(
      life, u"TSimpleHash.CopyDigestToStream - The destination stream destroyed the hash driver.");
}

void TSimpleHash::CopyDigestToMemory(void* Digest) {
  FOutputValue->SetPosition(0);
  FOutputValue->ReadBuffer(Digest, FOutputValue->Size());
  FOutputValue->SetPosition(0);
}
