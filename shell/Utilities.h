#pragma once
// Opening a web address in the user's browser.
#include "platform/rtl/Strings.h"

// The browser's folder as its App Paths entry gives it; empty when the entry cannot be opened or
// has no "Path". Raises ERegistryException when "Path" is not a string.
String GetIEPath();

// Hands the address to the shell when a web-page handler is registered, else starts the browser
// with it. The address goes out as it stands, neither quoted nor escaped; one that a program
// would read as an option (see ReadsAsOption) starts nothing.
void OpenURL(String address);
// Starts "iexplore.exe" with the address as its one parameter, in the browser's folder; nothing
// for an address that reads as an option.
void OpenURLInIE(String address);
