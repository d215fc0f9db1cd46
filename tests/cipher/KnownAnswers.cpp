/*
 * Parses known-answer vector files into records. Each "[Section]" line names the section for the
 * records after it, and each run of "Name = hex" lines becomes one record. Trim strips spaces,
 * tabs and carriage returns, so files with CRLF line endings parse the same way.
 */
#include "KnownAnswers.h"

#include <fstream>
#include <stdexcept>

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

TBytes HexToBytes(const std::string& hex) {
  // An odd length throws before any byte is built; for example, "abc" cannot split into whole
  // bytes.
  if (hex.size() % 2 != 0) {
    throw std::runtime_error("odd hex length: " + hex);
  }
  TBytes bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<TKnownAnswer> ReadKnownAnswers(const std::string& name) {
  std::ifstream file(std::string(HALCYON_VECTORS_DIR) + "/" + name);
  if (!file) {
    throw std::runtime_error("cannot open vector file " + name);
  }
  std::vector<TKnownAnswer> records;
  std::string section;
  // True while a record still takes fields. A blank line or a new section closes it, so the next
  // field starts a new record.
  bool open = false;
  std::string line;
  while (std::getline(file, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') {
      // A comment line leaves an open record open and only a blank line closes it, so comments may
      // sit among a record's fields.
      open = open && !line.empty();
      continue;
    }
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      open = false;
      continue;
    }
    const auto equals = line.find('=');
    // A field line before any section header, or a line with no '=', aborts the whole read.
    if (equals == std::string::npos || section.empty()) {
      throw std::runtime_error("malformed line in " + name + ": " + line);
    }
    if (!open) {
      records.push_back({section, {}});
      open = true;
    }
    // A name repeated within one record keeps its last value.
    records.back().Fields[Trim(line.substr(0, equals))] = HexToBytes(Trim(line.substr(equals + 1)));
  }
  return records;
}
