// The browser screen: one centred window with a grid of thumbnails, entered and left like folders.
#include "browser/browser.h"

#include <SDL3/SDL_surface.h>
#include <glad/gl.h>
#include <imgui.h>
#include <imgui_internal.h>  // ImGuiSelectableFlags_SelectOnNav

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/data_files.h"
#include "app/png.h"
#include "browser/browser_grid.h"
#include "framework/game.h"
#include "machine/screen.h"
#include "machine/snapshot.h"
#include "machine/tape_files.h"

namespace fs = std::filesystem;

namespace {

struct Thumbnail {
  GLuint texture = 0;  // 0: none, the cell shows a placeholder rectangle
  bool tried = false;
  bool stale = false;  // its game failed since: drawn again, greyed
};

// Everything the browser remembers between frames, for the whole run.
struct BrowserState {
  std::optional<CatalogueRows> rows;  // set by tests; otherwise the program's table
  bool catalogue_built = false;
  std::vector<GameEntry> catalogue;
  fs::path current_folder;
  int32_t selected_index = 0;
  bool focus_request = false;  // the selection moved by a command: keyboard focus must follow
  std::map<fs::path, std::vector<BrowserCell>> cell_cache;
  std::map<fs::path, Thumbnail> thumbnail_cache;
  std::shared_ptr<Game> dropped_game;     // claimed by a module: started by the next frame
  std::optional<GameEntry> dropped_tape;  // a dropped tape not loaded yet: loaded by the next frame
  std::optional<GameEntry> loading_tape;  // the dropped tape being loaded
  std::string drop_message;               // why a dropped file started nothing, until closed
  // The entry of the game last handed to the shell, and its cell's path.
  GameEntry* chosen_entry = nullptr;
  fs::path chosen_path;
};

BrowserState& State() {
  static BrowserState state;
  return state;
}

std::vector<BrowserCell>& GetFolderCells(BrowserState& state) {
  auto it = state.cell_cache.find(state.current_folder);
  if (it == state.cell_cache.end()) {
    it = state.cell_cache.emplace(state.current_folder, BuildFolderCells(state.catalogue, state.current_folder)).first;
  }
  return it->second;
}

// The data file of that relative name, if one exists in any data folder.
std::optional<fs::path> ExistingDataFile(const fs::path& relative) {
  std::string name = relative.generic_string();
  fs::path found = FindDataFile(name);
  if (found == fs::path(name) || !fs::exists(found)) return std::nullopt;
  return found;
}

// Unplayable games show a dark grey picture: the luminance, quartered.
void Grey(SDL_Surface* surface) {
  for (int y = 0; y < surface->h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
    for (int x = 0; x < surface->w; ++x, p += 4) {
      float luminance = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
      auto l = static_cast<uint8_t>((luminance + 0.5f) * 0.25f);
      p[0] = p[1] = p[2] = l;
    }
  }
}

// A texture of the picture (destroyed here), greyed if asked; 0 when there is none.
GLuint MakeTexture(SDL_Surface* loaded, bool grey) {
  if (!loaded) return 0;
  // R, G, B, A bytes in memory, whatever the loader made.
  SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
  SDL_DestroySurface(loaded);
  if (!rgba) return 0;
  if (grey) Grey(rgba);

  GLint old_texture = 0, old_alignment = 4, old_row_length = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &old_texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &old_row_length);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, old_row_length);
  glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(old_texture));
  SDL_DestroySurface(rgba);
  return texture;
}

GLuint MakeTexture(const fs::path& file, bool grey) { return MakeTexture(LoadPNG(file.string().c_str()), grey); }

// The screen a snapshot file shows, as a picture; null when the file does not load as a 48K one.
SDL_Surface* SnapshotScreen(const fs::path& file) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFile(file, kMaxSnapshotFileSize + 1);
  } catch (const std::exception&) {
    return nullptr;
  }
  SnapshotProbe probe(std::move(bytes), file.filename().string());
  const std::vector<uint8_t>* image = probe.Image(SnapshotMachine::k48K);
  if (!image) return nullptr;
  SDL_Surface* surface = SDL_CreateSurface(kScreenWidth, kScreenHeight, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return nullptr;
  const std::span<const uint8_t, kScreenBytes> screen(image->data() + kScreenAddress, kScreenBytes);
  for (int y = 0; y < kScreenHeight; ++y) {
    uint8_t* pixel = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
    for (int x = 0; x < kScreenWidth; ++x, pixel += 4) {
      const Rgb colour = PaletteColour(ScreenPixel(screen, x, y, false));
      pixel[0] = colour.r;
      pixel[1] = colour.g;
      pixel[2] = colour.b;
      pixel[3] = 0xFF;
    }
  }
  return surface;
}

// Loads the cell's thumbnail once per path (failures are not retried). For a game whose snapshot
// is not in any data folder it also sets the entry's error and a tooltip saying where it belongs.
void LoadThumbnail(BrowserState& state, const BrowserCell& cell) {
  Thumbnail& thumbnail = state.thumbnail_cache[cell.path];
  if (thumbnail.stale) {
    if (thumbnail.texture != 0) glDeleteTextures(1, &thumbnail.texture);
    thumbnail = Thumbnail{};
  }
  if (thumbnail.tried) return;
  thumbnail.tried = true;

  fs::path picture;
  if (cell.kind == BrowserCell::kGame) {
    fs::path snapshot = fs::path("games") / cell.path;
    if (cell.entry) {
      std::optional<fs::path> found = ExistingDataFile(snapshot);
      if (!found) {
        cell.entry->error = "missing " + cell.path.generic_string();
        // Where the user should put it: never a folder of the build, which a clean build wipes.
        std::optional<fs::path> user_folder = UserDataFolder();
        found = user_folder ? *user_folder / snapshot : snapshot;
      }
      // A greyed cell tells why in full, and which file it is about; a playable one which file it
      // loads, whatever its name (and, for a game no module knows, that its map is learned).
      cell.entry->tooltip = cell.entry->error.empty() ? found->string() : cell.entry->error + "\n" + found->string();
      if (cell.entry->learned && cell.entry->error.empty()) {
        cell.entry->tooltip = std::string(kLearnedTooltip) + "\n" + cell.entry->tooltip;
      }
    }
    fs::path own = fs::path("thumbnails") / cell.path;
    own.replace_extension(".png");
    // A game found under a name of the user's own shows its title's picture.
    std::optional<fs::path> found = ExistingDataFile(own);
    if (!found && cell.entry) found = ExistingDataFile(fs::path("thumbnails") / (cell.entry->title + ".png"));
    const bool grey = cell.entry && !cell.entry->error.empty();
    // A game no module knows shows its snapshot's own screen.
    if (!found && cell.entry && cell.entry->learned) {
      if (std::optional<fs::path> file = ExistingDataFile(snapshot)) {
        thumbnail.texture = MakeTexture(SnapshotScreen(*file), grey);
        if (thumbnail.texture != 0) return;
      }
    }
    picture = found.value_or(FindDataFile("thumbnails/missing.png"));
  } else if (cell.kind == BrowserCell::kFolder) {
    picture = ExistingDataFile(fs::path("thumbnails") / cell.path / "folder.png")
                  .value_or(FindDataFile("thumbnails/folder.png"));
  } else {
    picture = FindDataFile("thumbnails/parent.png");
  }
  thumbnail.texture = MakeTexture(picture, cell.entry && !cell.entry->error.empty());
}

// Text centred in a rectangle, line by line, wrapped at word boundaries (or inside a word too long
// for a line) to the rectangle's width; what still does not fit is clipped.
void DrawCentredWrapped(ImDrawList* draw, ImFont* font, float size, ImVec2 min, ImVec2 max, ImU32 colour,
                        const std::string& text) {
  const float width = max.x - min.x;
  std::vector<std::pair<const char*, const char*>> lines;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end;) {
    const char* line_end = std::find(at, end, '\n');
    while (at < line_end) {
      const char* wrap = font->CalcWordWrapPosition(size, at, line_end, width);
      if (wrap == at) wrap = at + 1;  // always make progress
      const char* shown = wrap;
      while (shown > at && (shown[-1] == ' ' || shown[-1] == '\t')) --shown;
      lines.emplace_back(at, shown);
      at = wrap;
      while (at < line_end && (*at == ' ' || *at == '\t')) ++at;
    }
    at = line_end + 1;
  }
  const float height = size * static_cast<float>(lines.size());
  float y = min.y + (max.y - min.y - height) * 0.5f;
  draw->PushClipRect(min, max, true);
  for (const auto& [from, to] : lines) {
    const float extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, from, to).x;
    draw->AddText(font, size, ImVec2(std::floor(min.x + (width - extent) * 0.5f), std::floor(y)), colour, from, to);
    y += size;
  }
  draw->PopClipRect();
}

constexpr const char* kQuitPopup = "Quit Mosaica?";

// The quit question, once it is open; true when the user confirmed. Escape closes it, except in
// the frame it opened, whose Escape asked the question.
bool AskToQuit(BrowserState& state, float ui_scale) {
  const float s = std::max(0.01f, ui_scale);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f * s, 14.0f * s));
  const bool open =
      ImGui::BeginPopupModal(kQuitPopup, nullptr,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  if (!open) return false;
  const bool appearing = ImGui::IsWindowAppearing();
  bool quit = false, cancel = false;
  if (ImGui::Button("Quit", ImVec2(120.0f * s, 0.0f))) quit = true;
  if (appearing) ImGui::SetItemDefaultFocus();
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120.0f * s, 0.0f))) cancel = true;
  if (!appearing && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) cancel = true;
  if (quit || cancel) ImGui::CloseCurrentPopup();
  // Back in the grid, the keyboard focus returns to the selected cell.
  if (cancel && !quit) state.focus_request = true;
  ImGui::EndPopup();
  return quit;
}

ImFont* FontOrDefault(int index) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  return index < atlas->Fonts.Size ? atlas->Fonts[index] : atlas->Fonts[0];
}

// The reason a dropped file started nothing, in a modal window closed by OK, Enter or Escape.
void ShowDropMessage(BrowserState& state) {
  if (state.drop_message.empty()) return;
  constexpr const char* kTitle = "Cannot start this file";
  if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    ImGui::TextUnformatted(state.drop_message.c_str());
    if (ImGui::Button("OK") || ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
        ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
      state.drop_message.clear();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

}  // namespace

void AddProgramFonts(ImFontAtlas& atlas) {
  atlas.AddFontDefault();
  const fs::path font = FindDataFile("fonts/Roboto-Medium.ttf");
  if (!fs::exists(font)) throw std::runtime_error("Failed to load font: " + font.string());
  ImFontConfig fill_in;
  fill_in.MergeMode = true;  // into the default font, for the characters it has none of
  if (!atlas.AddFontFromFileTTF(font.string().c_str(), 13.0f, &fill_in) ||
      !atlas.AddFontFromFileTTF(font.string().c_str(), 20.0f)) {
    throw std::runtime_error("Failed to load font: " + font.string());
  }
}

namespace {

// Handing back a tape to load: the machine it needs comes from its game, where the entry makes
// one before loading (a fixed game whose file is the tape); a loose tape's game is not known yet.
BrowserChoice TapeChoice(GameEntry& entry, bool shift_held) {
  BrowserChoice choice{nullptr, shift_held, false, entry.tape, false};
  try {
    if (std::shared_ptr<Game> game = entry.factory()) choice.tape_needs_128k = NeedsSpectrum128(*game);
  } catch (const std::exception&) {
  }
  return choice;
}

}  // namespace

bool DropSnapshot(const fs::path& file) {
  BrowserState& state = State();
  DroppedSnapshot dropped = state.rows ? ClaimDroppedSnapshot(*state.rows, file) : ClaimDroppedSnapshot(file);
  state.dropped_tape.reset();
  state.dropped_game.reset();
  if (dropped.entry && !dropped.entry->tape.empty()) {
    state.dropped_tape = std::move(dropped.entry);
    state.drop_message.clear();
    return true;
  }
  if (dropped.entry) {
    state.dropped_game = dropped.entry->factory();
    state.drop_message.clear();
  } else {
    state.drop_message = dropped.reason;
    std::fprintf(stderr, "mosaica: %s\n", dropped.reason.c_str());  // what the message box says
  }
  return state.dropped_game != nullptr;
}

const std::string& DropMessageForTesting() { return State().drop_message; }

std::optional<BrowserChoice> ShowBrowser(float ui_scale) {
  BrowserState& state = State();
  if (!state.catalogue_built) {
    // Built once per run, so an empty catalogue is not rebuilt (and its folders not listed
    // again) on every frame.
    state.cell_cache.clear();
    state.catalogue = state.rows ? GetGameEntries(*state.rows) : GetGameEntries();
    state.catalogue_built = true;
  }
  if (state.dropped_game) {
    state.chosen_entry = nullptr;  // a file from anywhere: no entry of the catalogue to grey
    return BrowserChoice{std::move(state.dropped_game), false, false, {}, false};
  }
  if (state.dropped_tape) {
    state.chosen_entry = nullptr;
    state.loading_tape = std::move(state.dropped_tape);
    state.dropped_tape.reset();
    return TapeChoice(*state.loading_tape, false);
  }
  // An Escape that closes the message about a dropped file does not also ask to quit.
  const bool message_shown = !state.drop_message.empty();
  ShowDropMessage(state);
  std::vector<BrowserCell>& cells = GetFolderCells(state);
  if (cells.empty()) return std::nullopt;
  const int32_t count = static_cast<int32_t>(cells.size());
  state.selected_index = std::clamp(state.selected_index, 0, count - 1);

  ImFont* small_font = FontOrDefault(0);
  ImFont* font = FontOrDefault(1);
  ImGui::PushFont(font, font->LegacySize);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float font_size = ImGui::GetFontSize();
  // The hint's lines as wide as the window allows; the layout leaves room for as many as it needs.
  auto text_width = [](std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; };
  BrowserLayout layout = ComputeBrowserLayout(cells.size(), ui_scale, viewport->Size, style, font_size);
  const float inner = layout.window_size.x - 2 * style.WindowPadding.x;
  const std::vector<std::string> hint_lines = HintLines(kBrowserHint, inner, text_width);
  if (hint_lines.size() > 1) {
    layout = ComputeBrowserLayout(cells.size(), ui_scale, viewport->Size, style, font_size,
                                  static_cast<int32_t>(hint_lines.size()));
  }

  ImGui::SetNextWindowSize(layout.window_size, ImGuiCond_Always);
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The grid scrolls inside its table; the window itself never needs to.
  ImGui::Begin("Select", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // While the quit question is open it has the keys: nothing below reacts to them.
  const bool asking_to_quit = ImGui::IsPopupOpen(kQuitPopup);

  bool focus_pending = ImGui::IsWindowAppearing() || state.focus_request;
  // While a command moves the focus, the item that still has it this frame must not pull the
  // selection back: the new focus arrives next frame.
  const bool selection_moving = state.focus_request;
  const BrowserCell* chosen = nullptr;
  bool chosen_shift = false;
  bool moved = false;  // a folder was entered: this frame's cells are no longer current
  auto activate = [&](const BrowserCell& cell) {
    if (cell.kind == BrowserCell::kGame) {
      chosen = &cell;
      chosen_shift = ImGui::IsKeyDown(ImGuiKey_LeftShift);
    } else {
      state.current_folder = cell.path;
      state.selected_index = 0;
      state.focus_request = true;
      moved = true;
    }
  };

  bool cell_focused = false;
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  if (ImGui::BeginTable("##games", layout.columns,
                        ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoBordersInBody,
                        ImVec2(-FLT_MIN, layout.table_height))) {
    for (int32_t c = 0; c < layout.columns; ++c) {
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, layout.cell_width);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (int32_t i = 0; i < count; ++i) {
      const BrowserCell& cell = cells[static_cast<size_t>(i)];
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      LoadThumbnail(state, cell);
      const ImVec2 top_left = ImGui::GetCursorScreenPos();

      if (focus_pending && i == state.selected_index) {
        ImGui::SetKeyboardFocusHere();
        focus_pending = false;
        state.focus_request = false;
      }
      if (ImGui::Selectable("##cell", i == state.selected_index,
                            static_cast<ImGuiSelectableFlags>(ImGuiSelectableFlags_AllowDoubleClick) |
                                ImGuiSelectableFlags_SelectOnNav,
                            ImVec2(layout.cell_width, layout.cell_height))) {
        state.selected_index = i;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !moved) activate(cell);
      }
      if (cell.entry && !cell.entry->tooltip.empty() && ImGui::IsItemHovered()) {
        ImGui::PushFont(small_font, small_font->LegacySize);
        ImGui::SetTooltip("%s", cell.entry->tooltip.c_str());
        ImGui::PopFont();
      }
      if (ImGui::IsItemFocused()) {
        cell_focused = true;
        if (!state.focus_request && !selection_moving) state.selected_index = i;
      }
      if (i == state.selected_index) ImGui::SetItemDefaultFocus();

      const ImVec2 thumb_min(top_left.x + layout.pad, top_left.y + layout.pad);
      const ImVec2 thumb_max(thumb_min.x + layout.thumbnail.x, thumb_min.y + layout.thumbnail.y);
      GLuint texture = state.thumbnail_cache[cell.path].texture;
      if (texture != 0) {
        draw->AddImage(static_cast<ImTextureID>(texture), thumb_min, thumb_max);
      } else {
        draw->AddRectFilled(thumb_min, thumb_max, 0xFF281E1E);
        draw->AddRect(thumb_min, thumb_max, 0xFF5A4646, 0.0f, 0, 1.0f);
      }
      // The reason a game cannot start, or that a tape is still to be loaded: inside the picture,
      // a few pixels clear of its edges.
      if (cell.entry && (!cell.entry->error.empty() || !cell.entry->tape.empty())) {
        const float inset = layout.pad * 0.5f;
        DrawCentredWrapped(draw, small_font, small_font->LegacySize, ImVec2(thumb_min.x + inset, thumb_min.y),
                           ImVec2(thumb_max.x - inset, thumb_max.y), white,
                           cell.entry->error.empty() ? std::string(kTapeToLoad) : cell.entry->error);
      }
      const ImVec2 label_min(top_left.x, thumb_max.y);
      const ImVec2 label_max(top_left.x + layout.cell_width, thumb_max.y + layout.label_height);
      draw->PushClipRect(label_min, label_max, true);
      ImVec2 label_extent = ImGui::CalcTextSize(cell.label.c_str());
      draw->AddText(ImVec2(top_left.x + (layout.cell_width - label_extent.x) * 0.5f, thumb_max.y + layout.pad), white,
                    cell.label.c_str());
      draw->PopClipRect();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  // The window leaves frame-high lines under the grid: the hint goes there, each line centred.
  for (const std::string& line : hint_lines) {
    const float width = ImGui::CalcTextSize(line.c_str()).x;
    ImGui::SetCursorPosX(std::max(style.WindowPadding.x, (ImGui::GetWindowWidth() - width) * 0.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", line.c_str());
  }

  if (!asking_to_quit && cell_focused && !moved && !chosen &&
      (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, false))) {
    activate(cells[static_cast<size_t>(state.selected_index)]);
  }

  const ImGuiIO& io = ImGui::GetIO();
  if (!asking_to_quit && !moved && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !io.KeyCtrl &&
      !io.KeyAlt && !io.KeySuper) {
    for (int key = ImGuiKey_A; key <= ImGuiKey_Z; ++key) {
      if (!ImGui::IsKeyPressed(static_cast<ImGuiKey>(key), false)) continue;
      const char letter = static_cast<char>('a' + (key - ImGuiKey_A));
      // The cells after the selected one, wrapping round to end with the selected one itself.
      for (int32_t step = 1; step <= count; ++step) {
        int32_t j = (state.selected_index + step) % count;
        const std::string& label = cells[static_cast<size_t>(j)].label;
        if (!label.empty() && std::tolower(static_cast<unsigned char>(label[0])) == letter) {
          state.selected_index = j;
          state.focus_request = true;
          break;
        }
      }
      break;
    }
  }

  if (!asking_to_quit && ImGui::IsKeyPressed(ImGuiKey_Backspace, false) && !state.current_folder.empty()) {
    state.current_folder = state.current_folder.parent_path();
    state.selected_index = 0;
    state.focus_request = true;
  }

  if (!asking_to_quit && !message_shown && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) ImGui::OpenPopup(kQuitPopup);
  const bool quit = AskToQuit(state, ui_scale);

  ImGui::End();
  ImGui::PopFont();

  if (quit) return BrowserChoice{nullptr, false, true, {}, false};
  if (chosen && chosen->entry && chosen->entry->error.empty()) {
    state.chosen_entry = chosen->entry;
    state.chosen_path = chosen->path;
    state.loading_tape.reset();
    if (!chosen->entry->tape.empty()) {
      // Loaded meanwhile (by another entry of the same tape, say): then it starts as any game.
      std::optional<fs::path> kept;
      try {
        kept = LoadedTapeState(chosen->entry->tape, chosen->entry->tape.filename().string());
      } catch (const std::exception&) {
      }
      if (!kept) return TapeChoice(*chosen->entry, chosen_shift);
      chosen->entry->tape.clear();
    }
    return BrowserChoice{chosen->entry->factory(), chosen_shift, false, {}, false};
  }
  return std::nullopt;
}

std::shared_ptr<Game> GameOfLoadedTape() {
  BrowserState& state = State();
  GameEntry* entry = state.loading_tape ? &*state.loading_tape : state.chosen_entry;
  if (!entry) throw std::logic_error("no tape was chosen");
  std::shared_ptr<Game> game = entry->factory();
  entry->tape.clear();  // its state is kept: from now on it starts as any game
  state.loading_tape.reset();
  return game;
}

void MarkChosenGameFailed(const std::string& error) {
  BrowserState& state = State();
  if (!state.chosen_entry) return;
  state.chosen_entry->error = error;
  // The texture goes the next time the browser draws, when the GL context is surely current.
  auto it = state.thumbnail_cache.find(state.chosen_path);
  if (it != state.thumbnail_cache.end()) it->second.stale = true;
}

void ReleaseBrowserTextures() {
  BrowserState& state = State();
  for (auto& [path, thumbnail] : state.thumbnail_cache) {
    if (thumbnail.texture != 0) glDeleteTextures(1, &thumbnail.texture);
  }
  state.thumbnail_cache.clear();
}

void ResetBrowserForTesting(const CatalogueRows& rows) {
  ReleaseBrowserTextures();
  BrowserState& state = State();
  state = BrowserState{};
  state.rows = rows;
}

BrowserPosition BrowserPositionForTesting() {
  const BrowserState& state = State();
  return {state.current_folder, state.selected_index};
}

const std::vector<GameEntry>& BrowserCatalogueForTesting() { return State().catalogue; }
