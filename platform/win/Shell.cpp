#include "platform/win/Shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/ChosenService.h"
#include "platform/rtl/OsPath.h"

namespace {

struct TCharRange {
  char16_t First;
  char16_t Last;
};

// Controls, blanks, zero-width characters and direction marks.
constexpr TCharRange kSkippedBeforeOptions[] = {
    {0x0000, 0x0020}, {0x007F, 0x00A0}, {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
// The hyphen-minus, the soft hyphen, the hyphens and dashes, the minus sign, and the small and
// fullwidth hyphen-minus.
constexpr TCharRange kDashes[] = {{u'-', u'-'},     {0x00AD, 0x00AD}, {0x2010, 0x2015},
                                  {0x2212, 0x2212}, {0xFE58, 0xFE58}, {0xFE63, 0xFE63},
                                  {0xFF0D, 0xFF0D}};

template <size_t N>
bool InRanges(char16_t c, const TCharRange (&ranges)[N]) {
  for (const auto& range : ranges) {
    if (c >= range.First && c <= range.Last) {
      return true;
    }
  }
  return false;
}

bool IsOpen(const String& operation) {
  return operation.empty() || SameTextAscii(operation, u"open");
}

// Starts arguments[0] with the arguments as they stand, found through PATH, in directory when it
// is not empty. The child is reaped when it ends, so none is left behind as a zombie.
bool Spawn(const std::vector<String>& arguments, const String& directory) {
  for (const auto& argument : arguments) {
    // A null would cut the argument short on its way to the program.
    if (argument.find(u'\0') != String::npos) {
      return false;
    }
  }
  if (directory.find(u'\0') != String::npos) {
    return false;
  }
  std::vector<std::string> texts;
  texts.push_back(ToOsPath(arguments[0]));
  for (size_t i = 1; i < arguments.size(); ++i) {
    texts.push_back(ToUtf8(arguments[i]));
  }
  std::vector<char*> argv;
  for (auto& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    return false;
  }
  const std::string folder = ToOsPath(directory);
  pid_t pid = 0;
  const bool started =
      (folder.empty() || ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0) &&
      ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (started) {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return started;
}

class TSystemShell final : public TShell {
 public:
  bool ShellExecuteW(const String& operation, const String& file, const String& parameters,
                     const String& directory) override {
    // xdg-open, and the handler it passes the file on to, would take it for an option.
    if (!IsOpen(operation) || !parameters.empty() || file.empty() || ReadsAsOption(file)) {
      return false;
    }
    return Spawn({u"xdg-open", file}, directory);
  }

  bool ShellExecuteExW(const SHELLEXECUTEINFOW& info) override {
    if (!IsOpen(info.lpVerb) || info.lpFile.empty()) {
      return false;
    }
    std::vector<String> arguments{info.lpFile};
    if (!info.lpParameters.empty()) {
      arguments.push_back(info.lpParameters);
    }
    return Spawn(arguments, info.lpDirectory);
  }

  // No program on this desktop reads the associations, so there is no one to tell.
  void SHChangeNotify(int32_t, uint32_t) override {}
};

using TChosenShell = TChosenService<TShell, TSystemShell>;

}  // namespace

bool ReadsAsOption(std::u16string_view argument) {
  for (const char16_t c : argument) {
    if (!InRanges(c, kSkippedBeforeOptions)) {
      return InRanges(c, kDashes);
    }
  }
  return false;
}

TShell& Shell() {
  return TChosenShell::InUse();
}

void SetShell(TShell* shell) {
  TChosenShell::Choose(shell);
}
