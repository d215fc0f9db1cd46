// The codec's file output against the table of folders that other users share: EncryptFile and
// DecryptFile write the table's target from an input that lies safely elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "CodecTestDoubles.h"
#include "cipher/cryptography/uVessa_CodecEngine.h"
#include "platform/rtl/OsPath.h"
#include "tests/rtl/HostileFolders.h"

namespace {

using codectest::TCipherLog;
using codectest::TTestStreamCipher;

// An engine keyed with a password, over a cipher without salt, so that its output is the same
// in every run.
class TKeyedEngine {
 public:
  TKeyedEngine() {
    FEngine.SetStreamCipher(IntfPtr<IStreamCipher>(
        new TTestStreamCipher(FLog, TAlgorithmicFeatureSet{afDoesNotNeedSalt}, 16)));
    FEngine.InitA(u"password");
  }
  TSimpleCodec& operator*() { return FEngine; }
  TSimpleCodec* operator->() { return &FEngine; }

 private:
  TCipherLog FLog;
  TSimpleCodec FEngine;
};

class CodecOutputInSharedFolders : public hostile::TTable {
 protected:
  void SetUp() override {
    hostile::TTable::SetUp();
    if (IsSkipped()) {
      return;
    }
    std::string plain;
    for (int i = 0; i < 3000; ++i) {
      plain += static_cast<char>('a' + i % 26);
    }
    std::ofstream(PlainFile(), std::ios::binary) << plain;
    TKeyedEngine()->EncryptFile(FromOsPath(PlainFile()), FromOsPath(CipherFile()));
  }

  // Both readable by every user of the table.
  std::string PlainFile() const { return Scratch() + "/plain.txt"; }
  std::string CipherFile() const { return Scratch() + "/cipher.bin"; }

  // A writer whose output is the table's target and whose new content is what file holds.
  hostile::TWriter OutputWriter(const std::string& name, const std::string& file,
                                void (*write)(const std::string& input,
                                              const std::string& target)) const {
    hostile::TWriter writer;
    writer.Name = name;
    writer.OldContent = std::string(5000, 'o');
    const std::string input = file == CipherFile() ? PlainFile() : CipherFile();
    writer.Write = [write, input](const std::string& target) {
      write(input, target);
      return true;
    };
    writer.NewContent = [content = FileContent(file)](const std::optional<std::string>&) {
      return content;
    };
    writer.InPlace = true;
    writer.FollowsLinkAtName = true;
    return writer;
  }
};

TEST_P(CodecOutputInSharedFolders, EncryptFile) {
  RunTable(OutputWriter("EncryptFile", CipherFile(),
                        [](const std::string& input, const std::string& target) {
                          TKeyedEngine()->EncryptFile(FromOsPath(input), FromOsPath(target));
                        }));
}

TEST_P(CodecOutputInSharedFolders, DecryptFile) {
  RunTable(OutputWriter("DecryptFile", PlainFile(),
                        [](const std::string& input, const std::string& target) {
                          TKeyedEngine()->DecryptFile(FromOsPath(target), FromOsPath(input));
                        }));
}

INSTANTIATE_TEST_SUITE_P(Folders, CodecOutputInSharedFolders,
                         ::testing::ValuesIn(hostile::kFolders), hostile::FolderParamName);

}  // namespace
