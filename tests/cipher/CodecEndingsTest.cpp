// Every way a whole operation of the codec component can end, and every call that may come next.
// Each next call raises a clear error or gives a correct whole result; none reads or writes a
// stream that the operation freed on its way out, and no output is cut without an error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CodecOperations.h"
#include "CodecTestDoubles.h"
#include "cipher/cryptography/uVessa_Base64Converter.h"
#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "platform/rtl/Exceptions.h"

namespace {

using codectest::ActOnReport;
using codectest::MessageOf;
using codectest::Pattern;
using codectest::SelectPayload;
using codectest::TOperation;
using codectest::TOperationKind;
using codectest::TOperationRig;

constexpr const char16_t* kCancelled = u"The handler cancelled the operation.";

// What an ending leaves behind for the next call.
enum class TLeft {
  // No message runs.
  Idle,
  // No message runs, and the abort flag is set.
  Aborted,
  // The message of the operation's direction ended with an error.
  Failed,
  // A change of the registry abandoned the last message begun.
  Abandoned,
};

// What the operation in which the ending comes gives.
enum class TGives { Whole, Aborted, Error };

struct TEnding {
  const char* Name;
  // Whether the ending can come in operations of this kind.
  std::function<bool(TOperationKind)> Applies;
  // Sets the codec and the rig up for the ending. Last is the number of the operation's last
  // report; Scratch outlives the codec.
  std::function<void(TCodec&, TOperationRig&, int Last, TStream& Scratch)> Arrange;
  TGives Gives;
  // The error, given the operation's reporting call, when the operation raises one.
  std::function<std::u16string(const char16_t* ReportingCall)> Error;
  TLeft Left;
};

bool Everywhere(TOperationKind) {
  return true;
}

// The operations that read a stream or a file.
bool WithInput(TOperationKind Kind) {
  return Kind == TOperationKind::Stream || Kind == TOperationKind::File;
}

// The operations that write to a stream or a file.
bool WithOutput(TOperationKind Kind) {
  return Kind != TOperationKind::String;
}

// The same error in every operation.
std::function<std::u16string(const char16_t*)> Raises(const char16_t* Message) {
  return [Message](const char16_t*) { return std::u16string(Message); };
}

std::u16string Ended(const char16_t* ReportingCall) {
  return String(u"TSimpleCodec.") + ReportingCall + u" - The progress handler ended the operation.";
}

void Register(TCodec& Codec) {
  const IntfPtr<IStreamCipher> cipher(new TBase64Converter);
  Codec.CryptoLibrary()->RegisterStreamCipher(cipher.get());
}

void ActAtFirstReport(TCodec& Codec, std::function<void()> Act, bool Answer = true) {
  Codec.SetOnProgress(ActOnReport(1, std::move(Act), Answer));
}

const std::vector<TEnding>& Endings() {
  static const std::vector<TEnding> endings = {
      {"whole", Everywhere, [](auto&, auto&, int, auto&) {}, TGives::Whole, nullptr, TLeft::Idle},
      {"aborted by the handler", Everywhere,
       [](TCodec& c, auto&, int, auto&) {
         ActAtFirstReport(
             c, [] {}, false);
       },
       TGives::Aborted, nullptr, TLeft::Aborted},
      {"the handler throws at the first report", Everywhere,
       [](TCodec& c, auto&, int, auto&) {
         ActAtFirstReport(c, [] { throw Exception(kCancelled); });
       },
       TGives::Error, Raises(kCancelled), TLeft::Failed},
      {"the handler throws at the last report", Everywhere,
       [](TCodec& c, auto&, int last, auto&) {
         c.SetOnProgress(ActOnReport(last, [] { throw Exception(kCancelled); }));
       },
       TGives::Error, Raises(kCancelled), TLeft::Failed},
      {"the output fails", WithOutput,
       [](auto&, TOperationRig& rig, int, auto&) { rig.OutputFails = true; }, TGives::Error,
       Raises(u"Stream write error"), TLeft::Failed},
      {"the input fails", WithInput,
       [](auto&, TOperationRig& rig, int, auto&) { rig.InputFails = true; }, TGives::Error,
       Raises(u"Stream read error"), TLeft::Failed},
      {"the registry changes", Everywhere,
       [](TCodec& c, auto&, int, auto&) { ActAtFirstReport(c, [&c] { Register(c); }); },
       TGives::Error, Ended, TLeft::Abandoned},
      {"Reset from the handler", Everywhere,
       [](TCodec& c, auto&, int, auto&) { ActAtFirstReport(c, [&c] { c.Reset(); }); },
       TGives::Error, Ended, TLeft::Idle},
      {"Burn from the handler", Everywhere,
       [](TCodec& c, auto&, int, auto&) { ActAtFirstReport(c, [&c] { c.Burn(); }); }, TGives::Error,
       Ended, TLeft::Idle},
      {"a new key from the handler", Everywhere,
       [](TCodec& c, auto&, int, auto&) {
         ActAtFirstReport(c, [&c] { c.SetPassword(c.Password()); });
       },
       TGives::Error, Ended, TLeft::Idle},
      {"the handler begins a message at the last report, and a change of the registry abandons it",
       Everywhere,
       [](TCodec& c, TOperationRig& rig, int last, TStream& scratch) {
         c.SetOnProgress(ActOnReport(last, [&c, &rig, &scratch] {
           c.Reset();
           c.Begin_EncryptMemory(&scratch);
           c.EncryptMemory(rig.Plain.data(), static_cast<int32_t>(rig.Plain.size()));
           Register(c);
         }));
       },
       TGives::Whole, nullptr, TLeft::Abandoned},
  };
  return endings;
}

// The calls that may come next, in the direction of the operation (its own) or the other one.
enum class TCall { Data, End, Begin, ResetThenOperation, BurnThenOperation, Operation };

// What a next call gives after each ending.
enum class TAnswer {
  // Returns; an operation with a whole result.
  Fine,
  // "Wrong mode.", from the operation's Begin for an operation.
  WrongMode,
  // In the direction of the failed message the call says that it ended with an error; in the
  // other one "Wrong mode.".
  FailedInItsDirection,
  // The component says that the message was abandoned.
  Abandoned,
};

struct TNext {
  const char* Name;
  TCall Call;
  bool OwnDirection;
  // After Idle, Aborted, Failed and Abandoned.
  TAnswer After[4];
};

using enum TAnswer;
const TNext kNextCalls[] = {
    {"the data call of its direction",
     TCall::Data,
     true,
     {WrongMode, Fine, FailedInItsDirection, Abandoned}},
    {"the data call of the other direction",
     TCall::Data,
     false,
     {WrongMode, Fine, FailedInItsDirection, Abandoned}},
    {"the End of its direction", TCall::End, true, {Fine, Fine, FailedInItsDirection, Abandoned}},
    {"the End of the other direction",
     TCall::End,
     false,
     {Fine, Fine, FailedInItsDirection, Abandoned}},
    {"the Begin of its direction", TCall::Begin, true, {Fine, Fine, WrongMode, Fine}},
    {"the Begin of the other direction", TCall::Begin, false, {Fine, Fine, WrongMode, Fine}},
    {"Reset, then the operation", TCall::ResetThenOperation, true, {Fine, Fine, Fine, Fine}},
    {"Burn, then the operation", TCall::BurnThenOperation, true, {Fine, Fine, Fine, Fine}},
    {"the operation again", TCall::Operation, true, {Fine, Fine, WrongMode, Fine}},
};

// The engine call's name, as its messages give it; the operations answer as their Begin does.
std::u16string CallName(TCall Call, bool Encrypting) {
  const std::u16string memory = Encrypting ? u"EncryptMemory" : u"DecryptMemory";
  switch (Call) {
    case TCall::Data:
      return memory;
    case TCall::End:
      return u"End_" + memory;
    default:
      return u"Begin_" + memory;
  }
}

std::u16string Expected(TAnswer Answer, const std::u16string& Call, bool InItsDirection) {
  switch (Answer) {
    case Fine:
      return u"";
    case FailedInItsDirection:
      if (InItsDirection) {
        return u"TSimpleCodec." + Call + u" - The message ended with an error; Reset is needed.";
      }
      [[fallthrough]];
    case WrongMode:
      return u"TSimpleCodec." + Call + u" - Wrong mode.";
    case Abandoned:
      return u"TCodec." + Call +
             u" - The message was abandoned because the algorithm registry changed.";
  }
  return u"";
}

// Runs the next call on the codec; an operation's result goes to Result.
void RunNext(const TNext& Next, const codectest::TDirection& Direction, TCodec& Codec,
             const TOperation& Operation, TStream& Scratch, TBytes& Result) {
  const TBytes data = Pattern(16);
  switch (Next.Call) {
    case TCall::Data:
      (Codec.*Direction.Data)(data.data(), static_cast<int32_t>(data.size()));
      return;
    case TCall::End:
      (Codec.*Direction.End)();
      return;
    case TCall::Begin:
      (Codec.*Direction.Begin)(&Scratch);
      return;
    case TCall::ResetThenOperation:
      Codec.Reset();
      break;
    case TCall::BurnThenOperation:
      Codec.Burn();
      break;
    case TCall::Operation:
      break;
  }
  Result = Operation.Run(Codec);
}

class CodecEndings : public ::testing::Test {
 protected:
  TOperationRig Rig{"codec-endings"};
};

TEST_F(CodecEndings, EveryNextCallAfterEveryWayAnOperationEnds) {
  for (const TOperation& operation : Rig.Operations()) {
    const int last = Rig.ReportsOf(operation);
    for (const TEnding& ending : Endings()) {
      if (!ending.Applies(operation.Kind)) {
        continue;
      }
      for (const TNext& next : kNextCalls) {
        SCOPED_TRACE(std::string(operation.Name) + ", " + ending.Name + ", then " + next.Name);
        TMemoryStream scratch;
        TCodec codec(nullptr);
        SelectPayload(codec, new TCryptographicLibrary(&codec));
        ending.Arrange(codec, Rig, last, scratch);
        TBytes result;
        const std::u16string message = MessageOf([&] { result = operation.Run(codec); });
        Rig.InputFails = false;
        Rig.OutputFails = false;
        codec.SetOnProgress(nullptr);
        switch (ending.Gives) {
          case TGives::Whole:
            EXPECT_EQ(message, u"");
            EXPECT_EQ(result, Rig.Plain);
            break;
          case TGives::Aborted:
            EXPECT_EQ(message, u"");
            EXPECT_TRUE(codec.GetAborted());
            break;
          case TGives::Error:
            EXPECT_EQ(message, ending.Error(operation.ReportingCall));
            break;
        }

        const bool encrypting = next.OwnDirection == operation.Encrypting;
        const TAnswer answer = next.After[static_cast<int>(ending.Left)];
        TBytes again;
        EXPECT_EQ(MessageOf([&] {
                    RunNext(next, codectest::kDirections[encrypting ? 0 : 1], codec, operation,
                            scratch, again);
                  }),
                  Expected(answer, CallName(next.Call, encrypting), next.OwnDirection));
        if (answer == Fine && next.Call >= TCall::ResetThenOperation) {
          EXPECT_EQ(again, Rig.Plain);
        }
      }
    }
  }
}

}  // namespace
