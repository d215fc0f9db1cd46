// Waits for a line on its input, then writes the path of its own executable, as the system's
// bytes, to its output. Tests start a copy of it and change that copy's file while it runs.
#include <iostream>
#include <string>

#include "platform/rtl/ExePath.h"
#include "platform/rtl/OsPath.h"

int main() {
  std::string line;
  std::getline(std::cin, line);
  std::cout << ToOsPath(ExeName());
  return 0;
}
