/*
 * TTestFolders makes a unique temporary folder, aims the executable path override at a bin folder
 * inside it, and points HOME and the XDG data variables into it. Tests then create only the
 * folders a case needs and read files back through Content or Files. ReadSourceFile reads the
 * reference copy of a resource from the resources folder.
 */
#pragma once
// A scratch folder per test, with the executable's path and the folder environment under the
// test's control; everything is put back when the test ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/rtl/ExePath.h"
#include "platform/rtl/Strings.h"

class TTestFolders {
 public:
  TTestFolders() {
    // mkdtemp replaces the XXXXXX in the buffer in place, so pattern then holds the name of the
    // folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "halcyon-app-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    Root = pattern;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* value = std::getenv(name);
      // nullopt records an unset variable, kept apart from an empty one, so the destructor can
      // unset it again.
      FSaved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::filesystem::create_directories(Root / "bin");
    // The executable sits in Root/bin, so a marker file placed there lies beside it.
    SetExeNameOverride(FromUtf8((Root / "bin" / "halcyon-arc-setup").string()));
    SetEnv("HOME", (Root / "home").string());
    SetEnv("XDG_DATA_HOME", (Root / "user").string());
    SetEnv("XDG_DATA_DIRS", (Root / "common").string() + ":/usr/share");
  }
  ~TTestFolders() {
    SetExeNameOverride(u"");
    for (const auto& [name, value] : FSaved) {
      SetEnv(name.c_str(), value);
    }
    // The variables are restored before the tree is removed, and an empty override clears the
    // executable path.
    std::filesystem::remove_all(Root);
  }
  // A copy would restore the variables and delete the folder a second time.
  TTestFolders(const TTestFolders&) = delete;
  TTestFolders& operator=(const TTestFolders&) = delete;

  static void SetEnv(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  String Path(const std::string& relative) const { return FromUtf8((Root / relative).string()); }
  // Reads in binary mode; a file that cannot be opened gives an empty string.
  std::string Content(const std::string& relative) const {
    std::ifstream in(Root / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Every file below the scratch folder, by its relative path.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root)) {
      if (!entry.is_directory()) {
        const std::string relative = std::filesystem::relative(entry.path(), Root).string();
        files[relative] = Content(relative);
      }
    }
    return files;
  }

  std::filesystem::path Root;

 private:
  std::map<std::string, std::optional<std::string>> FSaved;
};

inline std::string ReadSourceFile(const std::string& name) {
  std::ifstream in(std::string(HALCYON_RESOURCES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
