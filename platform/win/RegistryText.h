#pragma once
// The registry's text export form ("Windows Registry Editor Version 5.00"), which holds one
// hive on disk: UTF-16LE with a byte-order mark, a header line, then one "[ROOT\path]" section per
// key with its values as "name"=data lines.
#include <string_view>

#include "platform/rtl/Strings.h"
#include "platform/win/RegistryTree.h"

inline constexpr std::u16string_view kRegistryTextHeader = u"Windows Registry Editor Version 5.00";

// Reads the text of the hive whose keys lie under rootName ("HKEY_CURRENT_USER"). Raises
// ERegistryException naming fileName and the line when the text is not such a hive. Import
// instructions that delete keys or values are refused: a hive file states its content.
TRegKeyNode ParseRegistryText(const TBytes& text, std::u16string_view rootName,
                              const String& fileName);

// Every key, the empty ones too, so that reading the text gives the same tree back. Strings that
// the quoted form cannot carry go out as hex(1).
TBytes WriteRegistryText(const TRegKeyNode& root, std::u16string_view rootName);
