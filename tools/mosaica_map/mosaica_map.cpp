// mosaica-map: starts a game from the data folders as the program does, runs it headless for a
// number of frames with a script of held keys, and writes its whole map as a PNG picture, one
// Spectrum pixel per picture pixel, with the same pixel rules as the program's own map picture.
// With --learn it takes a snapshot file instead and learns its map while the script plays.
#include <SDL3/SDL_keyboard.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/replace_file.h"
#include "browser/catalogue.h"
#include "framework/game.h"
#include "framework/layout_file.h"
#include "framework/room_format.h"
#include "learn/learning_game.h"
#include "machine/sound.h"
#include "machine/tape_files.h"
#include "mapview/display_update.h"
#include "mapview/map_picture.h"
#include "mapview/tile_view.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHelp =
    "Usage: mosaica-map [options] <game title> <picture.png>\n"
    "       mosaica-map --learn [options] <snapshot or tape file> <picture.png>\n"
    "\n"
    "Starts the game as Mosaica does (snapshots, ROMs and layouts from its data folders), runs\n"
    "it without a window for a number of Spectrum frames, holding keys as the script says, and\n"
    "writes the whole map as it is then: every room at its map position, one Spectrum pixel per\n"
    "picture pixel, empty cells black. The picture's folder must exist.\n"
    "\n"
    "With --learn, the snapshot (or tape) file is played as a game no module knows: its map is\n"
    "learned while the script runs (rooms told apart as the picture changes wholesale, linked by\n"
    "the side the player left by), and the learned map is written as the picture and, beside it\n"
    "with the same name and .txt, as a layout file in the learned numbering. One line per\n"
    "learned room: its number, its grid cell (column,row) and the frame it was first entered.\n"
    "A tape is loaded first, as Mosaica loads it (those frames are not counted). Nothing is\n"
    "written to the per-user folder, and nothing but the ROMs is read from it.\n"
    "\n"
    "Options:\n"
    "  --learn                 learn the map of the snapshot or tape file (see above)\n"
    "  --frames N              Spectrum frames to run (default 300)\n"
    "  --key FRAME:KEY[:HOLD]  hold KEY from frame FRAME for HOLD frames (default 5); KEY is an\n"
    "                          SDL key name such as Space, Return, Q or \"Left Shift\". Repeatable.\n"
    "  --help                  this text\n"
    "\n"
    "Example, the shipped game's map after its title screen:\n"
    "  mosaica-map --key 50:Space --frames 300 \"Crystal Caverns\" map.png\n"
    "\n"
    "Exit status 0 when the picture (and with --learn the layout) is written, 1 otherwise (the\n"
    "reason on standard error).\n";

struct KeyHold {
  int32_t first_frame = 0;
  int32_t frames = 5;
  int32_t scancode = 0;
};

struct Options {
  bool learn = false;
  int32_t frames = 300;
  std::vector<KeyHold> keys;
  std::string title;
  std::string output;
};

std::optional<int32_t> Number(std::string_view text) {
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// FRAME:KEY[:HOLD]; the key name may itself hold no colon.
std::optional<KeyHold> ParseKey(const std::string& text) {
  const size_t first = text.find(':');
  if (first == std::string::npos) return std::nullopt;
  const size_t second = text.find(':', first + 1);
  KeyHold hold;
  std::optional<int32_t> frame = Number(std::string_view(text).substr(0, first));
  const std::string name = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (!frame) return std::nullopt;
  hold.first_frame = *frame;
  if (second != std::string::npos) {
    std::optional<int32_t> frames = Number(std::string_view(text).substr(second + 1));
    if (!frames) return std::nullopt;
    hold.frames = *frames;
  }
  const SDL_Scancode scancode = SDL_GetScancodeFromName(name.c_str());
  if (scancode == SDL_SCANCODE_UNKNOWN) return std::nullopt;
  hold.scancode = static_cast<int32_t>(scancode);
  return hold;
}

// Options, or the text of what is wrong with them; "help" when help was asked for.
std::variant<Options, std::string> ParseArguments(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return std::string("help");
    if (arg == "--learn") {
      options.learn = true;
      continue;
    }
    if (arg == "--frames" || arg == "--key") {
      if (i + 1 >= argc) return arg + " needs a value";
      const std::string value = argv[++i];
      if (arg == "--frames") {
        std::optional<int32_t> frames = Number(value);
        if (!frames) return "not a number of frames: " + value;
        options.frames = *frames;
      } else {
        std::optional<KeyHold> hold = ParseKey(value);
        if (!hold) return "not a key hold (FRAME:KEY[:HOLD]): " + value;
        options.keys.push_back(*hold);
      }
    } else if (arg.starts_with("--")) {
      return "unknown option: " + arg;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    return std::string(options.learn ? "expected a snapshot file and a picture file name"
                                     : "expected a game title and a picture file name");
  }
  options.title = positional[0];
  options.output = positional[1];
  return options;
}

// The game of a title, as the browser offers it; null (the reason told) when there is none.
std::shared_ptr<Game> TitleGame(const Options& options) {
  std::vector<GameEntry> entries = GetGameEntries();
  auto entry =
      std::find_if(entries.begin(), entries.end(), [&](const GameEntry& e) { return e.title == options.title; });
  if (entry == entries.end()) {
    std::fprintf(stderr, "mosaica-map: unknown game \"%s\"; the games are:\n", options.title.c_str());
    for (const GameEntry& e : entries) std::fprintf(stderr, "  %s\n", e.title.c_str());
    return nullptr;
  }
  // The same text the browser shows under a game it cannot start.
  if (!entry->error.empty()) {
    std::fprintf(stderr, "mosaica-map: %s\n", entry->error.c_str());
    return nullptr;
  }
  // A tape not loaded yet is loaded first, as the program does when it is chosen; its frames are
  // not among those asked for.
  if (!entry->tape.empty()) {
    bool needs_128k = false;
    try {
      needs_128k = NeedsSpectrum128(*entry->factory());
    } catch (const std::exception&) {
      // a loose tape: its game is known once it is loaded
    }
    const SnapshotMachine machine = needs_128k ? SnapshotMachine::k128K : SnapshotMachine::k48K;
    LoadTapeNow(entry->tape, entry->tape.filename().string(), needs_128k, ModuleCodeInPlace(machine));
  }
  return entry->factory();
}

// The learned rooms, one line each, and the layout beside the picture.
void WriteLearned(LearningGame& game, const std::string& picture) {
  const Layout layout = game.GetLayout().value_or(Layout{});
  const fs::path text = fs::path(picture).replace_extension(".txt");
  const std::string content = LayoutFileText(layout);
  ReplaceFile(text, [&](std::FILE* file) {
    if (std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
      throw std::runtime_error("cannot write " + text.string());
    }
  });
  for (size_t row = 0; row < layout.size(); ++row) {
    for (size_t column = 0; column < layout[row].size(); ++column) {
      if (!layout[row][column]) continue;
      const int32_t room = *layout[row][column];
      if (!game.Learned(room)) continue;
      std::printf("room %s: cell %zu,%zu, first entered at frame %u\n", RoomHex(room).c_str(), column, row,
                  game.FirstFrame(room));
    }
  }
}

// A tape for --learn, loaded now (as the program loads it, on the machine it says) into a
// snapshot in a temporary folder of its own, removed again at the end: --learn leaves the
// per-user folder alone, so the tape's state is neither taken from its cache nor kept there.
struct TapeForLearning {
  fs::path folder;
  fs::path state;
  TapeForLearning(const fs::path& tape, const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / "mosaica-map-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      throw std::runtime_error("cannot make a temporary folder in " + fs::temp_directory_path().string());
    }
    folder = pattern;
    state = folder / (tape.stem().string() + ".szx");
    TapeLoad load = StartTapeLoad(tape, name, false);
    RunTapeLoad(load, ModuleCodeInPlace(load.loader->Machine()));
    WriteLoadedTape(load, state);
  }
  ~TapeForLearning() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  TapeForLearning(const TapeForLearning&) = delete;
  TapeForLearning& operator=(const TapeForLearning&) = delete;
};

int Run(const Options& options) {
  std::optional<TapeForLearning> loaded_tape;
  std::shared_ptr<Game> game;
  if (options.learn) {
    const fs::path file = fs::absolute(options.title).lexically_normal();
    // A tape is loaded first, as the program loads it (those frames not counted), and its map is
    // learned from the state it left.
    const std::string name = file.filename().string();
    std::string snapshot = file.string();
    if (TapeFormatOf(name)) snapshot = (loaded_tape.emplace(file, name)).state.string();
    game = std::make_shared<LearningGame>(file.stem().string(), snapshot, false);
  } else {
    game = TitleGame(options);
    if (!game) return 1;
  }

  // The program's start of a game, with a view that has no window.
  InitSound();
  auto view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  game->view = view;
  view->game = game.get();
  game->AttachView();
  game->Start(false);
  SetSoundClock(game->ClockHz());
  view->SizeDataBuffers();

  for (int32_t frame = 0; frame < options.frames; ++frame) {
    std::vector<int32_t> held;
    for (const KeyHold& key : options.keys) {
      if (frame >= key.first_frame && frame < key.first_frame + key.frames) held.push_back(key.scancode);
    }
    game->pressed_keys = held;
    game->RunFrame();
    PumpSound(game->ClockHz() / 50, false, game->HasAY());  // as when fast-forwarding: no sound
    UpdateDisplay(*game, *view);  // the program's own display step; nothing goes up without GL
  }

  const MapPicture picture = CaptureMapPicture(*view, game->tiles);
  WriteMapPicture(picture, options.output);
  if (options.learn) WriteLearned(static_cast<LearningGame&>(*game), options.output);
  std::printf("%s: %d rooms, %d x %d pixels\n", options.output.c_str(), static_cast<int>(picture.rooms.size()),
              picture.bounds.width, picture.bounds.height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::variant<Options, std::string> parsed = ParseArguments(argc, argv);
  if (const std::string* message = std::get_if<std::string>(&parsed)) {
    if (*message == "help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    std::fprintf(stderr, "mosaica-map: %s\nTry mosaica-map --help.\n", message->c_str());
    return 1;
  }
  try {
    return Run(std::get<Options>(parsed));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mosaica-map: %s\n", e.what());
    return 1;
  }
}
