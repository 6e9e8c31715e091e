// The room renderer: one program, one vertex array with one instance buffer, two uniform buffers
// and three textures draw every room of the map and the docked panels in two instanced draw
// calls. Raw Spectrum screen bytes go to the GPU; the fragment shader decodes them.
#include <glad/gl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/data_files.h"
#include "framework/game.h"
#include "machine/screen.h"
#include "mapview/map_picture.h"
#include "mapview/tile_view.h"

namespace {

// The stride from one record to the next. Attribute offsets, the buffer size and the start of the
// panel records are all computed from it, so they follow a change of InstanceRecord together.
constexpr GLsizei kRecordBytes = static_cast<GLsizei>(sizeof(InstanceRecord));
constexpr GLsizeiptr kInstanceBufferBytes = TileView::kMaxInstances * kRecordBytes;  // 49280

void MakeCurrent(SDL_Window* window, SDL_GLContext context) {
  if (!SDL_GL_MakeCurrent(window, context)) throw std::runtime_error("Failed to make GL context current");
}

// The eight per-instance attributes, read from base_offset in the bound instance buffer.
void PointAttributes(GLintptr base_offset) {
  // With a buffer bound to GL_ARRAY_BUFFER, GL takes the pointer argument as a byte offset into
  // that buffer, hence the cast. The vertex array must be bound as well, since it is what
  // remembers these offsets.
  auto at = [base_offset](GLintptr field) { return reinterpret_cast<const void*>(base_offset + field); };
  glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, kRecordBytes, at(offsetof(InstanceRecord, x)));
  glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, kRecordBytes, at(offsetof(InstanceRecord, y)));
  glVertexAttribIPointer(2, 1, GL_UNSIGNED_INT, kRecordBytes, at(offsetof(InstanceRecord, width)));
  glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, kRecordBytes, at(offsetof(InstanceRecord, height)));
  glVertexAttribIPointer(4, 1, GL_UNSIGNED_INT, kRecordBytes, at(offsetof(InstanceRecord, source_x)));
  glVertexAttribIPointer(5, 1, GL_UNSIGNED_INT, kRecordBytes, at(offsetof(InstanceRecord, source_y)));
  glVertexAttribIPointer(6, 1, GL_UNSIGNED_INT, kRecordBytes, at(offsetof(InstanceRecord, slot)));
  glVertexAttribIPointer(7, 1, GL_UNSIGNED_INT, kRecordBytes, at(offsetof(InstanceRecord, checker)));
}

// Leaves the new texture bound to the active unit; the caller owns it. Integer textures cannot be
// filtered linearly, and the default minifying filter expects mipmaps while only level 0 is made
// here, so GL_NEAREST is required and not a matter of looks.
GLuint CreateDataTexture(GLenum internal_format, GLenum format, GLsizei width, GLsizei height, const void* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, format, GL_UNSIGNED_BYTE,
               pixels);
  return texture;
}

InstanceRecord RoomRecord(const Tile& tile) {
  const MapRoom& r = tile.map_room;
  InstanceRecord record;
  record.x = static_cast<float>(r.x);
  record.y = static_cast<float>(r.y);
  record.width = static_cast<uint32_t>(r.width);
  record.height = static_cast<uint32_t>(r.height);
  record.source_x = static_cast<uint32_t>(r.source_x);
  record.source_y = static_cast<uint32_t>(r.source_y);
  record.slot = static_cast<uint32_t>(tile.index);
  // Grid parity with signed division; a room without extent has none.
  const int32_t row = r.height != 0 ? r.y / r.height : 0;
  // Neighbouring cells get opposite parity: a 256x192 room at (512, 192) has column 2 and row 1,
  // and (1 ^ 2) & 1 = 1, while its left neighbour at x = 256 gets 0. The & 1 works for negative
  // cells too: column -1 in row 0 gives 1.
  const int32_t column = r.width != 0 ? r.x / r.width : 0;
  record.checker = static_cast<uint32_t>((row ^ column) & 1);
  return record;
}

}  // namespace

std::string TileView::LoadShaderSource(const std::string& file_name) {
  const std::filesystem::path path = FindDataFile("shaders/" + file_name);
  // With an error code, exists() returns false instead of throwing, so a path that cannot be
  // examined ends in the same "Missing shader file" message.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw std::runtime_error("Missing shader file: " + file_name);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Failed to read shader file: " + path.string());
  std::ostringstream text;
  text << file.rdbuf();
  // The version line is the program's: a file with its own fails to compile.
  return "#version 330 core\n" + text.str();
}

uint32_t TileView::CompileShader(uint32_t kind, const std::string& source, const std::string& label) {
  const GLuint shader = glCreateShader(kind);
  if (shader == 0) throw std::runtime_error(label + ": glCreateShader failed");
  // Kept in the view at once, so that Release deletes it even when compiling fails.
  uint32_t& slot = kind == GL_VERTEX_SHADER ? vertex_shader : fragment_shader;
  // A shader of the same kind from an earlier call is replaced. Every kind but GL_VERTEX_SHADER
  // goes to the fragment slot.
  if (slot != 0) glDeleteShader(slot);
  slot = shader;

  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating zero and may be 0 for an empty log. At least one
    // byte is kept so that there is always a buffer to write to, and the text is then cut at its
    // first zero.
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(std::char_traits<char>::length(log.c_str()));
    throw std::runtime_error(label + " compile failed: " + log);
  }
  return shader;
}

// Builds every GL object of the view and can be called again, since it begins by releasing the old
// ones. Each object goes into a member as soon as it exists, so after a throw halfway the next
// Release finds and deletes it. Release leaves no context current, so the context has to be made
// current after it.
void TileView::CreateProgram() {
  Release();
  if (!SDL_GL_MakeCurrent(window, gl_context)) {
    Release();
    throw std::runtime_error("Failed to make GL context current");
  }

  const std::string vertex_source = LoadShaderSource(vertex_shader_file);
  const std::string fragment_source = LoadShaderSource(fragment_shader_file);
  CompileShader(GL_VERTEX_SHADER, vertex_source, "OpenGL vertex shader");
  CompileShader(GL_FRAGMENT_SHADER, fragment_source, "OpenGL fragment shader");

  program = glCreateProgram();
  if (program == 0) throw std::runtime_error("glCreateProgram failed");
  glAttachShader(program, vertex_shader);
  glAttachShader(program, fragment_shader);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(std::char_traits<char>::length(log.c_str()));
    throw std::runtime_error("OpenGL program link failed: " + log);
  }

  // glUniform calls act on the program in use, so it must stay in use until the data pitch has
  // been set further down.
  glUseProgram(program);
  // The linker may drop a block that the shader never reads, and the lookup then fails, so both
  // blocks must really be used. Binding points 0 and 1 are the ones Draw attaches vs_buffer and
  // ps_buffer to.
  const GLuint vs_block = glGetUniformBlockIndex(program, "VSConstants");
  if (vs_block == GL_INVALID_INDEX) throw std::runtime_error("VSConstants block not found");
  glUniformBlockBinding(program, vs_block, 0);
  const GLuint ps_block = glGetUniformBlockIndex(program, "PSConstants");
  if (ps_block == GL_INVALID_INDEX) throw std::runtime_error("PSConstants block not found");
  glUniformBlockBinding(program, ps_block, 1);

  const GLint palette_location = glGetUniformLocation(program, "gPalette");
  const GLint display_location = glGetUniformLocation(program, "gDisplay");
  const GLint mask_location = glGetUniformLocation(program, "gMask");
  const GLint pitch_location = glGetUniformLocation(program, "gDataPitch");
  // A location is -1 also when the uniform is declared but has no effect on the output, so the
  // shaders must use all four.
  if (palette_location < 0 || display_location < 0 || mask_location < 0 || pitch_location < 0) {
    throw std::runtime_error("GL texture uniforms not found");
  }
  // Texture units 0, 1 and 2: Draw binds palette, display and mask in this same order.
  glUniform1i(palette_location, 0);
  glUniform1i(display_location, 1);
  glUniform1i(mask_location, 2);

  glGenVertexArrays(1, &vertex_array);
  glBindVertexArray(vertex_array);
  glGenBuffers(1, &instance_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, instance_buffer);
  // Room for kMaxInstances records is reserved once, without contents. Later writes only replace
  // parts of it, which is why UpdateInstances limits rooms and panels together to that number.
  glBufferData(GL_ARRAY_BUFFER, kInstanceBufferBytes, nullptr, GL_DYNAMIC_DRAW);
  PointAttributes(0);
  for (GLuint location = 0; location < 8; ++location) {
    glEnableVertexAttribArray(location);
    // Divisor 1 advances an attribute once per instance, so the four vertices of a strip all read
    // the same record.
    glVertexAttribDivisor(location, 1);
  }

  glGenBuffers(1, &vs_buffer);
  glBindBuffer(GL_UNIFORM_BUFFER, vs_buffer);
  // The struct is copied byte for byte, so its fields and padding must match the uniform block in
  // the shader.
  glBufferData(GL_UNIFORM_BUFFER, sizeof(VSConstants), &vs, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, vs_buffer);
  glGenBuffers(1, &ps_buffer);
  glBindBuffer(GL_UNIFORM_BUFFER, ps_buffer);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(PSConstants), &ps, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, ps_buffer);

  // Must come before the textures are made: Release emptied both buffers and zeroed data_pitch and
  // data_rows, and the textures take their size and first contents from these.
  SizeDataBuffers();
  glUniform1ui(pitch_location, static_cast<GLuint>(kDataPitch));

  // Data rows are byte rows.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL_R8UI delivers each byte to the shader as a whole number from 0 to 255, so its bits can be
  // tested; a normalised format would turn it into a fraction.
  display_texture = CreateDataTexture(GL_R8UI, GL_RED_INTEGER, data_pitch, data_rows, display_buffer.data());
  mask_texture = CreateDataTexture(GL_R8UI, GL_RED_INTEGER, data_pitch, data_rows, mask_buffer.data());
  upload_settled_rows = [this](size_t first_row, size_t end_row) {
    // Only where the frame loop made the context current; otherwise the display update sends
    // these rows too.
    if (SDL_GL_GetCurrentContext() == gl_context) UploadChangedDisplayRows(first_row, end_row);
  };

  // Index bright * 8 + colour, the colours the map picture uses too.
  uint8_t palette[kPaletteColours * 4];
  for (uint32_t i = 0; i < kPaletteColours; ++i) {
    // Bright colour 2, for example, is index 10 and fills bytes 40 to 43.
    const Rgb colour = PaletteColour(i);
    palette[i * 4 + 0] = colour.r;
    palette[i * 4 + 1] = colour.g;
    palette[i * 4 + 2] = colour.b;
    palette[i * 4 + 3] = 255;
  }
  palette_texture = CreateDataTexture(GL_RGBA8, GL_RGBA, kPaletteColours, 1, palette);

  glBindVertexArray(0);
  glUseProgram(0);
  // Needs the instance buffer made above. Records built earlier, while there was no buffer, were
  // never sent.
  UpdateInstances();
  // Without a depth test the instance drawn later covers the earlier one, which is what gives
  // overlapping rooms their order.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  Resize();
}

// Rebuilds all records, rooms first and panels directly behind them; Draw finds the panels by that
// order. The window size, panel_zoom and the active room's slot are worked into the panel records,
// so a change of any of them shows only after another run, which Draw starts when dirty is set.
void TileView::UpdateInstances() {
  record_zero_replaced = false;
  if (game == nullptr) {
    room_records = 0;
    panel_records = 0;
    dirty = false;
    return;
  }

  std::vector<InstanceRecord> records;
  const size_t rooms = std::min(game->tiles.size(), static_cast<size_t>(kMaxInstances));
  records.reserve(rooms + panels.size());
  for (size_t i = 0; i < rooms; ++i) records.push_back(RoomRecord(game->tiles[i]));

  size_t panel_count = 0;
  if (!game->tiles.empty()) {
    const Tile& active = game->TileForRoom(game->active_room);
    // The window size in panel units, as Draw shows panels at panel_zoom with the camera at 0.
    // With 1280 pixels and a zoom of 2, sw is 640; a centred panel 256 wide gets x = 192 and
    // starts at window pixel 384.
    const float sw = static_cast<float>(pixel_width) / panel_zoom;
    const float sh = static_cast<float>(pixel_height) / panel_zoom;
    // Rooms take precedence: when they leave three records free, only the first three panels are
    // kept.
    panel_count = std::min(panels.size(), static_cast<size_t>(kMaxInstances) - rooms);
    for (size_t i = 0; i < panel_count; ++i) {
      const Panel& p = panels[i];
      const float w = static_cast<float>(p.width);
      const float h = static_cast<float>(p.height);
      InstanceRecord record;
      // Docks 0 to 2 lie along y = 0, 3 and 4 at half height on the two sides, 5 to 7 along y = sh
      // - h; within each row x grows with the number.
      switch (p.dock) {
        case 0:
          record.x = 0.0f;
          record.y = 0.0f;
          break;
        case 1:
          record.x = (sw - w) * 0.5f;
          record.y = 0.0f;
          break;
        case 2:
          record.x = sw - w;
          record.y = 0.0f;
          break;
        case 3:
          record.x = 0.0f;
          record.y = (sh - h) * 0.5f;
          break;
        case 4:
          record.x = sw - w;
          record.y = (sh - h) * 0.5f;
          break;
        case 5:
          record.x = 0.0f;
          record.y = sh - h;
          break;
        case 6:
          record.x = (sw - w) * 0.5f;
          record.y = sh - h;
          break;
        case 7:
          record.x = sw - w;
          record.y = sh - h;
          break;
        default:
          break;
      }
      record.width = static_cast<uint32_t>(p.width);
      record.height = static_cast<uint32_t>(p.height);
      record.source_x = static_cast<uint32_t>(p.x);
      record.source_y = static_cast<uint32_t>(p.y);
      // Every panel shows a rectangle of the active room's screen, so all of them share its slot.
      record.slot = static_cast<uint32_t>(active.index);
      record.checker = 0;
      records.push_back(record);
    }
  }

  if (instance_buffer != 0 && !records.empty()) {
    MakeCurrent(window, gl_context);
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(records.size() * sizeof(InstanceRecord)),
                    records.data());
  }
  // The counts and dirty change only after the upload. If making the context current throws, the
  // old counts stay and a set dirty flag makes the next Draw try again.
  room_records = static_cast<int32_t>(rooms);
  panel_records = static_cast<int32_t>(panel_count);
  dirty = false;
}

// Draws one frame, rooms first and panels over them. It does not send changed screen or mask rows;
// UploadChangedRows does that, so it has to run before for the frame to show them.
void TileView::Draw() {
  if (gl_context == nullptr || window == nullptr || program == 0) return;
  MakeCurrent(window, gl_context);
  // Single-room mode overwrote record 0 with the active room; put the map back once it ends.
  if (dirty || (record_zero_replaced && !single_room)) UpdateInstances();

  glUseProgram(program);
  // Both blocks are sent on every call, because the panel pass of the previous frame may have left
  // its own values in these buffers.
  glBindBuffer(GL_UNIFORM_BUFFER, vs_buffer);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(VSConstants), &vs);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, vs_buffer);
  glBindBuffer(GL_UNIFORM_BUFFER, ps_buffer);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(PSConstants), &ps);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, ps_buffer);

  // All three textures are bound anew each time, since UploadRows binds its texture to whichever
  // unit is active and so may displace the palette.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, palette_texture);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, display_texture);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, mask_texture);
  glActiveTexture(GL_TEXTURE0);

  glViewport(0, 0, std::max(1, pixel_width), std::max(1, pixel_height));
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindVertexArray(vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, instance_buffer);

  if (single_room) {
    if (game != nullptr && !game->tiles.empty()) {
      // Written on every frame, so a change of active room shows without dirty being set. It goes
      // to record 0 because the draw call starts there; the panel records begin at room_records
      // and are not touched.
      const InstanceRecord record = RoomRecord(game->TileForRoom(game->active_room));
      glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(record), &record);
      record_zero_replaced = true;
      glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 1);
    }
  } else if (room_records > 0) {
    // Instances are drawn in tile order, so a later tile paints over an earlier one where they
    // overlap.
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, room_records);
  }

  if (panel_records > 0 && show_panels) {
    // Panels sit in window space at panel_zoom and always show their whole rectangle.
    VSConstants panel_vs = vs;
    panel_vs.camera_x = 0.0f;
    panel_vs.camera_y = 0.0f;
    panel_vs.zoom = panel_zoom;
    PSConstants panel_ps = ps;
    // Turns off the rule for overlapping rooms, under which black background pixels let the map
    // show through; a panel's black stays black.
    panel_ps.render_option = 0;
    glBindBuffer(GL_UNIFORM_BUFFER, vs_buffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(VSConstants), &panel_vs);
    glBindBuffer(GL_UNIFORM_BUFFER, ps_buffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(PSConstants), &panel_ps);
    // This draw call has no parameter for a first instance, so the attributes are moved instead:
    // with 100 rooms, instance 0 reads record 100. The instance buffer is still bound to
    // GL_ARRAY_BUFFER, as the uniform buffers use another target. The offsets must go back to 0
    // afterwards, because the vertex array keeps them and the next frame expects the rooms there.
    PointAttributes(static_cast<GLintptr>(room_records) * kRecordBytes);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, panel_records);
    PointAttributes(0);
  }
  glBindVertexArray(0);
}

// Deletes the GL objects and drops the screen and mask copies. It may run at any time, also twice
// or after a half-finished CreateProgram: each name is deleted only if not 0 and then zeroed.
// Without a window or context the names are just forgotten.
void TileView::Release() {
  const bool has_context = window != nullptr && gl_context != nullptr;
  if (has_context) SDL_GL_MakeCurrent(window, gl_context);
  auto delete_texture = [&](uint32_t& t) {
    if (t != 0 && has_context) glDeleteTextures(1, &t);
    t = 0;
  };
  auto delete_buffer = [&](uint32_t& b) {
    if (b != 0 && has_context) glDeleteBuffers(1, &b);
    b = 0;
  };
  // This callback holds a pointer to the view and uploads to the display texture, so it goes
  // before the texture does.
  upload_settled_rows = nullptr;
  delete_texture(palette_texture);
  delete_texture(mask_texture);
  delete_texture(display_texture);
  delete_buffer(ps_buffer);
  delete_buffer(vs_buffer);
  delete_buffer(instance_buffer);
  if (vertex_array != 0 && has_context) glDeleteVertexArrays(1, &vertex_array);
  vertex_array = 0;
  if (program != 0 && has_context) glDeleteProgram(program);
  program = 0;
  if (vertex_shader != 0 && has_context) glDeleteShader(vertex_shader);
  vertex_shader = 0;
  if (fragment_shader != 0 && has_context) glDeleteShader(fragment_shader);
  fragment_shader = 0;
  display_buffer.clear();
  display_buffer.shrink_to_fit();
  mask_buffer.clear();
  mask_buffer.shrink_to_fit();
  data_pitch = 0;
  data_rows = 0;
  display_rows_changed.clear();
  mask_rows_changed.clear();
  // The screen bytes went with the buffers, so after a rebuild no screen may count as up to date.
  all_screens_stale = true;
  room_records = 0;
  panel_records = 0;
  record_zero_replaced = false;
  // Leaves no context current on this thread; whoever uses GL next must make one current first.
  if (window != nullptr) SDL_GL_MakeCurrent(window, nullptr);
}

namespace {

// Runs of marked rows closer than this are sent as one: a call costs about as much as sending a
// few unchanged rows along.
constexpr size_t kRowsWorthACall = 4;

// Sends the marked rows of one data texture from first_row up to end_row, a run of neighbouring
// rows per call.
void UploadRows(uint32_t texture, const std::vector<uint8_t>& buffer, std::vector<uint8_t>& changed, int32_t pitch,
                size_t first_row = 0, size_t end_row = SIZE_MAX) {
  // Nothing is sent before the texture exists, and the marks stay set for a later call. The pitch
  // is a divisor below.
  if (texture == 0 || pitch <= 0) return;
  // Limited by the marks, by the whole rows the buffer holds and by end_row; the default SIZE_MAX
  // thus means up to the last row. Marks outside the range are kept.
  const size_t rows = std::min({changed.size(), buffer.size() / static_cast<size_t>(pitch), end_row});
  bool bound = false;
  for (size_t row = first_row; row < rows;) {
    if (!changed[row]) {
      ++row;
      continue;
    }
    // The run ends after its last marked row that no marked row follows within the gap.
    size_t end = row, gap = 0;
    // With rows 10, 13 and 18 marked, the two rows after 10 are bridged and rows 10 to 13 go in
    // one call. Rows 14 to 17 make a gap of 4, which ends the run, so 18 starts the next. Were 17
    // marked instead of 18, the gap would be 3 and the run would reach 17.
    for (size_t next = row; next < rows && gap < kRowsWorthACall; ++next) {
      if (changed[next]) {
        changed[next] = 0;
        end = next + 1;
        gap = 0;
      } else {
        ++gap;
      }
    }
    // Bound at the first run found, so a call without marked rows makes no GL call at all.
    if (!bound) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // data rows are byte rows
      glBindTexture(GL_TEXTURE_2D, texture);
      bound = true;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(row), pitch, static_cast<GLsizei>(end - row),
                    GL_RED_INTEGER, GL_UNSIGNED_BYTE, buffer.data() + row * static_cast<size_t>(pitch));
    row = end;
  }
}

}  // namespace

// Checks only that a context exists, not that it is current; the caller must see to that.
void TileView::UploadChangedRows() {
  if (gl_context == nullptr || window == nullptr) return;
  UploadRows(display_texture, display_buffer, display_rows_changed, data_pitch);
  UploadRows(mask_texture, mask_buffer, mask_rows_changed, data_pitch);
}

// Sends display rows only; changed mask rows wait for UploadChangedRows. Rows sent here lose their
// marks and are not sent again there unless they change once more.
void TileView::UploadChangedDisplayRows(size_t first_row, size_t end_row) {
  if (gl_context == nullptr || window == nullptr) return;
  UploadRows(display_texture, display_buffer, display_rows_changed, data_pitch, first_row, end_row);
}

void TileView::Resize() {
  // Counts real pixels, which on a high-density display differ from window units. It is read even
  // without a context, and before ApplyPixelSize, which gets no arguments and can learn the new
  // size only from these members.
  if (window != nullptr) SDL_GetWindowSizeInPixels(window, &pixel_width, &pixel_height);
  if (gl_context == nullptr) return;
  MakeCurrent(window, gl_context);
  ApplyPixelSize();
  glViewport(0, 0, std::max(1, pixel_width), std::max(1, pixel_height));
}
