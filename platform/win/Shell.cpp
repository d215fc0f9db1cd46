#include "platform/win/Shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/ChosenService.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/Utf8.h"
#include "platform/win/Threads.h"

namespace {

struct TCharRange {
  char32_t First;
  char32_t Last;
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
bool InRanges(char32_t c, const TCharRange (&ranges)[N]) {
  for (const auto& range : ranges) {
    if (c >= range.First && c <= range.Last) {
      return true;
    }
  }
  return false;
}

// The next character of argument as the program receives it, moving i past it. The system
// boundary writes kept bytes back as the bytes they were, so a run of them that is UTF-8 reaches
// the program as the character it forms. False for a kept byte that forms none: the program sees
// that byte itself. A surrogate is neither blank nor dash, whatever it pairs with.
bool NextReceivedCharacter(std::u16string_view argument, size_t& i, char32_t& c) {
  if (!IsKeptByte(argument[i])) {
    c = argument[i++];
    return true;
  }
  uint8_t bytes[4];
  size_t count = 0;
  for (; count < std::size(bytes) && i + count < argument.size() && IsKeptByte(argument[i + count]);
       ++count) {
    bytes[count] = static_cast<uint8_t>(argument[i + count] - kKeptByteBase);
  }
  size_t used = 0;
  if (!NextUtf8Scalar(bytes, count, used, c)) {
    return false;
  }
  i += used;
  return true;
}

bool IsOpen(const String& operation) {
  return operation.empty() || SameTextAscii(operation, u"open");
}

// Starts the program argv[0] with its arguments, found through PATH, in folder when it is not
// empty. The program's id, or -1 when it did not start.
pid_t StartProgram(char* const argv[], const std::string& folder) noexcept {
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    return -1;
  }
  pid_t pid = -1;
  const bool started =
      (folder.empty() || ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0) &&
      ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  return started ? pid : -1;
}

// Waits for the program whose id child holds once its start is decided: 0 until then, -1 when it
// did not start. So no program is left behind as a zombie.
void WaitFor(std::atomic<pid_t>& child) noexcept {
  child.wait(0);
  const pid_t pid = child.load();
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts the first argument with the arguments as they stand, found through PATH, in directory
// when it is not empty. Raises nothing: false when the program did not start. It takes views, so
// that handing the arguments over allocates nothing that could fail outside its own care.
bool Spawn(std::initializer_list<std::u16string_view> arguments, std::u16string_view directory) {
  for (const auto argument : arguments) {
    // A null would cut the argument short on its way to the program.
    if (argument.find(u'\0') != std::u16string_view::npos) {
      return false;
    }
  }
  if (directory.find(u'\0') != std::u16string_view::npos) {
    return false;
  }
  std::vector<std::string> texts;
  std::vector<char*> argv;
  std::string folder;
  std::shared_ptr<std::atomic<pid_t>> child;
  std::thread waiter;
  // All that may fail for want of memory or threads, the thread that will wait for the program
  // included, is had before the program starts: once it runs, nothing can fail.
  try {
    const auto* argument = arguments.begin();
    texts.push_back(ToOsPath(*argument));
    while (++argument != arguments.end()) {
      texts.push_back(ToUtf8(*argument));
    }
    for (auto& text : texts) {
      argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    folder = ToOsPath(directory);
    child = std::make_shared<std::atomic<pid_t>>(0);
    waiter = Threads().Start([child] { WaitFor(*child); });
  } catch (const std::exception&) {
    return false;
  }
  const pid_t pid = StartProgram(argv.data(), folder);
  child->store(pid);
  child->notify_one();
  waiter.detach();
  return pid > 0;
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
    if (info.lpParameters.empty()) {
      return Spawn({info.lpFile}, info.lpDirectory);
    }
    return Spawn({info.lpFile, info.lpParameters}, info.lpDirectory);
  }

  // No program on this desktop reads the associations, so there is no one to tell.
  void SHChangeNotify(int32_t, uint32_t) override {}
};

using TChosenShell = TChosenService<TShell, TSystemShell>;

}  // namespace

bool ReadsAsOption(std::u16string_view argument) {
  size_t i = 0;
  char32_t c = 0;
  while (i < argument.size() && NextReceivedCharacter(argument, i, c)) {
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
