#pragma once
// The hash driver: runs one hash algorithm over memory blocks, a stream, a file or a string, in
// whole blocks, with progress reports that may abort the run, and keeps the digest.
#include <cstdint>
#include <functional>
#include <memory>

#include "cipher/cryptography/uVessa_BaseNonVisualComponent.h"
#include "cipher/cryptography/uVessa_HashDsc.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Life.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

// Progress of a run: the bytes handed to the algorithm so far. Answering false aborts the run;
// so does letting the run's hasher go from inside the callback (Burn, End_Hash, Begin_Hash, another
// algorithm or none). Bytes fed from inside it follow the reported block. An empty callback means
// no reports.
using TOnHashProgress = std::function<bool(TObject* Sender, int64_t CountBytesProcessed)>;

class IHash : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{97CF303A-B823-42F3-98F6-7022015FDCB5}");
  using Parent = IInterface;

  // True while a hasher is held: from setting an algorithm or Begin_Hash to End_Hash or Burn.
  virtual bool HashInProgress() = 0;
  virtual IntfPtr<IHashDsc> GetHashAlgorithm() = 0;
  // Setting the descriptor already held changes nothing; nil drops the algorithm.
  virtual void SetHashAlgorithm(IHashDsc* Value) = 0;
  // The driver's own digest stream, not a copy: the digest after End_Hash, at position 0; empty
  // after an abort, Burn, or an error in the run.
  virtual TMemoryStream* OutputValue() = 0;
  virtual TOnHashProgress GetOnProgress() = 0;
  virtual void SetOnProgress(const TOnHashProgress& Value) = 0;

  // A run: Begin_Hash, any number of UpdateMemory, End_Hash.
  virtual void Begin_Hash() = 0;
  virtual void UpdateMemory(const void* Plaintext, int32_t PlaintextLen) = 0;
  virtual void End_Hash() = 0;
  // Wipes the hash state and the digest; the algorithm and the callback stay.
  virtual void Burn() = 0;

  // Whole runs. The stream is hashed from its start, whatever its position. An error on the way
  // passes through and ends the run as Burn does: no digest of part of the input. A source that
  // acts on the driver from inside its own calls is taken as the progress callback is: letting
  // the run's hasher go aborts the run, and destroying the driver raises.
  virtual void DigestStream(TStream* Source) = 0;
  virtual void DigestFile(const String& FileName) = 0;
  // The text's characters in the encoding, without byte-order mark or terminator.
  virtual void DigestText(const String& Source, const TEncoding& Encoding) = 0;
  // The text's characters in the system ANSI code page.
  virtual void DigestAnsiText(const String& Source) = 0;

  // Whether the last run was aborted by the progress callback.
  virtual bool isUserAborted() = 0;
  // The whole digest to Destination at its position. Raises when Destination destroys the driver
  // from inside its calls.
  virtual void CopyDigestToStream(TStream* Destination) = 0;
  // Digest must hold DigestSize / 8 bytes; nothing is copied when there is no digest.
  virtual void CopyDigestToMemory(void* Digest) = 0;
};

// For tests: the running hash state.
class IHash_TestAccess : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{E6604CED-09A1-4EA6-BE22-B3371379218B}");
  using Parent = IInterface;

  virtual IntfPtr<IHasher> GetHasher() = 0;
};

// Interface references to a driver count nothing: its creator owns it and frees it.
class TSimpleHash final : public Implements<TPersistent, IHash_TestAccess, IEventOrigin, IHash> {
 public:
  TSimpleHash();
  ~TSimpleHash() override;

  IntfPtr<IHasher> GetHasher() override;

  // Sender of the progress reports, stored as given (nil included); the driver by default.
  void SetEventSender(TObject* Sender) override;

  bool HashInProgress() override;
  IntfPtr<IHashDsc> GetHashAlgorithm() override;
  void SetHashAlgorithm(IHashDsc* Value) override;
  TMemoryStream* OutputValue() override;
  TOnHashProgress GetOnProgress() override;
  void SetOnProgress(const TOnHashProgress& Value) override;
  // Raises "TSimpleHash.Begin_Hash - without undefined hash algorithm." without an algorithm.
  void Begin_Hash() override;
  // Raises "TSimpleHash.UpdateMemory - hashing not started." without a hasher. An error from the
  // hasher or the progress handler ends the run as Burn does.
  void UpdateMemory(const void* Plaintext, int32_t PlaintextLen) override;
  // Without a hasher (and no abort) there is nothing to finish, and nothing changes. An error from
  // the hasher ends the run as Burn does.
  void End_Hash() override;
  void Burn() override;
  void DigestStream(TStream* Source) override;
  void DigestFile(const String& FileName) override;
  void DigestText(const String& Source, const TEncoding& Encoding) override;
  void DigestAnsiText(const String& Source) override;
  bool isUserAborted() override;
  void CopyDigestToStream(TStream* Destination) override;
  void CopyDigestToMemory(void* Digest) override;

 private:
  // Runs Body; an error that passes ends the run with Burn, unless the driver is gone.
  template <class Body>
  void BurnOnError(Body&& body);
  // Begin_Hash, Body, End_Hash.
  template <class Body>
  void Run(Body&& body);
  // What End_Hash does, without its guard against an error.
  void Finish();
  // Collects the bytes into blocks, hands each full block to the hasher and reports it.
  void Feed(const uint8_t* Input, int64_t Length);
  // A run over the bytes that Convert makes of the text.
  template <class Convert>
  void DigestConverted(const String& Source, Convert&& convert);
  // Reports FCount; whether the run goes on: the handler answered True and left the run's hasher
  // in place. Raises when the handler destroyed the driver.
  bool ReportProgress();
  // Runs Call, code of the caller's that may act on this driver; whether it left the run's hasher
  // in place. Raises Destroyed, touching nothing of the driver, when it destroyed the driver.
  template <class Call>
  bool KeepsRun(const char16_t* Destroyed, Call&& call);
  // Ends the run as a progress callback that answers False does: no digest.
  void AbortRun();
  // A fresh hasher with an empty block and a digest stream of the algorithm's size.
  void Arm();
  // A released hasher still holds the state of its message: it is burned first.
  void ReleaseHasher();
  // The driver as the parameter of MakeHasher.
  IInterface* AsInterface() noexcept { return static_cast<IHash*>(this); }

  TObject* FSender;
  IntfPtr<IHashDsc> FHashDsc;
  IntfPtr<IHasher> FHasher;
  // Bytes per block.
  int32_t FInputBufferLen = 0;
  // One block; its position is the number of bytes collected, always below FInputBufferLen
  // between calls.
  std::unique_ptr<TMemoryStream> FInputBuffer;
  std::unique_ptr<TMemoryStream> FOutputValue;
  // Shared with a report in progress, so that the handler may replace itself.
  std::shared_ptr<const TOnHashProgress> FOnProgress;
  // Bytes accepted since Begin_Hash.
  int64_t FCount = 0;
  bool FisUserAborted = false;
  // The progress handler may destroy the driver.
  const TLifeAnchor FLife;
};
