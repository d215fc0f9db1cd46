// Build step: writes a file as one zlib stream (header, deflate data, Adler-32), the form in
// which the wizard form keeps its banner.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<unsigned char> plain((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  uLongf packedSize = compressBound(plain.size());
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, plain.data(), plain.size(), Z_BEST_COMPRESSION) !=
      Z_OK) {
    std::fprintf(stderr, "cannot compress %s\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packedSize));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
