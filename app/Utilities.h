#pragma once
// Where the icon set goes, and the small file and scaling routines the wizard rests on.
#include "platform/rtl/Strings.h"

// Special folders by their shell identifiers.
inline constexpr int CSIDL_APPDATA = 0x1A;
inline constexpr int CSIDL_COMMON_APPDATA = 0x23;

// True when the file "portable" (not a folder) lies beside the executable.
bool IsPortable();
// The executable's folder without a trailing delimiter.
String GetExeDir();
// The path of a special folder; empty when it cannot be found.
String GetSpecialFolder(int CSIDL);
// The user's application-data folder when it exists, else the common one.
String GetAppDataFolder();
String GetCommonAppDataFolder();
String GetPresetsFolder();
String GetIconSetsFolder();

// Creates the folder of a file path, and the folders above it, when it does not exist.
void ForceFileDirectory(const String& FileName);

// Value * ToDpi / FromDpi with a 64-bit product, rounded half away from zero; -1 when FromDpi is
// 0 or the result does not fit in 32 bits.
int ScaleValue(int Value, int FromDpi, int ToDpi);
