#include "platform/rtl/SystemFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/rtl/ChosenService.h"

namespace {

class TOperatingSystemFiles final : public TSystemFiles {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return ::write(fd, buffer, count);
  }
  int Close(int fd) override { return ::close(fd); }
};

using TChosenFiles = TChosenService<TSystemFiles, TOperatingSystemFiles>;

}  // namespace

TSystemFiles& SystemFiles() {
  return TChosenFiles::InUse();
}

void SetSystemFiles(TSystemFiles* files) {
  TChosenFiles::Choose(files);
}
