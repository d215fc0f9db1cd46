#include "platform/rtl/TemporaryName.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtl/SystemRandom.h"

namespace {

constexpr size_t kHeadLength = 64;
// 62 letters and digits to the character: about 71 bits that nobody can foresee.
constexpr size_t kRandomLength = 12;
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string RandomLetters() {
  uint8_t bytes[kRandomLength];
  if (!SystemRandom().GenRandom(bytes, sizeof bytes)) {
    // Without the system's source, the time-stamp counter is the least foreseeable there is.
    uint64_t state = static_cast<uint64_t>(SystemRandom().TimeStampCounter());
    for (uint8_t& byte : bytes) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<uint8_t>(state >> 56);
    }
  }
  std::string letters;
  for (const uint8_t byte : bytes) {
    letters += kAlphabet[byte % (sizeof kAlphabet - 1)];
  }
  return letters;
}

// A name that is no UTF-8 may hold no byte that starts a character: then nothing of it is kept.
size_t HeadLength(const std::string& name) {
  size_t head = std::min(kHeadLength, name.size());
  while (head > 0 && head < name.size() && (name[head] & 0xC0) == 0x80) {
    --head;
  }
  return head;
}

}  // namespace

std::string HiddenTemporaryName(const std::string& name) {
  std::string hidden = ".";
  hidden.append(name, 0, HeadLength(name));
  hidden += ".~";
  hidden += RandomLetters();
  return hidden;
}
