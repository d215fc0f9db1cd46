/*
 * Asks the kernel for the thread's capability sets and tests one bit of the effective set.
 */
#include "platform/rtl/Capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

bool HasCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, capabilities) != 0) {
    return ::geteuid() == 0;
  }
  // Capability 33 falls in word 1, bit 1.
  return (capabilities[capability / 32].effective & (1U << (capability % 32))) != 0;
}
