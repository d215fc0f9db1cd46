#pragma once
// A small file system of a chosen kind, mounted by the test on a folder of its own for the lifetime
// of the object: to see what a writer does where files have no ACLs (ramfs), where times have
// nanosecond steps and inode numbers are never given again (tmpfs), or where times have one-second
// steps and the inode number of a file let go comes back for the next new one (ext4 made with
// 128-byte inodes, as mke2fs makes small file systems, on a loop device). Needs root; where the
// kind cannot be had here, Mounted() is false and Why() says why.
#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/rtl/FileDescriptor.h"

enum class TScratchKind { Tmpfs, Ramfs, Ext4With128ByteInodes };

inline const char* NameOf(TScratchKind kind) {
  switch (kind) {
    case TScratchKind::Tmpfs:
      return "tmpfs";
    case TScratchKind::Ramfs:
      return "ramfs, which keeps no ACLs";
    case TScratchKind::Ext4With128ByteInodes:
      return "ext4 with 128-byte inodes";
  }
  return "?";
}

class TScratchFileSystem {
 public:
  // Mounts a new file system of the kind on folder, which is there and empty.
  TScratchFileSystem(TScratchKind kind, const std::string& folder) : FFolder(folder) {
    if (::geteuid() != 0) {
      FWhy = "only root may mount a file system";
      return;
    }
    switch (kind) {
      case TScratchKind::Tmpfs:
        MountOrSayWhy("tmpfs", "tmpfs", "size=8m,mode=0755");
        break;
      case TScratchKind::Ramfs:
        MountOrSayWhy("ramfs", "ramfs", "mode=0755");
        break;
      case TScratchKind::Ext4With128ByteInodes:
        MountExt4With128ByteInodes();
        break;
    }
  }
  TScratchFileSystem(const TScratchFileSystem&) = delete;
  TScratchFileSystem& operator=(const TScratchFileSystem&) = delete;
  ~TScratchFileSystem() {
    if (FMounted) {
      ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    if (!FImage.empty()) {
      std::filesystem::remove(FImage);
    }
  }

  bool Mounted() const noexcept { return FMounted; }
  const std::string& Why() const noexcept { return FWhy; }

 private:
  void MountOrSayWhy(const char* source, const char* type, const char* options) {
    FMounted = ::mount(source, FFolder.c_str(), type, 0, options) == 0;
    if (!FMounted) {
      FWhy = std::string("cannot mount ") + type + ": " + std::strerror(errno);
    }
  }

  // The image lies beside the folder; the loop device lets go of it once it is unmounted.
  void MountExt4With128ByteInodes() {
    FImage = FFolder + ".img";
    {
      const TFd image(::open(FImage.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (image.Get() < 0 || ::ftruncate(image.Get(), 16 << 20) != 0) {
        FWhy = std::string("cannot make the image: ") + std::strerror(errno);
        return;
      }
    }
    if (!Run({"mke2fs", "-q", "-F", "-t", "ext4", "-I", "128", FImage.c_str()})) {
      FWhy = "mke2fs cannot make the file system";
      return;
    }
    std::string device;
    // Held until the mount holds the device too: its last closing lets go of the image.
    const TFd loop = AttachLoopDevice(device);
    if (loop.Get() >= 0) {
      MountOrSayWhy(device.c_str(), "ext4", "");
    }
  }

  // The loop device that now shows the image, open, and its name; it lets go of the image once it
  // is neither mounted nor open. -1 when there is none.
  TFd AttachLoopDevice(std::string& device) {
    const TFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    const TFd image(::open(FImage.c_str(), O_RDWR | O_CLOEXEC));
    if (control.Get() < 0 || image.Get() < 0) {
      FWhy = std::string("no loop devices: ") + std::strerror(errno);
      return TFd();
    }
    // Tests that run at once may take the same free device; the one that comes second tries again.
    for (int turn = 0; turn < 20; ++turn) {
      const int number = ::ioctl(control.Get(), LOOP_CTL_GET_FREE);
      device = "/dev/loop" + std::to_string(number);
      TFd loop(number < 0 ? -1 : ::open(device.c_str(), O_RDWR | O_CLOEXEC));
      if (loop.Get() < 0) {
        FWhy = "cannot open " + device + ": " + std::strerror(errno);
        return TFd();
      }
      loop_config config{};
      config.fd = static_cast<uint32_t>(image.Get());
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(loop.Get(), LOOP_CONFIGURE, &config) == 0) {
        return loop;
      }
      if (errno != EBUSY) {
        FWhy = "cannot attach " + device + ": " + std::strerror(errno);
        return TFd();
      }
    }
    FWhy = "every loop device stayed busy";
    return TFd();
  }

  // Runs a program of the system's, found on the path or in /sbin, silently.
  static bool Run(std::initializer_list<const char*> arguments) {
    std::vector<char*> argv;
    for (const char* argument : arguments) {
      argv.push_back(const_cast<char*>(argument));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    bool ran = false;
    for (const std::string folder : {"/usr/sbin/", "/sbin/", "/usr/bin/"}) {
      const std::string program = folder + argv[0];
      pid_t child = 0;
      int status = -1;
      if (::access(program.c_str(), X_OK) == 0 &&
          ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
          ::waitpid(child, &status, 0) == child) {
        ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        break;
      }
    }
    posix_spawn_file_actions_destroy(&actions);
    return ran;
  }

  std::string FFolder;
  std::string FImage;
  bool FMounted = false;
  std::string FWhy;
};
