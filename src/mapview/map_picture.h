// The map as one picture, one Spectrum pixel per picture pixel: the CPU side of the rules by which
// the fragment shader colours a room (attributes, bright, flash, the mask of overlapping rooms),
// a copy of what the view shows at one moment, and its PNG file. The in-program export and the
// command-line map maker both draw through here, so their pictures are the renderer's.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "framework/tile.h"
#include "framework/types.h"
#include "machine/screen.h"
#include "mapview/tile_view.h"

// What a room's screen bytes and mask bytes hold at linear byte n of a slot-addressed buffer; a
// byte beyond the buffer reads as 0, as the shader's fetch beyond the last slot does.
struct SlotBytes {
  std::span<const uint8_t> display;
  std::span<const uint8_t> mask;
  uint32_t screen_bytes = 0;
};

// The palette index of Spectrum pixel (x, y) (0..255, 0..191) of the room in `slot`: ink where
// the bitmap bit is set, paper otherwise, exchanged in a FLASH cell when the flash phase is 1.
// `show_through` is set when the room leaves that pixel to whatever was drawn before it: with
// bit 0 of render_option (rooms that overlap), a black pixel that the mask marks as background.
// An unbuilt mask (all ones) thus makes every black pixel of the room transparent.
uint8_t RoomPixel(const SlotBytes& bytes, uint32_t slot, uint32_t x, uint32_t y, int32_t flash, int32_t render_option,
                  bool& show_through);

// What the map shows at one moment, copied out of the view: the rooms in drawing order, their
// slots, and the part of the display and mask buffers that those slots occupy. The copy of the
// buffers, not a picture, is what an export holds while it draws.
struct MapPicture {
  MapBounds bounds;  // the picture is this rectangle of the map
  int32_t flash = 0;
  int32_t render_option = 0;
  uint32_t screen_bytes = 0;
  std::vector<MapRoom> rooms;
  std::vector<uint32_t> slots;
  std::vector<uint8_t> display;
  std::vector<uint8_t> mask;
};

// The map of these tiles as the view draws it: every room of the map (single-room mode makes no
// difference), as many as the renderer's instance buffer holds, no panels.
MapPicture CaptureMapPicture(const TileView& view, const std::vector<Tile>& tiles);
// The same into a picture whose buffers may already be made: the export makes them on its own
// thread, so that the copy on the main thread touches no fresh memory.
void CaptureMapPicture(const TileView& view, const std::vector<Tile>& tiles, MapPicture& picture);

// How many bytes of the display and mask buffers the capture copies.
struct MapPictureBytes {
  size_t display = 0;
  size_t mask = 0;
};
MapPictureBytes MapPictureBytesOf(const TileView& view, const std::vector<Tile>& tiles);

// Palette indexes of picture rows [first_row, first_row + row_count), bounds.width bytes a row:
// rooms painted in drawing order, empty cells black.
void RenderPictureRows(const MapPicture& picture, int32_t first_row, int32_t row_count, std::span<uint8_t> out);

// The picture's RGB pixels, top row first (for tests and small maps; the export streams rows).
std::vector<uint8_t> RenderPictureRgb(const MapPicture& picture);

// Writes the picture as an indexed PNG, drawing and compressing a band of rows at a time, through
// a temporary file beside `path` that is renamed into place (ReplaceFile). The folder must exist:
// a missing one is an error. Throws std::runtime_error "cannot write <path>: <reason>"; then
// neither `path` nor the temporary is left behind.
void WriteMapPicture(const MapPicture& picture, const std::filesystem::path& path);

// "maps/<title> <YYYY-MM-DD HH-MM-SS>.png", with path separators in the title replaced.
std::string MapPictureName(const std::string& title, const std::tm& local_time);

// The file in the user folder for a picture taken at that moment: MapPictureName, or, when a
// picture of that second is already there, the first free "<name> (2).png", "<name> (3).png", ...
std::filesystem::path MapPictureFile(const std::filesystem::path& user_folder, const std::string& title,
                                     const std::tm& local_time);
