#pragma once
// The whole operations of the codec component, each in both directions, on one text of 3,000
// characters that every operation reports on several times; and the failures a test may give
// their input and output.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cipher/cryptography/uVessa_Codec.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace codectest {

struct TDirection;

enum class TOperationKind { String, Stream, File, Memory };

struct TOperation {
  const char* Name;
  TOperationKind Kind;
  bool Encrypting;
  // The engine call that reports progress while the message runs.
  const char16_t* ReportingCall;
  // Runs the operation; gives the plaintext that its output deciphers to.
  std::function<TBytes(TCodec&)> Run;
};

// The operations with their inputs in a folder of their own, and a codec with the same selection
// and password that deciphers what they encipher and enciphers what they decipher.
class TOperationRig {
 public:
  // The folder's name starts with Prefix.
  explicit TOperationRig(const std::string& Prefix);
  ~TOperationRig();
  TOperationRig(const TOperationRig&) = delete;
  TOperationRig& operator=(const TOperationRig&) = delete;

  std::vector<TOperation> Operations();
  // How many times the operation reports when no handler acts.
  int ReportsOf(const TOperation& Operation);

  // The input of the stream and file operations fails: a stream after 2,048 bytes, a file at its
  // first read, as a failing disk does.
  bool InputFails = false;
  // The output of the stream, file and memory operations takes 100 bytes, then fails as a full
  // disk does.
  bool OutputFails = false;

  TCodec Reference{nullptr};
  String Text;
  TBytes Plain;
  // Text enciphered as a string, and Plain as a stream.
  String Line;
  TBytes Cipher;

 private:
  String PathOf(const std::string& Name) const;
  void Put(const std::string& Name, const TBytes& Bytes) const;
  TBytes Get(const std::string& Name) const;
  String InputFile(const std::string& Name) const;
  std::unique_ptr<TStream> Source(const TBytes& Bytes) const;
  std::unique_ptr<TMemoryStream> Sink() const;
  // One memory message of the codec into a sink.
  TBytes Message(TCodec& Codec, const TDirection& Direction, const TBytes& Input) const;
  // Runs the file operation with the output failing when it is to fail.
  void WithOutput(const std::function<void()>& Operation) const;

  std::filesystem::path FFolder;
};

}  // namespace codectest
