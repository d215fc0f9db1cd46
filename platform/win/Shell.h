#pragma once
// The shell services the system calls: opening an address or document with the desktop's
// handler, starting a program, and the notice that file associations changed. They sit behind one
// small interface, chosen in one place, so that tests can record the calls instead.
#include <cstdint>
#include <string_view>

#include "platform/rtl/Strings.h"

inline constexpr int32_t SHCNE_ASSOCCHANGED = 0x08000000;
inline constexpr uint32_t SHCNF_IDLIST = 0;

// What ShellExecuteExW starts: lpFile with lpParameters as its one argument (none when empty),
// in the folder lpDirectory (the current one when empty).
struct SHELLEXECUTEINFOW {
  String lpVerb;
  String lpFile;
  String lpParameters;
  String lpDirectory;
};

// The system's shell raises nothing: a call that cannot be carried out, for want of memory or
// threads too, answers False and starts nothing, and every program it starts is waited for.
class TShell {
 public:
  TShell() = default;
  TShell(const TShell&) = delete;
  TShell& operator=(const TShell&) = delete;
  virtual ~TShell() = default;

  // "open" (or no operation) of an address or document hands file to the desktop's handler,
  // xdg-open, as its one argument, started in directory when one is given. An address takes no
  // parameters. True when the handler was started.
  virtual bool ShellExecuteW(const String& operation, const String& file, const String& parameters,
                             const String& directory) = 0;
  // "open" (or no operation) starts the program directly, never through a command interpreter.
  // True when it was started.
  virtual bool ShellExecuteExW(const SHELLEXECUTEINFOW& info) = 0;
  virtual void SHChangeNotify(int32_t eventId, uint32_t flags) = 0;
};

// Whether a program would take the argument for one of its own options rather than for the thing
// to open: it begins with a dash once the blanks and invisible characters that argument parsers
// trim or never see are passed over. A dash is "-" or a character that a narrowing conversion on
// the way to the program may turn into it. The argument is judged as the program receives it, so
// kept bytes that form a blank or a dash count as that character.
bool ReadsAsOption(std::u16string_view argument);

// The shell in use: the system's unless a test put its own in place.
TShell& Shell();
// nullptr returns to the system's shell. The caller keeps ownership.
void SetShell(TShell* shell);
