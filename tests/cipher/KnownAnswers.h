#pragma once
// Known-answer files: "[Section]" lines, then records of "Name = hex" lines separated by blank
// lines; "#" starts a comment line.
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"

struct TKnownAnswer {
  std::string Section;
  std::map<std::string, TBytes> Fields;

  const TBytes& operator[](const std::string& name) const { return Fields.at(name); }
  bool Has(const std::string& name) const { return Fields.count(name) != 0; }
};

// Reads tests/vectors/<name>; a missing or malformed file raises std::runtime_error.
std::vector<TKnownAnswer> ReadKnownAnswers(const std::string& name);

TBytes HexToBytes(const std::string& hex);
