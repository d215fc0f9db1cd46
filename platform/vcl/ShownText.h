#pragma once
// The text that a person reads on a widget or in a message box, from the program's own strings.
#include <QString>

#include "platform/rtl/Strings.h"

// A backslash that the system boundary keeps in a name (U+DC5C) reads as the backslash it is;
// a byte of a name that is not UTF-8, kept as U+DC80..U+DCFF, and any other lone surrogate read
// as the replacement character, as a name that cannot be shown whole reads elsewhere.
QString ToQString(const String& text);
