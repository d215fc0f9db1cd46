// The full installation of the shipped payload through the wizard form, headless, against a
// minimal writer of the same plain files; and the installation's peak resident memory with the
// shipped payload and with one four times its size.
//
//   InstallBench [--rounds=N] [google benchmark flags]
//
// Installation and plain writer alternate, each into a fresh folder, or over what a first run of
// their own wrote there; the figures are the medians of the rounds. Peak memory is measured in a
// child process per payload, after the payload is resident and the process's high-water mark has
// been reset, so that it shows what the installation itself adds.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/FormMain.h"
#include "platform/rtl/Resources.h"
#include "platform/vcl/Forms.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int gRounds = 9;
fs::path gScratch;

// A fresh, empty folder below the scratch folder.
fs::path FreshFolder(const std::string& name) {
  const fs::path folder = gScratch / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Installs the payload in place into the icon-sets folder below dataHome; the seconds that
// "Install" took.
double Install(const fs::path& dataHome) {
  ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  TForm2 form;
  form.findChild<QRadioButton*>(QStringLiteral("rbAccept"))->click();
  form.findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
  QPushButton* install = form.findChild<QPushButton*>(QStringLiteral("btnInstall"));
  const auto start = Clock::now();
  install->click();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct TPlainFile {
  fs::path Relative;
  std::string Content;
};

std::vector<TPlainFile> ReadTree(const fs::path& root) {
  std::vector<TPlainFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      files.push_back({fs::relative(entry.path(), root), content.str()});
    }
  }
  return files;
}

// The yardstick: one std::ofstream per file, its folder created first.
double WritePlain(const std::vector<TPlainFile>& files, const fs::path& root) {
  const auto start = Clock::now();
  for (const TPlainFile& file : files) {
    const fs::path path = root / file.Relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.Content.data(), static_cast<std::streamsize>(file.Content.size()));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_InstallAgainstPlainWriter(benchmark::State& state) {
  const auto payload = FindResource(u"ICONSET");
  if (!payload) {
    state.SkipWithError("no payload linked");
    return;
  }
  // The plain files are what a first installation writes.
  Install(FreshFolder("reference"));
  const std::vector<TPlainFile> files = ReadTree(gScratch / "reference");
  // With the argument 1, both write over what a first run of their own left.
  const bool overEarlier = state.range(0) == 1;
  std::vector<double> install;
  std::vector<double> plain;
  for (auto _ : state) {
    for (int round = 0; round < gRounds; ++round) {
      const fs::path installed = FreshFolder("install");
      const fs::path written = FreshFolder("plain");
      if (overEarlier) {
        Install(installed);
        WritePlain(files, written);
      }
      install.push_back(Install(installed));
      plain.push_back(WritePlain(files, written));
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["payload_bytes"] = static_cast<double>(payload->size());
  state.counters["install_median_ms"] = Median(install) * 1e3;
  state.counters["plain_median_ms"] = Median(plain) * 1e3;
  state.counters["ratio"] = Median(install) / Median(plain);
}
BENCHMARK(BM_InstallAgainstPlainWriter)
    ->ArgName("over_earlier")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --- Peak memory, one child process per payload ------------------------------------------------

// A field of /proc/self/status in kB.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) {
      return std::stol(line.substr(std::string(field).size()));
    }
  }
  return -1;
}

// The shipped payload with its entries repeated under other set folder names, scale times over.
std::string ScaledPayload(std::span<const uint8_t> shipped, int scale) {
  const std::string text(shipped.begin(), shipped.end());
  const std::string set = "Halcyon Arc\\";
  std::string scaled;
  for (int copy = 1; copy <= scale; ++copy) {
    const std::string name = "Halcyon Arc " + std::to_string(copy) + "\\";
    size_t start = 0;
    for (size_t line = 0; start < text.size(); ++line) {
      const size_t end = text.find("\r\n", start) + 2;
      // Path lines begin with the set folder name; content lines stay as they are.
      scaled += line % 2 == 0 ? name + text.substr(start + set.size(), end - start - set.size())
                              : text.substr(start, end - start);
      start = end;
    }
  }
  return scaled;
}

// In the child: one installation; prints the payload's size, the resident memory before it and
// the peak during it, in kB.
int PeakMemoryChild(int scale) {
  auto payload = *FindResource(u"ICONSET");
  TResourcePatch patch;
  if (scale > 1) {
    const std::string scaled = ScaledPayload(payload, scale);
    patch.Put(u"ICONSET", TBytes(scaled.begin(), scaled.end()));
    payload = *FindResource(u"ICONSET");
  }
  // Make the payload resident, so that the baseline holds it whichever way it is stored.
  long sum = 0;
  for (size_t i = 0; i < payload.size(); i += 512) {
    sum += payload[i];
  }
  benchmark::DoNotOptimize(sum);
  const fs::path home = FreshFolder("peak-" + std::to_string(scale));
  // Reset the high-water mark of resident memory to what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long baseline = StatusKb("VmRSS:");
  Install(home);
  std::cout << payload.size() / 1024 << ' ' << baseline << ' ' << StatusKb("VmHWM:") << '\n';
  return 0;
}

void BM_InstallPeakMemory(benchmark::State& state) {
  const std::string scale = std::to_string(state.range(0));
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--peak-memory-child=" + scale;
  std::string scratch = "--scratch=" + gScratch.string();
  char* argv[] = {exe.data(), flag.data(), scratch.data(), nullptr};
  long payloadKb = 0;
  long baselineKb = 0;
  long peakKb = 0;
  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the child failed");
      return;
    }
    std::istringstream(report) >> payloadKb >> baselineKb >> peakKb;
  }
  state.counters["payload_MB"] = payloadKb / 1024.0;
  state.counters["baseline_MB"] = baselineKb / 1024.0;
  state.counters["peak_MB"] = peakKb / 1024.0;
  state.counters["added_MB"] = (peakKb - baselineKb) / 1024.0;
}
BENCHMARK(BM_InstallPeakMemory)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int childScale = 0;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) {
      gRounds = std::max(1, std::stoi(arg.substr(9)));
    } else if (arg.rfind("--peak-memory-child=", 0) == 0) {
      childScale = std::stoi(arg.substr(20));
    } else if (arg.rfind("--scratch=", 0) == 0) {
      gScratch = arg.substr(10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  const bool ownScratch = gScratch.empty();
  if (ownScratch) {
    std::string pattern = (fs::temp_directory_path() / "install-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return 1;
    }
    gScratch = pattern;
  }
  int result = 0;
  {
    TApplication application(argc, argv);
    // No message box waits for a person.
    application.SetMessageBoxHook([](const String&, const String& text) {
      std::cerr << "message: " << ToUtf8(text) << '\n';
    });
    if (childScale > 0) {
      result = PeakMemoryChild(childScale);
    } else {
      int restCount = static_cast<int>(rest.size());
      benchmark::Initialize(&restCount, rest.data());
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
  }
  if (ownScratch) {
    fs::remove_all(gScratch);
  }
  return result;
}
