// TileView: the map on screen. Where the rooms sit, the eased camera over them, the docked
// panels, and the GL objects that draw it all.
//
// The camera half (tile_view.cpp, library mapview_camera) is plain arithmetic that the framework
// and the game modules steer from code hooks; it makes no GL calls and knows no game: it takes
// rooms as rectangles of the map and screens as the bytes of a tile's memory. The renderer half
// (renderer.cpp: CreateProgram, UpdateInstances, Draw, Release, Resize, shader loading), the
// view's input (view_keys.cpp: OnEvent and OnKeyDown, which need the running game) and the
// display update after each frame (display_update.h) live in library mapview.
//
// Camera convention: x_value holds (window-pixel offset of map x = 0) times scale_x, likewise
// y_value, so the stored camera does not depend on the window size. Map point (mx, my) appears
// at window pixel (mx * zoom + x / scale_x, my * zoom + y / scale_y), y growing downwards.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "mapview/smooth_value.h"
#include "mapview/view_types.h"

// Only the renderer half and the view keys look into the game (library mapview).
class Game;

// The vertex shader's uniform block VSConstants (std140, binding point 0), byte for byte.
struct VSConstants {
  int32_t map_width = 1;  // bounding box of the map in Spectrum pixels
  int32_t map_height = 1;
  float camera_x = 0.0f;     // eased x_value
  float camera_y = 0.0f;     // eased y_value
  float scale_x = 1.0f;      // map_width / window width in pixels
  float scale_y = 1.0f;      // map_height / window height in pixels
  float zoom = 2.0f;         // eased zoom: window pixels per Spectrum pixel
  int32_t screen_bytes = 0;  // bytes per room slot in the data textures (6912 for Spectrum games)
};
static_assert(sizeof(VSConstants) == 32);

// The fragment shader's uniform block PSConstants (std140, binding point 1).
struct PSConstants {
  int32_t flash = 0;          // Spectrum flash phase, 0 or 1
  int32_t render_option = 0;  // 1: rooms overlap and show through each other's masked background
  int32_t reserved[2] = {0, 0};
};
static_assert(sizeof(PSConstants) == 16);

// One instanced quad: a room of the map or a docked panel. Attribute locations 0 to 7.
struct InstanceRecord {
  float x = 0.0f;  // map x of a room; panel x in panel units
  float y = 0.0f;
  uint32_t width = 0;  // Spectrum pixels
  uint32_t height = 0;
  uint32_t source_x = 0;  // where the picture starts inside the 256x192 Spectrum screen
  uint32_t source_y = 0;
  uint32_t slot = 0;     // data-texture slot: the tile's index
  uint32_t checker = 0;  // grid parity of a room, 0 for panels
};
static_assert(sizeof(InstanceRecord) == 32);

class TileView {
 public:
  // A pivot coordinate meaning "the window centre".
  static constexpr int32_t kNoPivot = std::numeric_limits<int32_t>::min();
  static constexpr int32_t kDataPitch = 2048;     // data texture width in texels
  static constexpr int32_t kMaxInstances = 1540;  // instance buffer capacity in records
  static constexpr int32_t kRoomSlots = 1536;     // room slots the data textures hold at least

  // window and gl_context may be null (tests): Resize then keeps pixel_width and pixel_height as
  // they were set, and nothing touches GL.
  TileView(SDL_Window* window, SDL_GLContext gl_context, float display_scale);
  TileView(const TileView&) = delete;
  TileView& operator=(const TileView&) = delete;

  // Camera (tile_view.cpp). Pivots are window pixels, or kNoPivot for the window centre.
  void SetZoom(float zoom, int32_t pivot_x, int32_t pivot_y, bool immediate);
  void ZoomBy(float factor, int32_t pivot_x, int32_t pivot_y, bool immediate);
  void PanBy(float dx, float dy, bool in_map_pixels);
  void CenterOn(int32_t map_x, int32_t map_y, bool immediate);
  // room: where the room sits on the map (a tile's map_room.Bounds()).
  void CenterOnRoom(const MapBounds& room, bool immediate);
  void KeepRoomVisible(const MapBounds& room, bool immediate);
  // A room's screen: memory is the whole of its tile's memory (the screen starts at 0x4000),
  // slot the tile's index. CaptureScreen copies the screen into the slot of the display buffer;
  // false, copying nothing, when the slot lies outside the buffer or the memory is too short.
  // Holding the captured picture is the caller's part (CaptureScreen of the framework).
  bool CaptureScreen(int32_t slot, std::span<const uint8_t> memory);
  // Brings the slot of the display buffer up to the live screen, copying only the parts that
  // differ and marking their texture rows for upload; false when nothing differed (or the slot
  // does not fit the buffer).
  bool CopyTileScreen(int32_t slot, std::span<const uint8_t> memory);
  // Marks bytes of a buffer as changed: their texture rows go up at the next UploadChangedRows.
  void MarkDisplayBytes(size_t offset, size_t count);
  void MarkMaskBytes(size_t offset, size_t count);
  // Recomputes the scales from pixel_width, pixel_height and map_bounds, keeping the camera at
  // the same pixel offset from the window's top-left corner; sets dirty. The arithmetic of
  // Resize, without the window query and GL.
  void ApplyPixelSize();
  // Sizes the display buffer (all 0) and the mask buffer (all 0xFF) for kRoomSlots slots of
  // vs.screen_bytes, with data_pitch, data_rows and the changed-row marks, and makes every slot
  // stale; throws "Invalid screen_bytes" below 1. No GL:
  // CreateProgram calls it before it makes the textures, the command-line map maker instead.
  void SizeDataBuffers();
  // Copies the eased camera (advancing it) into the VSConstants mirror; the shell calls it once
  // per drawn frame before Draw.
  void ApplyCamera();

  // Input (view_keys.cpp). OnEvent takes every event that Dear ImGui did not take: window size,
  // maximising and focus, key-downs that are no auto-repeat (OnKeyDown), and the mouse: a left
  // drag pans and the wheel zooms about the mouse, both at once. The shell changes the cursor
  // when `dragging` changes.
  void OnEvent(const SDL_Event& event);
  void OnKeyDown(const SDL_KeyboardEvent& event);

  // Renderer (renderer.cpp). All throw std::runtime_error with the user-facing text.
  void Resize();
  void CreateProgram();
  void UpdateInstances();
  void Draw();
  void Release();
  // Uploads the marked rows of both data textures (runs of rows, one call each) and clears the
  // marks; rows nobody changed cost nothing.
  void UploadChangedRows();
  // Uploads the marked rows of the display texture from first_row up to end_row (not included)
  // and clears their marks.
  void UploadChangedDisplayRows(size_t first_row, size_t end_row);
  std::string LoadShaderSource(const std::string& file_name);
  uint32_t CompileShader(uint32_t kind, const std::string& source, const std::string& label);

  SDL_Window* window = nullptr;
  int32_t room_count = 0;
  bool dirty = false;
  std::vector<Panel> panels;
  MapBounds map_bounds;
  int32_t pixel_width = 0;
  int32_t pixel_height = 0;
  SmoothValue zoom_value{2.0f, 2.0f};
  SmoothValue x_value;
  SmoothValue y_value;
  VSConstants vs;
  PSConstants ps;
  bool show_panels = true;
  bool single_room = false;
  bool recentre_pending = false;
  bool dragging = false;
  float default_zoom = 2.0f;
  float panel_zoom = 2.0f;
  SDL_GLContext gl_context = nullptr;

  // GL objects, 0 when not created (plain handles so this header needs no GL header).
  uint32_t program = 0;
  uint32_t vertex_shader = 0;
  uint32_t fragment_shader = 0;
  uint32_t vertex_array = 0;
  uint32_t instance_buffer = 0;
  uint32_t vs_buffer = 0;
  uint32_t ps_buffer = 0;
  uint32_t display_texture = 0;
  uint32_t mask_texture = 0;
  uint32_t palette_texture = 0;
  // CPU mirrors of the data textures: slot s occupies bytes s * screen_bytes onwards. The display
  // update (display_update.cpp) and the frame jobs copy room screens into display_buffer,
  // BuildMask writes mask_buffer; whoever writes marks the bytes, and the display update uploads
  // the marked texture rows (GL_RED_INTEGER, GL_UNSIGNED_BYTE,
  // rows of data_pitch texels, unpack alignment 1). The buffers always hold what is shown.
  std::vector<uint8_t> display_buffer;
  std::vector<uint8_t> mask_buffer;
  int32_t data_pitch = 0;
  int32_t data_rows = 0;
  // One flag per texture row: the buffer's row differs from the texture's.
  std::vector<uint8_t> display_rows_changed;
  std::vector<uint8_t> mask_rows_changed;
  // Set while the display texture exists (CreateProgram; cleared by Release), for the thread that
  // has the GL context: UploadChangedDisplayRows. A game's RunFrame calls it between tile jobs on
  // the calling thread, for rows that only tiles done with their frame jobs write, so that most
  // of the upload overlaps the emulation of the other tiles; the display update sends the rest.
  std::function<void(size_t first_row, size_t end_row)> upload_settled_rows;
  // What the display update's screen copy remembers between frames: whether every
  // slot must be compared (a new program, a rebuilt map), the map it last compared in full, each
  // tile's ready flag as last seen, and tiles whose held picture ran out, to be copied next.
  bool all_screens_stale = true;
  uint64_t compared_map_generation = 0;
  std::vector<uint8_t> screens_ready_seen;
  std::vector<uint8_t> screens_to_compare;  // kept only so that no frame allocates
  std::vector<int32_t> screens_released;

  // The game drawing into this view, not owned (the game owns the view). The shell sets it when
  // it attaches the view to a game; null means no game runs: no rooms are drawn and Home does
  // nothing.
  Game* game = nullptr;
  // The shader files, looked up in the data folders' "shaders" folder.
  std::string vertex_shader_file = "Map_VS.glsl";
  std::string fragment_shader_file = "Spectrum_PS.glsl";
  // Instance records uploaded by the last UpdateInstances: rooms first, then panels.
  int32_t room_records = 0;
  int32_t panel_records = 0;
  // Single-room drawing wrote the active room over record 0; the map's records come back at the
  // next Draw without it.
  bool record_zero_replaced = false;
};
