// The machines running the original Sinclair ROMs (Debian's non-free spectrum-roms, which
// scripts/setup fetches, pinned, into the dependency cache): the 48K ROM boots to its copyright
// message and works out PRINT 2+2 typed keyword by key; the 128K ROM boots to its menu, and its
// 128 BASIC plays PLAY "cdefgab" on the AY at the notes' frequencies and keeps a file in the RAM
// disk of the pages behind port 0x7FFD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/sound.h"
#include "machine/spectrum_128.h"
#include "machine/spectrum_48.h"
#include "mapview/tile_view.h"
#include "support/screen_text.h"
#include "support/snapshot_builder.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> SinclairRom(const char* name) {
  std::ifstream in(fs::path(MOSAICA_SPECTRUM_ROMS) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#define REQUIRE_ROM(rom, bytes)                                                                                \
  if ((rom).size() != (bytes)) {                                                                               \
    GTEST_SKIP() << MOSAICA_SPECTRUM_ROMS << " has no Sinclair ROM; scripts/setup fetches it (spectrum-roms)"; \
  }

template <class Machine>
class RomGame : public Machine {
 public:
  RomGame() : Machine("Test", "Test.sna") {}
  void Load() override { this->LoadSnapshot(this->snapshot_name); }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }
  std::vector<MapRoom> GetMap() override { return {{0, 0, 0, 256, 192, 0, 0}}; }

  // From reset (PC 0), one room on screen and focused.
  void Boot() {
    this->Start(false);
    this->view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
    this->view->pixel_width = 1024;
    this->view->pixel_height = 1024;
    this->AttachView();
    this->BuildTiles(GetMap());
    this->active_room = 0;
  }
  Tile& Room() { return this->tiles.front(); }
  std::vector<int16_t> sound;  // left channel of every frame pumped
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      this->RunFrame();
      // Only the 128K test listens; without an output installed the pump would pace at 50 Hz.
      if (this->HasAY()) PumpSound(this->ClockHz() / 50, true, true);
    }
  }
  // Keys held for four frames, then released for four, as fingers do.
  void Press(std::vector<int32_t> keys) {
    this->pressed_keys = std::move(keys);
    Frames(4);
    this->pressed_keys.clear();
    Frames(4);
  }
  void Type(const std::string& text);
};

constexpr int32_t kSymbolShift = 224, kEnter = 40, kSpace = 44;

int32_t LetterKey(char c) { return 4 + (c - 'a'); }  // SDL scancodes A..Z

template <class Machine>
void RomGame<Machine>::Type(const std::string& text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') {
      Press({LetterKey(c)});
    } else if (c >= '1' && c <= '9') {
      Press({30 + (c - '1')});
    } else if (c == '0') {
      Press({39});
    } else if (c == ' ') {
      Press({kSpace});
    } else if (c == '"') {
      Press({kSymbolShift, LetterKey('p')});
    } else if (c == '!') {
      Press({kSymbolShift, 30});
    } else if (c == '+') {
      Press({kSymbolShift, LetterKey('k')});
    } else if (c == ',') {
      Press({kSymbolShift, LetterKey('n')});
    } else if (c == ':') {
      Press({kSymbolShift, LetterKey('z')});
    } else if (c == '*') {
      Press({kSymbolShift, LetterKey('b')});
    } else if (c == '=') {
      Press({kSymbolShift, LetterKey('l')});
    } else if (c == '\n') {
      Press({kEnter});
    } else {
      ADD_FAILURE() << "no key for " << c;
    }
  }
}

void Capture(void* context, const void* data, int32_t bytes) {
  auto* out = static_cast<std::vector<int16_t>*>(context);
  const auto* values = static_cast<const int16_t*>(data);
  for (int32_t i = 0; i < bytes / 4; ++i) out->push_back(values[2 * i]);
}

// A mono 16-bit WAV at 48 kHz, for a person to listen to.
void WriteWav(const fs::path& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto word = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out << "RIFF";
  word(36 + data, 4);
  out << "WAVEfmt ";
  word(16, 4);
  word(1, 2);
  word(1, 2);
  word(48000, 4);
  word(96000, 4);
  word(2, 2);
  word(16, 2);
  out << "data";
  word(data, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data));
}

// The screen's 24 text rows, read with the character set of the Sinclair ROM (ROM 1 on a 128K).
std::vector<std::string> Screen(const Tile& tile, const std::vector<uint8_t>& basic_rom) {
  std::vector<uint8_t> memory(tile.memory.begin(), tile.memory.begin() + 0x10000);
  std::copy(basic_rom.begin() + 0x3D00, basic_rom.begin() + 0x4000, memory.begin() + 0x3D00);
  std::vector<std::string> rows;
  for (int row = 0; row < 24; ++row) {
    std::string text = ScreenText(memory, row, 0x3D00, 96);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

bool Shows(const std::vector<std::string>& rows, const std::string& text) {
  return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  return all;
}

TEST(SinclairRoms, The48KRomBootsAndWorksOutPrint2Plus2) {
  const std::vector<uint8_t> rom = SinclairRom("48.rom");
  REQUIRE_ROM(rom, 0x4000u);
  DataFile rom_file("48.rom", rom);
  SnapshotBuilder reset;
  reset.pc = 0x0000;
  DataFile sna("games/Test.sna", reset.Build48K());
  RomGame<Spectrum48> game;
  game.Boot();
  for (int f = 0; f < 400 && !Shows(Screen(game.Room(), rom), "1982 Sinclair Research Ltd"); ++f) game.Frames(1);
  ASSERT_TRUE(Shows(Screen(game.Room(), rom), "\x7f 1982 Sinclair Research Ltd")) << Joined(Screen(game.Room(), rom));

  // In K mode the P key is the whole keyword PRINT; + is SYMBOL SHIFT with K.
  game.Press({LetterKey('p')});
  game.Type("2+2\n");
  game.Frames(20);
  const std::vector<std::string> rows = Screen(game.Room(), rom);
  EXPECT_EQ(rows.front(), "4") << Joined(rows);
  EXPECT_EQ(rows.back(), "0 OK, 0:1") << Joined(rows);
}

// The frequencies of the tones in a 48 kHz recording, one per stretch of at least 0.1 s in which
// the wave's period stays put, in order.
std::vector<double> ToneFrequencies(const std::vector<int16_t>& sound) {
  std::vector<double> rises;  // sample indices at which the wave rises through its middle
  constexpr size_t kWindow = 480;
  bool high = false;
  for (size_t i = kWindow; i + kWindow < sound.size(); ++i) {
    const auto [lo, hi] = std::minmax_element(sound.begin() + static_cast<std::ptrdiff_t>(i - kWindow),
                                              sound.begin() + static_cast<std::ptrdiff_t>(i + kWindow));
    const double middle = (*lo + *hi) / 2.0, band = (*hi - *lo) / 4.0;
    if (band < 200) {
      high = false;
      continue;  // silence
    }
    if (!high && sound[i] > middle + band) {
      high = true;
      rises.push_back(static_cast<double>(i));
    } else if (high && sound[i] < middle - band) {
      high = false;
    }
  }
  std::vector<double> tones;
  size_t start = 0;
  for (size_t i = 1; i <= rises.size(); ++i) {
    const bool ends =
        i == rises.size() ||
        (i >= start + 2 && std::fabs((rises[i] - rises[i - 1]) - (rises[start + 1] - rises[start])) > 3.0);
    if (!ends) continue;
    const double span = rises[i - 1] - rises[start];
    if (span > 4800) tones.push_back(48000.0 * static_cast<double>(i - 1 - start) / span);
    start = i;
  }
  return tones;
}

TEST(SinclairRoms, The128KRomPlaysNotesAndKeepsARamDiskFile) {
  const std::vector<uint8_t> rom = SinclairRom("128.rom");
  REQUIRE_ROM(rom, 0x8000u);
  const std::vector<uint8_t> basic(rom.begin() + 0x4000, rom.end());
  DataFile rom_file("128.rom", rom);
  SnapshotBuilder reset;
  reset.pc = 0x0000;
  DataFile sna("games/Test.sna", reset.Build128K());
  RomGame<Spectrum128> game;
  InitSound();
  SetSoundOutput({&game.sound, Capture});
  game.Boot();
  SetSoundClock(game.ClockHz());
  for (int f = 0; f < 400 && !Shows(Screen(game.Room(), basic), "48 BASIC"); ++f) game.Frames(1);
  game.Frames(10);
  const std::vector<std::string> menu = Screen(game.Room(), basic);
  for (const char* entry : {"Tape Loader", "128 BASIC", "Calculator", "48 BASIC", "1986 Sinclair Research Ltd"}) {
    EXPECT_TRUE(Shows(menu, entry)) << entry << " in\n" << Joined(menu);
  }

  game.Press({225, 35});  // CAPS SHIFT + 6, cursor down: from Tape Loader to 128 BASIC
  game.Press({kEnter});
  game.Frames(50);
  game.Type("play \"cdefgab\"");
  game.sound.clear();  // the keys' clicks
  game.Type("\n");
  game.Frames(250);
  WriteWav(test_env::OutputFolder() / "play_cdefgab_128k.wav", game.sound);

  // The notes of the middle octave, equal tempered from A = 440 Hz.
  const std::vector<double> notes = {261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88};
  const std::vector<double> tones = ToneFrequencies(game.sound);
  ASSERT_EQ(tones.size(), notes.size()) << ::testing::PrintToString(tones);
  for (size_t n = 0; n < notes.size(); ++n) EXPECT_NEAR(tones[n], notes[n], notes[n] * 0.01) << "note " << n;

  // The RAM disk lives in the pages that only port 0x7FFD reaches: SAVE! puts ten bytes there and
  // LOAD! brings them back after BASIC has cleared them.
  // Each command after the first: a key to put the report away first, as a user does.
  auto command = [&](const std::string& line) {
    game.Press({kEnter});
    game.Frames(10);
    game.Type(line + "\n");
    game.Frames(20);
  };
  command("for i=0 to 9: poke 30000+i,i*7: next i");
  command("save !\"d\" code 30000,10");
  command("for i=0 to 9: poke 30000+i,0: next i");
  game.Frames(10);
  ASSERT_EQ(game.Room().memory[30009], 0);
  command("load !\"d\" code 30000");
  command("print peek 30009+1000");
  game.Frames(20);
  const std::vector<std::string> rows = Screen(game.Room(), basic);
  EXPECT_TRUE(Shows(rows, "1063")) << Joined(rows);
  const std::vector<uint8_t> saved = {0, 7, 14, 21, 28, 35, 42, 49, 56, 63};
  const auto& memory = game.Room().memory;
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), memory.begin() + 30000));
  // Image banks 5 to 9 hold RAM pages 1, 3, 4, 6 and 7.
  EXPECT_NE(std::search(memory.begin() + 5 * 0x4000, memory.end(), saved.begin(), saved.end()), memory.end())
      << "the saved bytes are not in the RAM disk pages";
  SetSoundOutput({});
}

}  // namespace
