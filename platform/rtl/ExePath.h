#pragma once
// The full path of the running executable, as the application object reports it.
#include "platform/rtl/Strings.h"

// Empty when the system cannot tell. When the file was removed or replaced while the program
// runs, the path of its place: the name it had.
String ExeName();

// Tests run the folder rules as if the executable lay elsewhere; an empty path returns to the
// real one.
void SetExeNameOverride(const String& path);
