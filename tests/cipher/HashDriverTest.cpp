// The hash driver over SHA-1 and over a recording hasher: runs, progress and abort, the whole-run
// operations, the states of a driver, and the burning of every hasher it lets go.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HashTestSupport.h"
#include "cipher/hashes/uVessa_Hash.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "tests/rtl/ExpectMessage.h"

namespace {

using hashtest::AsciiBytes;
using hashtest::DigestOf;
using hashtest::OracleSha1;

struct TReport {
  TObject* Sender;
  int64_t Count;
};

// A driver fixed to SHA-1 that records its progress reports; ContinueFor reports are answered
// True, the next one False.
class HashDriver : public ::testing::Test {
 protected:
  HashDriver() { hash.SetHashAlgorithm(new TSHA1); }

  void Record(int continueFor = 1 << 30) {
    hash.SetOnProgress([this, continueFor](TObject* Sender, int64_t Count) {
      reports.push_back({Sender, Count});
      return static_cast<int>(reports.size()) <= continueFor;
    });
  }

  void Feed(const TBytes& bytes) {
    hash.UpdateMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  std::vector<int64_t> Counts() const {
    std::vector<int64_t> counts;
    for (const auto& r : reports) {
      counts.push_back(r.Count);
    }
    return counts;
  }

  TSimpleHash hash;
  std::vector<TReport> reports;
};

TEST_F(HashDriver, OneBlockInOnePieceOrInTwoMakesOneReport) {
  const TBytes block(64, 0x33);
  for (const std::vector<size_t>& cuts : {std::vector<size_t>{64}, std::vector<size_t>{1, 63}}) {
    Record();
    reports.clear();
    hash.Begin_Hash();
    size_t at = 0;
    for (const size_t cut : cuts) {
      hash.UpdateMemory(block.data() + at, static_cast<int32_t>(cut));
      at += cut;
    }
    EXPECT_EQ(Counts(), std::vector<int64_t>{64});
    hash.End_Hash();
    EXPECT_EQ(DigestOf(hash), OracleSha1(block));
  }
}

TEST_F(HashDriver, ReportsAfterEveryBlockOnlyWithTheDriverAsSender) {
  Record();
  const TBytes message(128 + 10, 0x21);
  hash.Begin_Hash();
  Feed(message);
  // No report for the partial block nor at the end.
  hash.End_Hash();
  EXPECT_EQ(Counts(), (std::vector<int64_t>{64, 128}));
  EXPECT_EQ(reports[0].Sender, static_cast<TObject*>(&hash));
  EXPECT_EQ(DigestOf(hash), OracleSha1(message));

  // 128 bytes: two reports, and End_Hash finishes with an empty partial block.
  reports.clear();
  TObject other;
  QueryObject<IEventOrigin>(&hash)->SetEventSender(&other);
  const TBytes exact(128, 0x21);
  hash.Begin_Hash();
  Feed(exact);
  hash.End_Hash();
  EXPECT_EQ(Counts(), (std::vector<int64_t>{64, 128}));
  EXPECT_EQ(reports[1].Sender, &other);
  EXPECT_EQ(DigestOf(hash), OracleSha1(exact));

  // Nil is stored as given.
  reports.clear();
  QueryObject<IEventOrigin>(&hash)->SetEventSender(nullptr);
  hash.DigestText(u"0123456789012345678901234567890123456789012345678901234567890123",
                  TEncoding::ANSI());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Sender, nullptr);
}

TEST_F(HashDriver, AbortAtTheFirstReport) {
  Record(0);
  const String text(200, u'x');
  // The wrapper returns normally.
  hash.DigestText(text, TEncoding::UTF8());
  EXPECT_EQ(Counts(), std::vector<int64_t>{64});
  EXPECT_EQ(hash.OutputValue()->Size(), 0);
  EXPECT_TRUE(hash.isUserAborted());
  EXPECT_FALSE(hash.HashInProgress());
  const TBytes more(10, 1);
  ExpectMessage<Exception>([&] { Feed(more); }, u"TSimpleHash.UpdateMemory - hashing not started.");

  // The same through the run operations, and a new run clears the abort.
  reports.clear();
  hash.Begin_Hash();
  EXPECT_FALSE(hash.isUserAborted());
  Feed(TBytes(100, 7));
  EXPECT_TRUE(hash.isUserAborted());
  EXPECT_FALSE(hash.HashInProgress());
  hash.End_Hash();
  EXPECT_EQ(hash.OutputValue()->Size(), 0);
  EXPECT_TRUE(hash.isUserAborted());
}

// A handler that releases or replaces the hasher ends the run as an abort does, whichever
// operation runs and at whichever report: no digest of part of the input, no digest of a run
// the handler started, no error.
class HashDriverHandler : public ::testing::Test {
 protected:
  struct TAction {
    const char* Name;
    std::function<void(TSimpleHash&)> Act;
    // The handler's answer after acting.
    bool Answer = true;
  };
  struct TRun {
    const char* Name;
    // Hashes Input, which the file named File holds as well.
    std::function<void(TSimpleHash&, const TBytes& Input, const std::string& File)> Run;
  };

  HashDriverHandler() {
    std::mt19937 rng(150);
    message = hashtest::RandomBytes(rng, 1000);
  }

  // Every operation that runs the driver over its input.
  static inline const TRun kRuns[] = {
      {"DigestAnsiText",
       [](TSimpleHash& h, const TBytes& input, const std::string&) {
         h.DigestAnsiText(String(input.begin(), input.end()));
       }},
      {"DigestStream",
       [](TSimpleHash& h, const TBytes& input, const std::string&) {
         TBytesStream source(input);
         h.DigestStream(&source);
       }},
      {"DigestFile", [](TSimpleHash& h, const TBytes&,
                        const std::string& file) { h.DigestFile(FromUtf8(file)); }},
      {"memory",
       [](TSimpleHash& h, const TBytes& input, const std::string&) {
         h.Begin_Hash();
         h.UpdateMemory(input.data(), static_cast<int32_t>(input.size()));
         h.End_Hash();
       }},
  };

  // The run is over, with no digest, and the driver serves the next one.
  void ExpectEndedWithoutDigest(TSimpleHash& driver, bool aborted) {
    EXPECT_EQ(driver.isUserAborted(), aborted);
    EXPECT_FALSE(driver.HashInProgress());
    EXPECT_EQ(DigestOf(driver), TBytes());
    ExpectMessage<Exception>([&] { driver.UpdateMemory(message.data(), 10); },
                             u"TSimpleHash.UpdateMemory - hashing not started.");
    if (driver.GetHashAlgorithm()) {
      driver.SetOnProgress(nullptr);
      driver.DigestText(u"abc", TEncoding::UTF8());
      EXPECT_FALSE(driver.isUserAborted());
      EXPECT_EQ(DigestOf(driver), OracleSha1(AsciiBytes("abc")));
    }
  }

  // The first size bytes of the message on a file, named by fileName, in place of the last one.
  void WriteFile() {
    TearDown();
    char name[] = "/tmp/hash-handler-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, message.data(), size), static_cast<ssize_t>(size));
    close(fd);
    fileName = name;
  }
  void TearDown() override {
    if (!fileName.empty()) {
      std::remove(fileName.c_str());
    }
  }

  TBytes message;
  // The bytes of the message that a run takes.
  size_t size = 0;
  std::string fileName;
};

TEST_F(HashDriverHandler, AtTheFirstAndTheLastReportOfEveryOperation) {
  const TAction actions[] = {
      {"Burn", [](TSimpleHash& h) { h.Burn(); }},
      {"End_Hash", [](TSimpleHash& h) { h.End_Hash(); }},
      {"Begin_Hash", [](TSimpleHash& h) { h.Begin_Hash(); }},
      {"no algorithm", [](TSimpleHash& h) { h.SetHashAlgorithm(nullptr); }},
      {"another algorithm", [](TSimpleHash& h) { h.SetHashAlgorithm(new TSHA1); }},
      {"Begin_Hash, answering False", [](TSimpleHash& h) { h.Begin_Hash(); }, false},
      {"Burn, answering False", [](TSimpleHash& h) { h.Burn(); }, false},
  };
  // Reports at 64, 128, ...: the last one with bytes after it, and at the very end of the input.
  for (const size_t inputSize : {size_t{1000}, size_t{960}}) {
    size = inputSize;
    WriteFile();
    const TBytes input(message.begin(), message.begin() + static_cast<ptrdiff_t>(size));
    const int lastReport = static_cast<int>(size / 64);
    for (const int actAt : {1, lastReport}) {
      for (const TAction& action : actions) {
        for (const TRun& run : kRuns) {
          SCOPED_TRACE(std::string(run.Name) + " " + action.Name + " at report " +
                       std::to_string(actAt) + " of " + std::to_string(size) + " bytes");
          TSimpleHash driver;
          driver.SetHashAlgorithm(new TSHA1);
          int reports = 0;
          driver.SetOnProgress([&](TObject*, int64_t) {
            if (++reports < actAt) {
              return true;
            }
            action.Act(driver);
            return action.Answer;
          });
          EXPECT_NO_THROW(run.Run(driver, input, fileName));
          EXPECT_EQ(reports, actAt);
          ExpectEndedWithoutDigest(driver, true);
        }
      }
    }
  }
}

// A handler that destroys the driver, at any report and also from inside a run it started on the
// same driver: every run unwinds with an error and touches nothing of the driver on the way.
TEST_F(HashDriverHandler, ThatDestroysTheDriver) {
  size = 1000;
  WriteFile();
  const TBytes input(message.begin(), message.begin() + static_cast<ptrdiff_t>(size));
  struct TCase {
    const char* Name;
    int DestroyAt;
    bool Answer;
    // At the first report the handler runs a digest of its own, whose first report is the second.
    bool Nested;
    // The handler raises after destroying the driver: its error passes instead.
    bool Raise;
  };
  const TCase cases[] = {
      {"at the first report", 1, true, false, false},
      {"at the last report", static_cast<int>(size / 64), true, false, false},
      {"answering False", 1, false, false, false},
      {"inside a run it started", 2, true, true, false},
      {"raising", 1, true, false, true},
      {"raising inside a run it started", 2, true, true, true},
  };
  for (const TCase& c : cases) {
    for (const TRun& run : kRuns) {
      SCOPED_TRACE(std::string(run.Name) + " " + c.Name);
      auto* driver = new TSimpleHash;
      driver->SetHashAlgorithm(new TSHA1);
      int reports = 0;
      driver->SetOnProgress([&](TObject*, int64_t) {
        ++reports;
        if (c.Nested && reports == 1) {
          driver->DigestText(String(100, u'n'), TEncoding::UTF8());
        } else if (reports == c.DestroyAt) {
          delete driver;
          if (c.Raise) {
            throw EConvertError(u"stop");
          }
          return c.Answer;
        }
        return true;
      });
      ExpectMessage<Exception>([&] { run.Run(*driver, input, fileName); },
                               c.Raise ? u"stop"
                                       : u"TSimpleHash.UpdateMemory - The progress handler "
                                         u"destroyed the hash driver.");
      EXPECT_EQ(reports, c.DestroyAt);
    }
  }
}

// Fails its second read.
class TFailingStream final : public TBytesStream {
 public:
  using TBytesStream::TBytesStream;
  int32_t Read(void* buffer, int32_t count) override {
    if (++FReads == 2) {
      throw EReadError(u"Stream read error");
    }
    return TBytesStream::Read(buffer, count);
  }

 private:
  int FReads = 0;
};

// An error that passes through a run, from the handler or from the input, ends the run without a
// digest: what was hashed is part of the input, and the digest of an earlier run answers nothing.
TEST_F(HashDriverHandler, AnErrorEndsTheRunWithoutADigest) {
  size = 1000;
  WriteFile();
  const TBytes input(message.begin(), message.begin() + static_cast<ptrdiff_t>(size));
  for (const int raiseAt : {1, static_cast<int>(size / 64)}) {
    for (const TRun& run : kRuns) {
      SCOPED_TRACE(std::string(run.Name) + " raising at report " + std::to_string(raiseAt));
      TSimpleHash driver;
      driver.SetHashAlgorithm(new TSHA1);
      driver.DigestText(u"earlier", TEncoding::UTF8());
      int reports = 0;
      driver.SetOnProgress([&](TObject*, int64_t) {
        if (++reports == raiseAt) {
          throw EConvertError(u"stop");
        }
        return true;
      });
      ExpectMessage<EConvertError>([&] { run.Run(driver, input, fileName); }, u"stop");
      ExpectEndedWithoutDigest(driver, false);
    }
  }

  TSimpleHash driver;
  driver.SetHashAlgorithm(new TSHA1);
  driver.DigestText(u"earlier", TEncoding::UTF8());
  TFailingStream source(input);
  ExpectMessage<EReadError>([&] { driver.DigestStream(&source); }, u"Stream read error");
  ExpectEndedWithoutDigest(driver, false);
}

// Runs its action at its second read, once the first has gone to the hasher.
class TActingSource final : public TBytesStream {
 public:
  using TBytesStream::TBytesStream;
  int32_t Read(void* buffer, int32_t count) override {
    if (++FReads == 2 && Action) {
      Action();
    }
    return TBytesStream::Read(buffer, count);
  }

  std::function<void()> Action;

 private:
  int FReads = 0;
};

// The source of DigestStream is the caller's, and may act on the driver while the driver waits for
// it. Whatever it does, the run gives no digest of the part of the input that came after it, and
// touches nothing of a driver that it destroyed.
TEST_F(HashDriverHandler, ASourceThatActsOnItsDriverLeavesNoDigestOfPartOfTheInput) {
  struct TAction {
    const char* Name;
    std::function<void(std::unique_ptr<TSimpleHash>&)> Act;
  };
  const TAction actions[] = {
      {"Burn", [](auto& driver) { driver->Burn(); }},
      {"End_Hash", [](auto& driver) { driver->End_Hash(); }},
      {"Begin_Hash", [](auto& driver) { driver->Begin_Hash(); }},
      {"another algorithm", [](auto& driver) { driver->SetHashAlgorithm(new TSHA1); }},
      {"the driver destroyed", [](auto& driver) { driver.reset(); }},
  };
  for (const TAction& action : actions) {
    SCOPED_TRACE(action.Name);
    auto driver = std::make_unique<TSimpleHash>();
    driver->SetHashAlgorithm(new TSHA1);
    TActingSource source(message);
    source.Action = [&] { action.Act(driver); };
    const std::u16string error = [&]() -> std::u16string {
      try {
        driver->DigestStream(&source);
      } catch (const Exception& e) {
        return e.Message();
      }
      return u"";
    }();
    if (!driver) {
      EXPECT_NE(error, u"");
      continue;
    }
    EXPECT_FALSE(driver->HashInProgress());
    EXPECT_EQ(DigestOf(*driver), TBytes()) << "a digest of the input after its first read";
  }
}

// The rewind that begins DigestStream is a call of the source as well: a source that lets the
// run's hasher go there ends the run as an aborted one, and one that destroys the driver leaves
// with an error that names it.
TEST_F(HashDriverHandler, ASourceThatActsOnItsDriverAtTheRewindEndsTheRunThere) {
  class TRewindingSource final : public TBytesStream {
   public:
    using TBytesStream::TBytesStream;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
      if (const std::function<void()> action = std::exchange(Action, nullptr)) {
        action();
      }
      return TBytesStream::Seek(offset, origin);
    }

    std::function<void()> Action;
  };
  auto driver = std::make_unique<TSimpleHash>();
  driver->SetHashAlgorithm(new TSHA1);
  TRewindingSource source(message);
  source.Action = [&] { driver->Begin_Hash(); };
  EXPECT_NO_THROW(driver->DigestStream(&source));
  ExpectEndedWithoutDigest(*driver, true);
  source.Action = [&] { driver.reset(); };
  ExpectMessage<Exception>(
      [&] { driver->DigestStream(&source); },
      u"TSimpleHash.DigestStream - The source stream destroyed the hash driver.");
}

// A handler that hands the reports to another handler, or to none, from inside itself; what it
// holds lives until it returns.
TEST_F(HashDriver, AHandlerMayReplaceItself) {
  const std::vector<int64_t> limits(64, 1);
  std::vector<int64_t> counts;
  const TOnHashProgress next = [&counts](TObject*, int64_t Count) {
    counts.push_back(-Count);
    return true;
  };
  for (const bool toNone : {false, true}) {
    counts.clear();
    hash.SetOnProgress([this, limits, next, toNone, &counts](TObject*, int64_t Count) {
      hash.SetOnProgress(toNone ? TOnHashProgress() : next);
      counts.push_back(Count * limits.back());
      return true;
    });
    const TBytes message(200, 0x5A);
    hash.Begin_Hash();
    Feed(message);
    hash.End_Hash();
    EXPECT_EQ(counts, toNone ? std::vector<int64_t>{64} : (std::vector<int64_t>{64, -128, -192}));
    EXPECT_EQ(DigestOf(hash), OracleSha1(message));
  }
}

// Bytes that the handler feeds at a report come right after the reported block, before the
// rest of the caller's bytes.
TEST_F(HashDriver, BytesFedFromTheHandlerFollowTheReportedBlock) {
  std::mt19937 rng(64);
  const TBytes message = hashtest::RandomBytes(rng, 200);
  struct TCase {
    size_t Fed;
    std::vector<int64_t> Counts;
  };
  const TCase cases[] = {{30, {64, 128, 192}}, {100, {64, 128, 192, 256}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fed);
    const TBytes fed = hashtest::RandomBytes(rng, c.Fed);
    reports.clear();
    hash.SetOnProgress([&](TObject* Sender, int64_t Count) {
      reports.push_back({Sender, Count});
      if (reports.size() == 1) {
        Feed(fed);
      }
      return true;
    });
    hash.Begin_Hash();
    Feed(message);
    hash.End_Hash();
    TBytes expected(message.begin(), message.begin() + 64);
    expected.insert(expected.end(), fed.begin(), fed.end());
    expected.insert(expected.end(), message.begin() + 64, message.end());
    EXPECT_EQ(DigestOf(hash), OracleSha1(expected));
    EXPECT_EQ(Counts(), c.Counts);
  }
}

TEST_F(HashDriver, RefusesWithoutAnAlgorithmOrAHasher) {
  TSimpleHash bare;
  ExpectMessage<Exception>([&] { bare.Begin_Hash(); },
                           u"TSimpleHash.Begin_Hash - without undefined hash algorithm.");
  ExpectMessage<Exception>([&] { bare.DigestText(u"abc", TEncoding::UTF8()); },
                           u"TSimpleHash.Begin_Hash - without undefined hash algorithm.");
  EXPECT_FALSE(bare.HashInProgress());
  EXPECT_EQ(bare.OutputValue()->Size(), 0);
  const uint8_t byte = 0;
  ExpectMessage<Exception>([&] { bare.UpdateMemory(&byte, 1); },
                           u"TSimpleHash.UpdateMemory - hashing not started.");

  // After End_Hash and after Burn.
  hash.Begin_Hash();
  hash.End_Hash();
  ExpectMessage<Exception>([&] { hash.UpdateMemory(&byte, 1); },
                           u"TSimpleHash.UpdateMemory - hashing not started.");
  hash.Burn();
  ExpectMessage<Exception>([&] { hash.UpdateMemory(&byte, 0); },
                           u"TSimpleHash.UpdateMemory - hashing not started.");
}

TEST_F(HashDriver, StatesOfADriver) {
  TSimpleHash driver;
  EXPECT_FALSE(driver.HashInProgress());
  EXPECT_FALSE(driver.GetHashAlgorithm());
  // Armed: a hasher is there and bytes are taken before any Begin_Hash.
  const IntfPtr<IHashDsc> sha1(new TSHA1);
  driver.SetHashAlgorithm(sha1.get());
  EXPECT_TRUE(driver.HashInProgress());
  EXPECT_EQ(driver.GetHashAlgorithm(), sha1);
  EXPECT_EQ(driver.OutputValue()->Size(), 20);
  driver.UpdateMemory("ab", 2);
  driver.End_Hash();
  // Finished.
  EXPECT_FALSE(driver.HashInProgress());
  EXPECT_EQ(DigestOf(driver), OracleSha1(AsciiBytes("ab")));
  EXPECT_EQ(driver.OutputValue()->Position(), 0);
  // A second End_Hash has nothing to finish and keeps the digest.
  driver.End_Hash();
  EXPECT_EQ(DigestOf(driver), OracleSha1(AsciiBytes("ab")));
  // Wiped, then running again without setting the algorithm.
  driver.Burn();
  EXPECT_FALSE(driver.HashInProgress());
  EXPECT_EQ(driver.OutputValue()->Size(), 0);
  driver.Begin_Hash();
  EXPECT_TRUE(driver.HashInProgress());
  driver.UpdateMemory("abc", 3);
  driver.End_Hash();
  EXPECT_EQ(DigestOf(driver), OracleSha1(AsciiBytes("abc")));
  // No algorithm.
  driver.SetHashAlgorithm(nullptr);
  EXPECT_FALSE(driver.HashInProgress());
  EXPECT_FALSE(driver.GetHashAlgorithm());
  EXPECT_EQ(driver.OutputValue()->Size(), 0);
}

TEST_F(HashDriver, SettingTheHeldAlgorithmKeepsTheCollectedBytes) {
  const IntfPtr<IHashDsc> held = hash.GetHashAlgorithm();
  hash.Begin_Hash();
  hash.UpdateMemory("ab", 2);
  const IntfPtr<IHasher> hasher = QueryObject<IHash_TestAccess>(&hash)->GetHasher();
  hash.SetHashAlgorithm(held.get());
  EXPECT_EQ(QueryObject<IHash_TestAccess>(&hash)->GetHasher(), hasher);
  hash.UpdateMemory("c", 1);
  hash.End_Hash();
  EXPECT_EQ(DigestOf(hash), OracleSha1(AsciiBytes("abc")));
}

TEST_F(HashDriver, ANewAlgorithmStartsFromAnEmptyBlock) {
  // Ten bytes are left in the block by the last run.
  hash.Begin_Hash();
  hash.UpdateMemory("0123456789", 10);
  hash.End_Hash();
  hash.SetHashAlgorithm(new TSHA1);
  hash.UpdateMemory("abc", 3);
  hash.End_Hash();
  EXPECT_EQ(DigestOf(hash), OracleSha1(AsciiBytes("abc")));
}

TEST_F(HashDriver, DigestTextInBothEncodings) {
  hash.DigestText(u"abc", TEncoding::ANSI());
  const TBytes ansi = DigestOf(hash);
  hash.DigestText(u"abc", TEncoding::UTF8());
  EXPECT_EQ(DigestOf(hash), ansi);
  EXPECT_EQ(ansi, OracleSha1(AsciiBytes("abc")));

  const String accented = u"Gr\u00FC\u00DFe \u20AC";
  hash.DigestText(accented, TEncoding::UTF8());
  const TBytes utf8 = DigestOf(hash);
  hash.DigestText(accented, TEncoding::ANSI());
  EXPECT_NE(DigestOf(hash), utf8);
  EXPECT_EQ(DigestOf(hash), OracleSha1({'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80}));
  EXPECT_EQ(utf8, OracleSha1({'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', ' ', 0xE2, 0x82, 0xAC}));
  hash.DigestAnsiText(accented);
  EXPECT_EQ(DigestOf(hash), OracleSha1({'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80}));

  // The empty text is the empty message.
  hash.DigestText(u"", TEncoding::UTF8());
  EXPECT_EQ(DigestOf(hash), OracleSha1({}));
  hash.DigestAnsiText(u"");
  EXPECT_EQ(DigestOf(hash), OracleSha1({}));
}

// Counts the reads made of it.
class TCountingStream final : public TMemoryStream {
 public:
  int32_t Read(void* buffer, int32_t count) override {
    ++Reads;
    return TMemoryStream::Read(buffer, count);
  }
  int Reads = 0;
};

TEST_F(HashDriver, DigestStreamReadsFromTheStartIn129ByteChunks) {
  std::mt19937 rng(129);
  struct TCase {
    size_t Size;
    int64_t Position;
    int Reads;
  };
  for (const TCase c : {TCase{129, 0, 2}, TCase{300, 150, 3}, TCase{0, 0, 1}, TCase{258, 258, 3}}) {
    const TBytes content = hashtest::RandomBytes(rng, c.Size);
    TCountingStream stream;
    stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    stream.SetPosition(c.Position);
    hash.DigestStream(&stream);
    EXPECT_EQ(DigestOf(hash), OracleSha1(content)) << c.Size;
    EXPECT_EQ(stream.Reads, c.Reads) << c.Size;
    EXPECT_FALSE(hash.HashInProgress());
  }
}

TEST_F(HashDriver, DigestFile) {
  char name[] = "/tmp/hash-driver-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const TBytes content(1000, 0x61);
  ASSERT_EQ(write(fd, content.data(), content.size()), 1000);
  close(fd);
  hash.DigestFile(FromUtf8(name));
  EXPECT_EQ(DigestOf(hash), OracleSha1(content));
  std::remove(name);

  // A file that cannot be opened raises before any run.
  hash.Burn();
  EXPECT_THROW(hash.DigestFile(FromUtf8(name)), EFOpenError);
  EXPECT_FALSE(hash.HashInProgress());
}

TEST_F(HashDriver, CopiesTheDigest) {
  hash.DigestText(u"abc", TEncoding::UTF8());
  const TBytes expected = OracleSha1(AsciiBytes("abc"));
  TBytesStream destination(TBytes{9, 9});
  destination.SetPosition(2);
  hash.CopyDigestToStream(&destination);
  TBytes both = {9, 9};
  both.insert(both.end(), expected.begin(), expected.end());
  EXPECT_EQ(destination.Bytes(), both);
  EXPECT_EQ(hash.OutputValue()->Position(), 0);

  uint8_t memory[21] = {};
  memory[20] = 0x77;
  hash.CopyDigestToMemory(memory);
  EXPECT_EQ(TBytes(memory, memory + 20), expected);
  EXPECT_EQ(memory[20], 0x77);

  // No digest, nothing copied.
  hash.Burn();
  memory[0] = 0x55;
  hash.CopyDigestToMemory(memory);
  EXPECT_EQ(memory[0], 0x55);
}

// The destination of the digest is the caller's, and may destroy the driver while the digest goes
// to it: nothing of the destroyed driver is touched after.
TEST(HashDriverDigestCopy, ADestinationThatDestroysTheDriverTouchesNothingOfIt) {
  class TDestroyingDestination final : public TBytesStream {
   public:
    int32_t Write(const void* buffer, int32_t count) override {
      if (const std::function<void()> action = std::exchange(Action, nullptr)) {
        action();
      }
      return TBytesStream::Write(buffer, count);
    }

    std::function<void()> Action;
  };
  auto driver = std::make_unique<TSimpleHash>();
  driver->SetHashAlgorithm(new TSHA1);
  driver->DigestText(u"abc", TEncoding::UTF8());
  TDestroyingDestination destination;
  destination.Action = [&] { driver.reset(); };
  try {
    driver->CopyDigestToStream(&destination);
  } catch (const Exception&) {
    return;
  }
  EXPECT_EQ(destination.Bytes(), OracleSha1(AsciiBytes("abc")));
}

TEST(HashDriverInterfaces, AnswersItsInterfacesWithoutCounting) {
  auto* driver = new TSimpleHash;
  {
    const IntfPtr<IHash> hash = QueryObject<IHash>(driver);
    ASSERT_TRUE(hash);
    EXPECT_TRUE(Supports<IHash_TestAccess>(hash.get()));
    EXPECT_TRUE(Supports<IEventOrigin>(hash.get()));
    hash->SetHashAlgorithm(new TSHA1);
    hash->DigestText(u"abc", TEncoding::UTF8());
  }
  // The references are gone and the driver lives on.
  EXPECT_EQ(DigestOf(*driver), OracleSha1(AsciiBytes("abc")));
  delete driver;
}

// --- a recording hasher ------------------------------------------------------------------------

struct THasherLog {
  int Made = 0;
  int Burned = 0;
  int FreedUnburned = 0;
  IInterface* Params = nullptr;
  bool FailUpdate = false;
  // End_Hash writes part of the digest, then raises.
  bool FailEnd = false;
};

class TRecordingHasher final : public Implements<TInterfacedObject, IHasher> {
 public:
  explicit TRecordingHasher(THasherLog& log) : FLog(log) {}
  ~TRecordingHasher() override {
    if (!FBurned) {
      ++FLog.FreedUnburned;
    }
  }
  void Update(TMemoryStream*) override {
    if (FLog.FailUpdate) {
      throw EReadError(u"update failed");
    }
  }
  void End_Hash(TMemoryStream*, TStream* Digest) override {
    const uint8_t digest[4] = {1, 2, 3, 4};
    if (FLog.FailEnd) {
      Digest->WriteBuffer(digest, 2);
      throw EWriteError(u"end failed");
    }
    Digest->WriteBuffer(digest, 4);
  }
  void Burn() override {
    FBurned = true;
    ++FLog.Burned;
  }
  TBytes SelfTest_Source() override { return {}; }
  TBytes SelfTest_ReferenceHashValue() override { return {}; }

 private:
  THasherLog& FLog;
  bool FBurned = false;
};

class TRecordingDsc final : public Implements<TInterfacedObject, IHashDsc> {
 public:
  explicit TRecordingDsc(THasherLog& log) : FLog(log) {}
  String DisplayName() override { return u"recording"; }
  String ProgId() override { return u"test.recording"; }
  TAlgorithmicFeatureSet Features() override { return {}; }
  String DefinitionURL() override { return {}; }
  String WikipediaReference() override { return {}; }
  int32_t DigestSize() override { return 32; }
  int32_t BlockSize() override { return 64; }
  IntfPtr<IHasher> MakeHasher(IInterface* Params) override {
    ++FLog.Made;
    FLog.Params = Params;
    return IntfPtr<IHasher>(new TRecordingHasher(FLog));
  }

 private:
  THasherLog& FLog;
};

TEST(HashDriverWiping, EveryHasherIsBurnedBeforeItIsLetGo) {
  THasherLog log;
  {
    TSimpleHash driver;
    // Hashers let go by Begin_Hash, End_Hash, a new algorithm, Burn and destruction.
    driver.SetHashAlgorithm(new TRecordingDsc(log));
    EXPECT_EQ(Query<IHash>(log.Params).get(), static_cast<IHash*>(&driver));
    driver.Begin_Hash();
    driver.UpdateMemory("12345678", 8);
    driver.End_Hash();
    driver.SetHashAlgorithm(new TRecordingDsc(log));
    driver.SetHashAlgorithm(new TRecordingDsc(log));
    driver.Burn();
    driver.Begin_Hash();
    EXPECT_EQ(log.Made, 5);
    EXPECT_EQ(log.Burned, 4);
  }
  EXPECT_EQ(log.Burned, 5);
  EXPECT_EQ(log.FreedUnburned, 0);
}

TEST(HashDriverWiping, AHasherFailureStillEndsTheRun) {
  THasherLog log;
  log.FailUpdate = true;
  TSimpleHash driver;
  driver.SetHashAlgorithm(new TRecordingDsc(log));
  EXPECT_THROW(driver.DigestText(u"0123456789", TEncoding::UTF8()), EReadError);
  EXPECT_FALSE(driver.HashInProgress());
  EXPECT_EQ(DigestOf(driver), TBytes());
  EXPECT_EQ(log.FreedUnburned, 0);
  TBytesStream source(TBytes(20, 1));
  EXPECT_THROW(driver.DigestStream(&source), EReadError);
  EXPECT_FALSE(driver.HashInProgress());
  EXPECT_EQ(DigestOf(driver), TBytes());
}

// A caller that drives a run step by step meets the same rule at its end: a hasher that fails to
// finish leaves neither part of its digest nor the earlier run's in OutputValue, and no hasher.
TEST(HashDriverWiping, AHasherFailureAtTheEndLeavesNoDigest) {
  THasherLog log;
  TSimpleHash driver;
  driver.SetHashAlgorithm(new TRecordingDsc(log));
  const auto run = [&] {
    driver.Begin_Hash();
    driver.UpdateMemory("0123456789", 10);
    driver.End_Hash();
  };
  run();
  ASSERT_EQ(DigestOf(driver), (TBytes{1, 2, 3, 4}));
  log.FailEnd = true;
  ExpectMessage<EWriteError>(run, u"end failed");
  EXPECT_FALSE(driver.HashInProgress());
  EXPECT_EQ(DigestOf(driver), TBytes());
  EXPECT_EQ(log.FreedUnburned, 0);
  // The driver serves the next run.
  log.FailEnd = false;
  run();
  EXPECT_EQ(DigestOf(driver), (TBytes{1, 2, 3, 4}));
}

}  // namespace
