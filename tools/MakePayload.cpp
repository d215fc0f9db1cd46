// make-payload TREE OUTPUT
//
// Writes the payload "ICONSET" from a plain icon tree: TREE holds the set folder, and every file
// below it becomes one entry, a path line relative to TREE with backslashes and a content line
// with the file's text enciphered under the install password. Entries stand in ascending byte
// order of their path lines; every line ends with CR LF. Nothing is written when a file breaks
// the layout the setup program reads.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "InstallKey.h"
#include "cipher/Crypto.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Memory.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/Streams.h"

namespace {

namespace fs = std::filesystem;

// Set folder, category folder, file name.
constexpr size_t kPathComponents = 3;

class EPayloadLayout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The password as the setup program builds it: each table byte plus the offset.
String InstallPassword() {
  String password;
  password.reserve(std::size(kInstallKeyTable));
  for (const uint8_t byte : kInstallKeyTable) {
    password.push_back(static_cast<char16_t>(byte + kInstallKeyOffset));
  }
  return password;
}

// The path line of a file: its components below the tree, joined by backslashes. Components are
// printable ASCII without a backslash, so the payload stays ASCII and the line splits back into
// the same folders.
std::string PathLine(const fs::path& relative) {
  std::string line;
  size_t components = 0;
  for (const fs::path& component : relative) {
    const std::string name = component.string();
    const bool printable = std::all_of(
        name.begin(), name.end(), [](const char c) { return c >= 0x20 && c <= 0x7E && c != '\\'; });
    if (!printable || name == "." || name == "..") {
      throw EPayloadLayout("not a printable ASCII path: " + relative.string());
    }
    line += (components++ == 0 ? "" : "\\") + name;
  }
  if (components != kPathComponents) {
    throw EPayloadLayout("not set folder, category folder and file name: " + relative.string());
  }
  return line;
}

// Every regular file below the tree, by path line; a map keeps them in byte order.
std::map<std::string, fs::path> CollectFiles(const fs::path& tree) {
  std::map<std::string, fs::path> files;
  std::string setFolder;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.is_directory()) {
      continue;
    }
    if (!entry.is_regular_file()) {
      throw EPayloadLayout("not a regular file: " + entry.path().string());
    }
    const fs::path relative = entry.path().lexically_relative(tree);
    const std::string line = PathLine(relative);
    const std::string first = relative.begin()->string();
    if (!setFolder.empty() && first != setFolder) {
      throw EPayloadLayout("more than one set folder: " + setFolder + ", " + first);
    }
    setFolder = first;
    files.emplace(line, entry.path());
  }
  if (files.empty()) {
    throw EPayloadLayout("no file below " + tree.string());
  }
  return files;
}

String ReadText(const fs::path& file) {
  TFileStream stream(FromOsPath(file.string()), fmOpenRead);
  TBytes bytes(static_cast<size_t>(stream.Size()));
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Strict: the installed file gets back exactly these bytes.
  return TEncoding::UTF8().GetString(bytes);
}

void AppendLine(TMemoryStream& payload, const std::string& line) {
  payload.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
  payload.WriteBuffer("\r\n", 2);
}

// Overwrites the password's characters when the builder is done with it, also on failure.
class TPasswordWipe {
 public:
  explicit TPasswordWipe(String& password) : FPassword(password) {}
  ~TPasswordWipe() { SecureZero(FPassword.data(), FPassword.size() * sizeof(char16_t)); }
  TPasswordWipe(const TPasswordWipe&) = delete;
  TPasswordWipe& operator=(const TPasswordWipe&) = delete;

 private:
  String& FPassword;
};

void MakePayload(const fs::path& tree, const fs::path& output) {
  const auto files = CollectFiles(tree);
  TMemoryStream payload;
  {
    String password = InstallPassword();
    const TPasswordWipe wipe(password);
    TCrypto crypto;
    String content;
    for (const auto& [line, file] : files) {
      crypto.Encrypt(password, ReadText(file), content);
      AppendLine(payload, line);
      // Base64 text: ASCII.
      AppendLine(payload, ToUtf8(content));
    }
  }
  payload.SaveToFile(FromOsPath(output.string()));
  std::cout << files.size() << " entries, " << payload.Size() << " bytes: " << output.string()
            << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make-payload TREE OUTPUT\n"
                 "  TREE   the folder that holds the plain set folder (\"Halcyon Arc\")\n"
                 "  OUTPUT the payload to write, e.g. resources/ICONSET\n";
    return 2;
  }
  try {
    MakePayload(argv[1], argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make-payload: " << e.what() << '\n';
    return 1;
  }
}
