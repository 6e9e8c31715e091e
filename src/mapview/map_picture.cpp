// The map picture: the renderer's pixel rules on the CPU, the copy an export draws from, and the
// PNG file, written a band of rows at a time so that no whole picture is ever held in memory.
#include "mapview/map_picture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/replace_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kBandRows = 64;  // rows drawn and handed to the compressor at a time
// zlib level 3: on a picture of 1520 rooms of noise about half the time of the default level 6
// for a file 0.5 % larger (the shipped game's map: 41 KB instead of 33 KB).
constexpr int kCompressionLevel = 3;

uint8_t Fetch(std::span<const uint8_t> buffer, uint64_t n) { return n < buffer.size() ? buffer[n] : 0; }

}  // namespace

uint8_t RoomPixel(const SlotBytes& bytes, uint32_t slot, uint32_t x, uint32_t y, int32_t flash, int32_t render_option,
                  bool& show_through) {
  const uint64_t base = static_cast<uint64_t>(slot) * bytes.screen_bytes;
  const uint8_t index =
      ScreenPixel([&](uint32_t offset) { return Fetch(bytes.display, base + offset); }, x, y, flash == 1);
  // Background shows what lies behind only where it is black: a sprite that has moved over a
  // built mask, or a room whose mask was never built, keeps its colours.
  show_through =
      (render_option & 1) && (index & 7) == 0 && (Fetch(bytes.mask, base + BitmapOffset(x, y)) & PixelBit(x)) != 0;
  return index;
}

MapPictureBytes MapPictureBytesOf(const TileView& view, const std::vector<Tile>& tiles) {
  const uint64_t screen_bytes = static_cast<uint64_t>(std::max(0, view.vs.screen_bytes));
  const size_t rooms = std::min(tiles.size(), static_cast<size_t>(TileView::kMaxInstances));
  uint64_t used = 0;
  for (size_t i = 0; i < rooms; ++i) {
    used = std::max(used, (static_cast<uint64_t>(std::max(0, tiles[i].index)) + 1) * screen_bytes);
  }
  // Only the slots the rooms read; what lies beyond the buffers reads as 0 either way.
  used = std::max<uint64_t>(used, kScreenBytes);
  MapPictureBytes bytes;
  bytes.display = static_cast<size_t>(std::min<uint64_t>(used, view.display_buffer.size()));
  // The mask only matters to rooms that overlap; the others show whole rectangles.
  if (view.ps.render_option & 1) bytes.mask = static_cast<size_t>(std::min<uint64_t>(used, view.mask_buffer.size()));
  return bytes;
}

void CaptureMapPicture(const TileView& view, const std::vector<Tile>& tiles, MapPicture& picture) {
  picture.bounds = view.map_bounds;
  picture.flash = view.ps.flash;
  picture.render_option = view.ps.render_option;
  picture.screen_bytes = static_cast<uint32_t>(std::max(0, view.vs.screen_bytes));
  const size_t rooms = std::min(tiles.size(), static_cast<size_t>(TileView::kMaxInstances));
  picture.rooms.clear();
  picture.slots.clear();
  for (size_t i = 0; i < rooms; ++i) {
    picture.rooms.push_back(tiles[i].map_room);
    picture.slots.push_back(static_cast<uint32_t>(tiles[i].index));
  }
  const MapPictureBytes bytes = MapPictureBytesOf(view, tiles);
  picture.display.resize(bytes.display);
  std::copy_n(view.display_buffer.begin(), bytes.display, picture.display.begin());
  picture.mask.resize(bytes.mask);
  std::copy_n(view.mask_buffer.begin(), bytes.mask, picture.mask.begin());
}

MapPicture CaptureMapPicture(const TileView& view, const std::vector<Tile>& tiles) {
  MapPicture picture;
  CaptureMapPicture(view, tiles, picture);
  return picture;
}

void RenderPictureRows(const MapPicture& picture, int32_t first_row, int32_t row_count, std::span<uint8_t> out) {
  const int32_t width = picture.bounds.width;
  std::fill(out.begin(), out.end(), 0);
  const SlotBytes bytes{picture.display, picture.mask, picture.screen_bytes};
  const int32_t last_row = first_row + row_count;  // exclusive, in picture rows
  for (size_t i = 0; i < picture.rooms.size(); ++i) {
    const MapRoom& room = picture.rooms[i];
    const int32_t top = room.y - picture.bounds.y;
    const int32_t left = room.x - picture.bounds.x;
    const int32_t y0 = std::max(top, first_row), y1 = std::min(top + room.height, last_row);
    const int32_t x0 = std::max(left, 0), x1 = std::min(left + room.width, width);
    for (int32_t py = y0; py < y1; ++py) {
      // Positions inside the screen are clamped to it, as the shader clamps them.
      const uint32_t sy = std::min<uint32_t>(static_cast<uint32_t>(room.source_y + (py - top)), kScreenHeight - 1);
      uint8_t* row = &out[static_cast<size_t>(py - first_row) * width];
      for (int32_t px = x0; px < x1; ++px) {
        const uint32_t sx = std::min<uint32_t>(static_cast<uint32_t>(room.source_x + (px - left)), kScreenWidth - 1);
        bool show_through = false;
        const uint8_t index =
            RoomPixel(bytes, picture.slots[i], sx, sy, picture.flash, picture.render_option, show_through);
        if (!show_through) row[px] = index;
      }
    }
  }
}

std::vector<uint8_t> RenderPictureRgb(const MapPicture& picture) {
  const size_t pixels = static_cast<size_t>(picture.bounds.width) * picture.bounds.height;
  std::vector<uint8_t> indexes(pixels);
  RenderPictureRows(picture, 0, picture.bounds.height, indexes);
  std::vector<uint8_t> rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    const Rgb colour = PaletteColour(indexes[i]);
    rgb[i * 3] = colour.r;
    rgb[i * 3 + 1] = colour.g;
    rgb[i * 3 + 2] = colour.b;
  }
  return rgb;
}

namespace {

struct PngWrite {
  const MapPicture* picture = nullptr;
  std::FILE* file = nullptr;
  uint8_t* band = nullptr;  // kBandRows rows of palette indexes
  char error[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* write = static_cast<PngWrite*>(png_get_error_ptr(png));
  std::snprintf(write->error, sizeof(write->error), "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; only plain data lives in this frame, and the band buffer
// belongs to the caller. Returns false with write.error set.
bool WritePng(PngWrite& write) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(write.error, sizeof(write.error), "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!write.error[0]) std::snprintf(write.error, sizeof(write.error), "out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const MapPicture& picture = *write.picture;
  const auto width = static_cast<png_uint_32>(picture.bounds.width);
  const auto height = static_cast<png_uint_32>(picture.bounds.height);
  png_init_io(png, write.file);
  // Sixteen colours: four bits a pixel, and no row filter (it only costs time on indexes).
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[kPaletteColours];
  for (uint32_t i = 0; i < kPaletteColours; ++i) {
    const Rgb colour = PaletteColour(i);
    palette[i] = {colour.r, colour.g, colour.b};
  }
  png_set_PLTE(png, info, palette, kPaletteColours);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, kCompressionLevel);
  png_write_info(png, info);
  png_set_packing(png);  // rows are handed over one index a byte
  for (png_uint_32 first = 0; first < height; first += kBandRows) {
    const auto rows = static_cast<int32_t>(std::min<png_uint_32>(kBandRows, height - first));
    RenderPictureRows(picture, static_cast<int32_t>(first), rows,
                      std::span<uint8_t>(write.band, static_cast<size_t>(rows) * width));
    for (int32_t r = 0; r < rows; ++r) png_write_row(png, write.band + static_cast<size_t>(r) * width);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WriteMapPicture(const MapPicture& picture, const fs::path& path) {
  if (picture.bounds.width <= 0 || picture.bounds.height <= 0) throw std::runtime_error("the map is empty");
  std::vector<uint8_t> band(static_cast<size_t>(kBandRows) * picture.bounds.width);
  ReplaceFile(path, [&](std::FILE* file) {
    PngWrite write;
    write.picture = &picture;
    write.file = file;
    write.band = band.data();
    errno = 0;
    if (WritePng(write)) return;
    // A failed write names its reason in errno ("File too large", "No space left on device").
    throw std::runtime_error(errno != 0 ? std::strerror(errno) : write.error);
  });
}

std::string MapPictureName(const std::string& title, const std::tm& local_time) {
  std::string name = title;
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '\\', '-');
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H-%M-%S", &local_time);
  return "maps/" + name + " " + stamp + ".png";
}

fs::path MapPictureFile(const fs::path& user_folder, const std::string& title, const std::tm& local_time) {
  const fs::path first = user_folder / MapPictureName(title, local_time);
  fs::path file = first;
  std::error_code ec;
  for (int n = 2; fs::exists(file, ec); ++n) {
    file = first.parent_path() / (first.stem().string() + " (" + std::to_string(n) + ")" + first.extension().string());
  }
  return file;
}
