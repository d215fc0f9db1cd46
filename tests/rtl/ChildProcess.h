#pragma once
// Runs part of a test in a forked child process: to take another user's identity, or to be killed
// in the middle of something.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Whether a failure was recorded in the current test since it had count results.
inline bool FailedSince(int count) {
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = count; i < result->total_part_count(); ++i) {
    if (result->GetTestPartResult(i).failed()) {
      return true;
    }
  }
  return false;
}

// Starts body in a forked child that exits with status 0 when body met its expectations, 1 when it
// did not or raised; failures that the test had before do not count.
inline pid_t StartChild(const std::function<void()>& body) {
  std::fflush(stdout);
  const int before =
      ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "raised: " << e.what();
    }
    std::fflush(stdout);
    ::_exit(FailedSince(before) ? 1 : 0);
  }
  if (child < 0) {
    ADD_FAILURE() << "no child process";
  }
  return child;
}

// What the other end of a pipe, a child process's, writes into it until every writer closes it.
inline std::string ReadToEnd(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// The child's wait status.
inline int WaitForChild(pid_t child) {
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "no child process to wait for";
  }
  return status;
}

// Runs body in a forked child and answers the child's wait status.
inline int RunInChild(const std::function<void()>& body) {
  return WaitForChild(StartChild(body));
}

// A user whom a child process of the tests, run as root, becomes.
struct TTestUser {
  uid_t Uid;
  gid_t Gid;
  std::vector<gid_t> Groups;  // the supplementary ones
};

inline const TTestUser kNobody{65534, 65534, {}};

// Starts body in a child process that has become user.
inline pid_t StartAs(const TTestUser& user, const std::function<void()>& body) {
  return StartChild([&] {
    if (::geteuid() == 0 && (::setgroups(user.Groups.size(), user.Groups.data()) != 0 ||
                             ::setgid(user.Gid) != 0 || ::setuid(user.Uid) != 0)) {
      ADD_FAILURE() << "cannot become user " << user.Uid;
      return;
    }
    body();
  });
}

// Takes the capability away from the calling process, root, for good.
inline void DropCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
  data[capability / 32].effective &= ~(1u << (capability % 32));
  data[capability / 32].permitted &= ~(1u << (capability % 32));
  ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

// Makes the calling process, root, one that may give files away but may not change the permissions
// of a file that is not its own, as a service whose rights were cut down to what it needs.
inline void KeepNoRightOverFilesOfOthers() {
  DropCapability(CAP_FOWNER);
}

// Makes the calling process, root, one that may not give files to another owner or group.
inline void KeepNoRightToGiveFilesAway() {
  DropCapability(CAP_CHOWN);
}

inline bool ExitedCleanly(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs body in a child process that has become user; fails the test when body fails.
inline void RunAs(const TTestUser& user, const std::function<void()>& body) {
  EXPECT_TRUE(ExitedCleanly(WaitForChild(StartAs(user, body))))
      << "the expectations of user " << user.Uid << " failed";
}

// Runs the tests that filter selects in a copy of this test program in folder (a link to it where
// the file system allows), and answers the copy's wait status.
inline int RunCopyOfThisProgram(const std::filesystem::path& folder, const std::string& filter) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path copy = folder / self.filename();
  std::error_code linked;
  std::filesystem::create_hard_link(self, copy, linked);
  if (linked) {
    std::filesystem::copy_file(self, copy);
  }
  std::string program = copy.string();
  std::string selection = "--gtest_filter=" + filter;
  char* argv[] = {program.data(), selection.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return -1;
  }
  return WaitForChild(child);
}
