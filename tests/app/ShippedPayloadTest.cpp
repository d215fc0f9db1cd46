// The shipped payload: its layout, and a full installation of it checked against the checksums of
// the plain icon tree.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "tests/app/InstallFixture.h"

namespace {

namespace fs = std::filesystem;

// Number of icons in the shipped payload. Each icon takes two lines, and the category counts below
// add up to exactly this number.
constexpr size_t kEntries = 3342;

// Splits the ICONSET resource into lines on CR LF. A missing resource records a failure and yields
// no lines, so the callers fail on their counts instead of reading past the end.
std::vector<std::string> PayloadLines() {
  const auto payload = FindResource(u"ICONSET");
  EXPECT_TRUE(payload);
  std::vector<std::string> lines;
  if (!payload) {
    return lines;
  }
  const std::string text(payload->begin(), payload->end());
  size_t start = 0;
  // Each pass takes the text up to the next CR LF and moves start past those two bytes. A trailing
  // piece with no CR LF is left out of the lines and leaves start short of the size.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Every line, the last too, ends with CR LF.
  EXPECT_EQ(start, text.size());
  return lines;
}

TEST(ShippedPayloadTest, EntriesAreUniquePathsInByteOrderWithBase64ContentLines) {
  const auto lines = PayloadLines();
  // Lines come in pairs: an even index holds an icon's path, and the line after it holds that
  // icon's content in Base64.
  ASSERT_EQ(lines.size(), 2 * kEntries);
  const std::regex path(R"(Halcyon Arc\\([a-z -]+)\\([a-z0-9 .]+\.svg))");
  // Whole groups of four Base64 characters, optionally followed by one padded group that ends in =
  // or ==.
  const std::regex base64("([A-Za-z0-9+/]{4})+([A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?");
  // Starts empty, which sorts before any path, so the first path passes the ascending check.
  // std::string compares char by char, which for these ASCII lines is byte order.
  std::string previous;
  for (size_t i = 0; i < lines.size(); i += 2) {
    const std::string& line = lines[i];
    for (const std::string& text : {line, lines[i + 1]}) {
      // Only printable ASCII from 0x20 to 0x7E is allowed, so no tab, CR or stray LF can sit
      // inside a line.
      EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](const char c) {
        return c >= 0x20 && c <= 0x7E;
      })) << i;
    }
    EXPECT_TRUE(std::regex_match(line, path)) << line;
    // Strictly ascending, so unique.
    EXPECT_LT(previous, line);
    previous = line;
    EXPECT_FALSE(lines[i + 1].empty()) << line;
    EXPECT_TRUE(std::regex_match(lines[i + 1], base64)) << line;
  }
}

TEST(ShippedPayloadTest, CategoriesAndVariantsHaveTheirCounts) {
  const std::map<std::string, size_t> expected = {
      {"arrows and buttons", 208},
      {"buildings and vehicles", 36},
      {"chat and comment", 59},
      {"devices", 231},
      {"documents and folders", 195},
      {"food and drinks", 20},
      {"general", 450},
      {"health and sports", 41},
      {"image editing", 173},
      {"mail and calendar", 54},
      {"media", 125},
      {"money and e-commerce", 69},
      {"overlays", 1208},
      {"tables", 43},
      {"weather", 55},
      {"windows and tabs", 116},
      {"word processing", 259},
  };
  // Ordinary icons: the lazy name stops before an optional " filled" or " colored" suffix, which
  // becomes group 3. With no suffix, group 3 is empty and is counted under the empty key.
  const std::regex icon(R"(Halcyon Arc\\([^\\]+)\\([a-z0-9 ]+?)( filled| colored)?\.svg)");
  // Overlay images: a base name, a number from 1 to 4 and an optional .mask, so each base can have
  // at most eight images.
  const std::regex overlay(R"(Halcyon Arc\\overlays\\([a-z0-9 ]+)\.([1-4])(\.mask)?\.svg)");
  std::map<std::string, size_t> categories;
  std::map<std::string, size_t> variants;
  std::map<std::string, std::set<std::string>> overlays;
  std::string lastCategory;
  for (const std::string& line : [] {
         std::vector<std::string> paths;
         const auto lines = PayloadLines();
         for (size_t i = 0; i < lines.size(); i += 2) {
           paths.push_back(lines[i]);
         }
         return paths;
       }()) {
    std::smatch match;
    if (std::regex_match(line, match, overlay)) {
      ++categories["overlays"];
      overlays[match[1]].insert(match[2].str() + match[3].str());
    } else if (std::regex_match(line, match, icon) && match[1] != "overlays") {
      ++categories[match[1]];
      ++variants[match[3]];
    } else {
      ADD_FAILURE() << line;
      continue;
    }
    // Each category is one run.
    const std::string category = line.substr(12, line.find('\\', 12) - 12);
    if (category != lastCategory) {
      // The count was already raised for this line, so a category seen for the first time has 1. A
      // category that comes back after another one has more than 1 and fails.
      EXPECT_EQ(categories[category], 1u) << category;
      lastCategory = category;
    }
  }
  EXPECT_EQ(categories, expected);
  EXPECT_EQ(variants[" filled"], 847u);
  EXPECT_EQ(variants[" colored"], 445u);
  // 151 bases times the eight images each must have gives the 1208 overlay entries expected above.
  EXPECT_EQ(overlays.size(), 151u);
  const std::set<std::string> four = {"1", "1.mask", "2", "2.mask", "3", "3.mask", "4", "4.mask"};
  for (const auto& [base, images] : overlays) {
    EXPECT_EQ(images, four) << base;
  }
}

// Lowercase hex, high nibble first. EVP_Digest returns 1 on success and 32 bytes for SHA-256, so
// the result has 64 characters.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// "<sha256 hex>  <path line>" for every plain file, in payload order.
std::vector<std::pair<std::string, std::string>> Checksums() {
  std::ifstream in(std::string(HALCYON_VECTORS_DIR) + "/iconset.sha256");
  std::vector<std::pair<std::string, std::string>> sums;
  for (std::string line; std::getline(in, line);) {
    // The first 64 characters are the hex digest. The two separating spaces are skipped, leaving
    // the payload path line with its backslashes.
    sums.emplace_back(line.substr(0, 64), line.substr(66));
  }
  return sums;
}

using ShippedInstallTest = InstallTest;

TEST_F(ShippedInstallTest, AFullInstallationWritesEveryIconAndTheSetFolderFiles) {
  const auto sums = Checksums();
  ASSERT_EQ(sums.size(), kEntries);
  // Files that are there already are replaced, also by shorter content.
  const fs::path set = FFolders.Root / kIconSets / "Halcyon Arc";
  std::string firstIcon = sums.front().second;
  std::replace(firstIcon.begin(), firstIcon.end(), '\\', '/');
  // The first icon lies in a category subfolder, which has to exist before the file can be
  // written.
  fs::create_directories((FFolders.Root / kIconSets / firstIcon).parent_path());
  // Both pre-existing files are 100000 bytes, longer than what is installed. An install that did
  // not truncate would leave their tails and fail the checksum and byte comparisons.
  std::ofstream(FFolders.Root / kIconSets / firstIcon) << std::string(100000, 'x');
  std::ofstream(set / "license.txt") << std::string(100000, 'y');

  Install();
  ExpectFinished("Installation finished successfully!");
  EXPECT_TRUE(RecordedMessages().empty());
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(FFolders.Root / kIconSets)) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  // Every entry plus the four set-folder files, so the pre-existing files were overwritten in
  // place and nothing else was written.
  EXPECT_EQ(files, kEntries + std::size(kSetFolderFiles));
  for (const auto& [sum, pathLine] : sums) {
    const auto content = Installed(pathLine);
    ASSERT_TRUE(content) << pathLine;
    EXPECT_EQ(Sha256Hex(*content), sum) << pathLine;
    // No UTF-8 byte order mark is put in front of the content.
    EXPECT_NE(content->substr(0, 3), "\xEF\xBB\xBF") << pathLine;
  }
  ExpectSetFolderFiles("Halcyon Arc");
  ExpectCloseWorks();
}

}  // namespace
