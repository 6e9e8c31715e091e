// snapshot_png: saves the screen of a 48K or 128K SNA snapshot as a 256 x 192 PNG picture.
//
//   snapshot_png <snapshot.sna> <picture.png>
//
// Both snapshot kinds hold the RAM at 0x4000 (the display file) right after the 27-byte header.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "screen_picture.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr size_t kSnaHeaderSize = 27;
constexpr size_t kSna48Size = 49179;
constexpr size_t kSna128Size = 131103;
constexpr size_t kSna128LargeSize = 147487;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <snapshot.sna> <picture.png>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "snapshot_png: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> sna{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if ((sna.size() != kSna48Size && sna.size() != kSna128Size && sna.size() != kSna128LargeSize)) {
    std::fprintf(stderr, "snapshot_png: %s is not a 48K or 128K SNA snapshot\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> rgba =
      ScreenPicture(std::span<const uint8_t, kScreenBytes>(sna.data() + kSnaHeaderSize, kScreenBytes));
  std::filesystem::path out = argv[2];
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  if (!stbi_write_png(out.c_str(), kScreenWidth, kScreenHeight, 4, rgba.data(), kScreenWidth * 4)) {
    std::fprintf(stderr, "snapshot_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
