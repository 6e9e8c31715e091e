// PNG writing on stb_image_write; stb_image is compiled here too, as the tests' own decoder (the
// program reads pictures through libpng, so a test reading a file back uses a second decoder).
#include "support/png_writer.h"

#include <algorithm>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

bool SavePng(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgba,
             bool bottom_up) {
  std::filesystem::create_directories(path.parent_path());
  std::vector<uint8_t> rows(rgba.size());
  for (int y = 0; y < height; ++y) {
    int source = bottom_up ? height - 1 - y : y;
    std::copy_n(rgba.begin() + static_cast<size_t>(source) * width * 4, static_cast<size_t>(width) * 4,
                rows.begin() + static_cast<size_t>(y) * width * 4);
  }
  return stbi_write_png(path.c_str(), width, height, 4, rows.data(), width * 4) != 0;
}
