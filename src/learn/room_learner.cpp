// RoomLearner: the room-change, room-identity and exit rules over observed frames, and the
// learner's own file.
#include "learn/room_learner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/screen.h"

namespace {

constexpr int kRamWords = (0x10000 - 0x5B00 + 63) / 64;
constexpr size_t kRoomMemoryBytes = 0xC000;  // 0x4000 to 0xFFFF

uint8_t At(std::span<const uint8_t> memory, size_t address) { return address < memory.size() ? memory[address] : 0; }

// What a character cell looks like, as one number: the same for cells that show the same
// pixels in the same colours (so ink under an empty bitmap, BRIGHT on black or a full bitmap's
// paper do not count).
using DisplayFile = std::array<uint8_t, kScreenBytes>;

// The display file of an address space: in place, or copied into `padded` with zeros where the
// span ends early.
const uint8_t* DisplayFileOf(std::span<const uint8_t> memory, DisplayFile& padded) {
  if (memory.size() >= kScreenAddress + kScreenBytes) return memory.data() + kScreenAddress;
  for (size_t i = 0; i < kScreenBytes; ++i) padded[i] = At(memory, kScreenAddress + i);
  return padded.data();
}

// A cell's pixels and colours as they show: a full bitmap is its ink as paper, an empty one (or
// ink as paper) shows no pixels, BRIGHT on black is black, FLASH without pixels does nothing.
struct ShownCell {
  uint64_t bitmap = 0;
  uint64_t colours = 0;
};
// `screen`: a display file's kScreenBytes bytes.
ShownCell Shown(const uint8_t* screen, int cell) {
  const uint32_t column = static_cast<uint32_t>(cell % kScreenColumns);
  const uint32_t row = static_cast<uint32_t>(cell / kScreenColumns);
  uint64_t bitmap = 0;
  // A cell's eight pixel lines are 256 bytes apart.
  const uint32_t top = BitmapOffset(column * 8, row * 8);
  for (uint32_t line = 0; line < 8; ++line) bitmap = (bitmap << 8) | screen[top + line * 256];
  const uint8_t attribute = screen[CellAttributeOffset(column, row)];
  uint8_t ink = InkColour(attribute), paper = PaperColour(attribute);
  uint8_t bright = (attribute >> 6) & 1;
  const uint8_t flash = attribute >> 7;
  if (bitmap == ~uint64_t{0}) {
    bitmap = 0;
    paper = ink;
  }
  if (bitmap == 0 || ink == paper) {
    bitmap = 0;
    ink = paper;
  }
  if (ink == 0 && paper == 0) bright = 0;
  return {bitmap, uint64_t{ink} | uint64_t{paper} << 3 | uint64_t{bright} << 6 | uint64_t{flash && ink != paper} << 7};
}

uint64_t CellLook(const uint8_t* screen, int cell) {
  const auto [bitmap, colours] = Shown(screen, cell);
  // A mix of the two so that different cells almost never share a number.
  uint64_t h = bitmap * 0x9E3779B97F4A7C15ull ^ (colours + 1) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  return h;
}

// Calls f(cell) for every cell in the set, in order. Most frames change few cells: with the
// standard library's word-wise search where it has one, that costs a few words, not 768 tests.
template <size_t N, class F>
void ForEachCell(const std::bitset<N>& cells, F f) {
#if defined(__GLIBCXX__)
  for (size_t c = cells._Find_first(); c < N; c = cells._Find_next(c)) f(static_cast<int>(c));
#else
  for (size_t c = 0; c < N; ++c) {
    if (cells[c]) f(static_cast<int>(c));
  }
#endif
}
// Sets bits `from` to `to` - 1.
void SetRange(std::vector<uint64_t>& set, size_t from, size_t to) {
  for (size_t w = from / 64; w * 64 < to; ++w) {
    const size_t low = std::max(from, w * 64) - w * 64, high = std::min(to, w * 64 + 64) - w * 64;
    set[w] |= (high == 64 ? ~uint64_t{0} : (uint64_t{1} << high) - 1) & ~((uint64_t{1} << low) - 1);
  }
}

// One bit for each of the eight bytes of a word that is not zero (bit k for the byte at offset k).
uint32_t NonZeroBytes(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t high = (((word & kLow7) + kLow7) | word) & ~kLow7;  // each byte's top bit
  return static_cast<uint32_t>(((high >> 7) * 0x0102040810204080ull) >> 56);
}
uint64_t Word(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}
// Which of the 32 bytes from `a` and from `b` differ (bit k for byte k).
inline uint32_t Different32(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  // Sixteen bytes a compare, their results gathered a bit a byte.
  const auto same16 = [](const uint8_t* x, const uint8_t* y) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)))));
  };
  return ~(same16(a, b) | same16(a + 16, b + 16) << 16);
#else
  uint32_t different = 0;
  for (uint32_t k = 0; k < 4; ++k) different |= NonZeroBytes(Word(a + 8 * k) ^ Word(b + 8 * k)) << (8 * k);
  return different;
#endif
}
// Which of 64 bytes differ between `a` and `b` (bit k for byte k).
uint64_t DifferentBytes(const uint8_t* a, const uint8_t* b) {
  return uint64_t{Different32(a, b)} | uint64_t{Different32(a + 32, b + 32)} << 32;
}
// Which of the 32 bytes from `at` differ between `now` and `before` (bit k for byte at + k);
// `before` takes `now`'s bytes.
inline uint32_t UpdateChangedBytes(const uint8_t* now, uint8_t* before, size_t at) {
  const uint32_t changed = Different32(now + at, before + at);
  if (changed != 0) std::memcpy(before + at, now + at, 32);
  return changed;
}

// The character row of a 32-byte line of the display file: a pixel line of a row of the bitmap,
// then the rows of attributes.
constexpr uint32_t LineRow(uint32_t line) {
  return line < kScreenHeight ? (line >> 6) * 8 + (line & 7) : line - kScreenHeight;
}
constexpr uint32_t kScreenLines = kScreenBytes / 32;

// Cells as each character row's columns, a bit a column.
using RowColumns = std::array<uint32_t, kScreenRows>;
template <class F>
void ForEachCell(const RowColumns& rows, F f) {
  for (uint32_t row = 0; row < kScreenRows; ++row) {
    for (uint32_t columns = rows[row]; columns != 0; columns &= columns - 1) {
      f(static_cast<int>(row * kScreenColumns + static_cast<uint32_t>(std::countr_zero(columns))));
    }
  }
}

constexpr ExitSide Opposite(ExitSide side) {
  switch (side) {
    case ExitSide::kLeft:
      return ExitSide::kRight;
    case ExitSide::kRight:
      return ExitSide::kLeft;
    case ExitSide::kUp:
      return ExitSide::kDown;
    case ExitSide::kDown:
      break;
  }
  return ExitSide::kUp;
}

}  // namespace

RoomLearner::RoomLearner() : ram_(kRamBytes, 0), unstable_(kRamWords, 0), shared_(kRamWords, 0) { RebuildKey(); }

RoomLearner::CellSet RoomLearner::Ticking() const {
  CellSet ticking;
  if (shown_frames_ < 24) return ticking;
  // A byte a cell first (a loop the compiler makes wide), then 64 cells a step.
  std::array<uint8_t, kCells> flags;
  for (int c = 0; c < kCells; ++c) flags[c] = cell_changes_[c] * 12 >= shown_frames_;
  for (size_t c = 0; c < kCells; c += 64) {
    uint64_t word = 0;
    for (size_t k = 0; k < 64; k += 8) word |= uint64_t{NonZeroBytes(Word(&flags[c + k]))} << k;
    if (word != 0) ticking |= CellSet(word) << c;
  }
  return ticking;
}

size_t RoomLearner::RoomBytes(int room) const {
  const Room* learned = Find(room);
  return learned ? sizeof(Room) + learned->memory.capacity() : 0;
}

LearnEvent RoomLearner::Observe(std::span<const uint8_t> memory, const std::array<uint8_t, 8>& key_rows,
                                uint8_t kempston, uint32_t frame, std::optional<uint16_t> stack_pointer) {
  if (memory.size() < 0x10000) {
    // A span that ends early reads as zeros beyond its end.
    std::vector<uint8_t> whole(0x10000, 0);
    std::copy(memory.begin(), memory.end(), whole.begin());
    return Observe(whole, key_rows, kempston, frame, stack_pointer);
  }
  frame_ = frame;
  // The screen, word by word against the last frame's: only cells whose bytes changed are looked
  // at again. Each character row's changed columns, one bit a column.
  const uint8_t* display = memory.data() + kScreenAddress;
  RowColumns touched{};
  if (frames_ == 0) {
    touched.fill(~uint32_t{0});
    std::memcpy(screen_.data(), display, kScreenBytes);
  } else {
    for (uint32_t line = 0; line < kScreenLines; ++line) {
      if (const uint32_t changed = UpdateChangedBytes(display, screen_.data(), line * 32)) touched[LineRow(line)] |= changed;
    }
  }
  FrameTrace& trace = trace_[frames_ % kTrace];
  trace.changed.reset();
  // The picture's difference from the room shown is kept up to date with the cells.
  const bool differs_current = current_ >= 0 && rooms_[static_cast<size_t>(current_)].learned.number == differs_room_;
  if (!differs_current) differs_room_ = -1;
  const std::array<uint64_t, kCells>* room_cells = differs_current ? &rooms_[static_cast<size_t>(current_)].cells : nullptr;
  size_t changed_count = 0;
  ForEachCell(touched, [&](int c) {
    const uint64_t look = CellLook(screen_.data(), c);
    const bool changed = frames_ > 0 && look != cells_[c];
    trace.changed[c] = changed;
    changed_count += changed;
    cells_[c] = look;
    if (room_cells) differs_[c] = look != (*room_cells)[c];
  });
  const std::array<uint64_t, kCells>& cells = cells_;
  trace.inputs = 0;
  for (int r = 0; r < 8; ++r) trace.inputs |= uint64_t{static_cast<uint8_t>(~key_rows[r]) & 0x1Fu} << (5 * r);
  trace.inputs |= uint64_t{kempston & 0x1Fu} << 40;
  trace.index = frames_;

  // Memory above the screen: which bytes changed since the last frame. Only bytes that may yet
  // join the memory key are looked at: an unstable or shared byte never does.
  std::vector<RamChange>& ram_changes = ram_changes_[frames_ % (kDelay + 1)];
  ram_changes.clear();
  const uint8_t* ram = memory.data() + kRamStart;
  for (const uint32_t group : watched_) {
    const size_t from = size_t{group} * 64;
    if (std::memcmp(ram + from, &ram_[from], 64 * kWatchWords) == 0) continue;
    for (uint32_t w = group; w < group + kWatchWords; ++w) {
      const uint64_t known = unstable_[w] | shared_[w];
      const size_t at = size_t{w} * 64;
      const uint64_t bytes = (uint64_t{UpdateChangedBytes(ram, ram_.data(), at)} |
                              uint64_t{UpdateChangedBytes(ram, ram_.data(), at + 32)} << 32) &
                             ~known;
      if (bytes != 0) ram_changes.push_back({w, bytes});
    }
  }
  // What the last calls left below the stack tells no rooms apart.
  if (stack_pointer) {
    const int top = *stack_pointer == 0 ? 0x10000 : *stack_pointer;
    const int low = std::max(kRamStart, top - kStackScratch);
    if (low < top) SetRange(unstable_, static_cast<size_t>(low - kRamStart), static_cast<size_t>(top - kRamStart));
  }
  ++frames_;

  whole_changes_ = changed_count * 2 >= kCells ? whole_changes_ + 1 : 0;
  if (whole_changes_ >= kRedrawFrames) cannot_learn_ = true;

  // Which cells tick, worked out afresh every few frames (it changes slowly).
  if (frames_ % 8 == 0) ticking_ = Ticking();
  const CellSet& ticking = ticking_;
  if (current_ >= 0) {
    Room& room = rooms_[static_cast<size_t>(current_)];
    // Changes of a few frames ago belong to the room (those of the last few may be the start of
    // the next one's drawing).
    const uint32_t delayed = frames_ - 1 - kDelay;
    if (frames_ > kDelay + 1 && delayed > stay_start_) {
      const FrameTrace& old = trace_[delayed % kTrace];
      room.moving |= old.changed;
      ++shown_frames_;
      ForEachCell(old.changed, [&](int c) { ++cell_changes_[c]; });
      for (const RamChange& change : ram_changes_[delayed % (kDelay + 1)]) unstable_[change.word] |= change.bytes;
      if (delayed % 50 == 0) RebuildKey();
    }
    // How busy a settled screen of this game gets: what changes over a settling window (a few
    // frames ago, for the same reason).
    if (frames_ - stay_start_ > kSettleFrames + kDelay + 1) {
      CellSet recent;
      for (int back = kDelay; back < kDelay + kSettleFrames; ++back)
        recent |= trace_[(frames_ - 1 - back) % kTrace].changed;
      busy_ = std::min(kMaxNoiseCells, std::max(busy_, static_cast<int>((recent & ~ticking).count())));
    }
    if (differs_room_ != room.learned.number) {
      differs_room_ = room.learned.number;
      for (int c = 0; c < kCells; ++c) differs_[c] = cells[c] != room.cells[c];
    }
    // As PictureDistance(room, cells, ticking), from the cells that changed.
    const int distance = static_cast<int>((differs_ & ~(room.moving | ticking)).count());
    if (distance > Tolerance(room)) {
      // Leaving: what moved in the room's last frames, all of it and in those with controls held,
      // and which controls were held then and at the very end.
      left_moving_.reset();
      left_moving_keyed_.reset();
      left_inputs_ = 0;
      left_last_inputs_ = 0;
      uint64_t held_since_settled = 0;
      for (uint32_t back = 1; back <= kDelay + 8 && back < frames_; ++back) {
        const FrameTrace& old = trace_[(frames_ - 1 - back) % kTrace];
        if (old.index <= stay_start_) continue;
        held_since_settled |= old.inputs;
        if (back <= 3) left_last_inputs_ |= old.inputs;
        if (back <= kDelay) continue;
        left_moving_ |= old.changed & ~ticking;
        if (old.inputs == 0) continue;
        left_moving_keyed_ |= old.changed & ~ticking;
        left_inputs_ |= old.inputs;
      }
      // A player who walked in and straight back out has left before anything it did here
      // counts: it is where it came in, under the controls held since.
      if (left_moving_keyed_.none() && held_since_settled != 0 && entered_moving_.any()) {
        left_moving_ = left_moving_keyed_ = entered_moving_;
        left_inputs_ = held_since_settled;
      }
      from_ = room.learned.number;
      current_ = -1;
      unsettled_since_ = frames_;
      quiet_ = false;
      RebuildKey();
      return {};
    }
    return {LearnEvent::Kind::kNothing, room.learned.number, std::nullopt, false};
  }

  // Between rooms: settled once few cells changed over the last frames, not counting those
  // that animate in place (a busy room's belts and flickering items change the same cells in
  // frame after frame; a room being drawn changes a cell once or twice).
  if (frames_ < kSettleFrames || frames_ - unsettled_since_ < kSettleFrames) return {};
  CellSet window, again, animated;
  uint64_t window_inputs = 0;
  for (int back = 0; back < kSettleFrames; ++back) {
    const FrameTrace& t = trace_[(frames_ - 1 - back) % kTrace];
    animated |= again & t.changed;
    again |= window & t.changed;
    window |= t.changed;
    window_inputs |= t.inputs;
  }
  window &= ~ticking;
  const bool quiet = static_cast<int>(window.count()) <= kMaxNoiseCells &&
                     static_cast<int>((window & ~animated).count()) <= std::max(kNoiseCells, busy_ + 16);
  if (!quiet || Blank(cells)) {
    // A screen that held still without being taken for a room (a lost life's flash) and moves
    // on: the room left is still known (the same room may come back), but what the player did
    // in it is too long ago for a walk.
    if (quiet_ && held_back_) left_moving_.reset(), left_moving_keyed_.reset();
    quiet_ = held_back_ = false;
    return {};
  }
  if (!quiet_) quiet_ = true, quiet_since_ = frames_;
  // What moves in the room: cells that changed more than once or came back to the background.
  // A cell that changed once to something else is the end of the room's drawing (a sparse room
  // may settle while its last blocks are drawn) and is part of its picture.
  CellSet moved = window & again;
  const uint64_t background = Dominant(cells);
  ForEachCell(window, [&](int c) { moved[c] = moved[c] || cells[c] == background; });
  return Settle(memory, window, moved, window_inputs);
}

// The look most cells of a screen share: its background.
uint64_t RoomLearner::Dominant(const std::array<uint64_t, kCells>& cells) {
  // Counted in a small hash table (a look is a well mixed number already); of looks as common
  // as each other, the smallest.
  constexpr size_t kSlots = 2048;
  std::array<uint64_t, kSlots> looks;
  std::array<uint16_t, kSlots> counts{};
  uint64_t common = 0;
  int best = 0;
  for (const uint64_t look : cells) {
    size_t slot = look & (kSlots - 1);
    while (counts[slot] != 0 && looks[slot] != look) slot = (slot + 1) & (kSlots - 1);
    looks[slot] = look;
    const int count = ++counts[slot];
    if (count > best || (count == best && look < common)) best = count, common = look;
  }
  return common;
}

int RoomLearner::Content(const std::array<uint64_t, kCells>& cells) {
  const uint64_t common = Dominant(cells);
  return static_cast<int>(std::count_if(cells.begin(), cells.end(), [&](uint64_t c) { return c != common; }));
}

// A screen of one colour but for a few cells (black between two rooms, say) is no room. On a
// screen cleared to black, cells that still show the room left are not counted, so a status
// panel kept on a cleared screen does not make it a room; the room left drawn again whole (after
// a lost life) is no blank.
bool RoomLearner::Blank(const std::array<uint64_t, kCells>& cells) const {
  const uint64_t common = Dominant(cells);
  const Room* left = from_ >= 0 ? Find(from_) : nullptr;
  if (left) {
    int kept = 0;  // cells showing the room left's own picture, outside what moves in it
    for (int c = 0; c < kCells; ++c) kept += cells[c] != common && cells[c] == left->cells[c] && !left->moving[c];
    if (kept > kMinChangeCells && PictureDistance(*left, cells, ticking_) <= Tolerance(*left)) return false;
  }
  // A screen is cleared to black: another background (the same walls over another floor) is
  // another room's.
  if (left) {
    const int first = static_cast<int>(std::find(cells.begin(), cells.end(), common) - cells.begin());
    const ShownCell shown = Shown(screen_.data(), first);
    if (shown.bitmap != 0 || shown.colours != 0) left = nullptr;
  }
  int content = 0;
  for (int c = 0; c < kCells; ++c) {
    if (cells[c] == common) continue;
    if (left && left->cells[c] == cells[c]) continue;
    ++content;
  }
  return content <= 24;
}

// Whether `cells` show `room`'s picture in other colours: each look of the room's is shown as
// one look throughout, but for a few cells (a player or an enemy no longer there).
bool RoomLearner::Recoloured(const Room& room, const std::array<uint64_t, kCells>& cells) {
  std::array<std::pair<uint64_t, uint64_t>, kCells> pairs;
  for (int c = 0; c < kCells; ++c) pairs[c] = {room.cells[c], cells[c]};
  std::sort(pairs.begin(), pairs.end());
  int others = 0;
  for (size_t i = 0; i < pairs.size();) {
    // One of the room's looks: how often it shows as what it shows as most.
    size_t end = i, most = 0;
    while (end < pairs.size() && pairs[end].first == pairs[i].first) ++end;
    for (size_t j = i; j < end;) {
      size_t k = j;
      while (k < end && pairs[k].second == pairs[j].second) ++k;
      most = std::max(most, k - j);
      j = k;
    }
    others += static_cast<int>(end - i - most);
    i = end;
  }
  return others <= kMinChangeCells;
}

// How many cells a picture may differ from a room's own and still be that room: a share of what
// the room shows beyond its background, so that sparse rooms are told apart too.
int RoomLearner::Tolerance(const Room& room) { return std::clamp(room.content * 2 / 5, kMinChangeCells, kChangeCells); }

int RoomLearner::PictureDistance(const Room& room, const std::array<uint64_t, kCells>& cells,
                                 const CellSet& ignore) const {
  int distance = 0;
  const CellSet skip = room.moving | ignore;
  for (int c = 0; c < kCells; ++c) distance += cells[c] != room.cells[c];
  // Differences in the skipped cells were counted too; take them back out, a few at most.
  ForEachCell(skip, [&](int c) { distance -= cells[c] != room.cells[c]; });
  return distance;
}

// The memory key: bytes that held still while every room was shown and on every return to a
// room, and that no two rooms of different looks share; at least two looks are needed.
void RoomLearner::RebuildKey() {
  static_assert(kRamWords % kWatchWords == 0);
  // The stretches of memory still watched for changes: those with a byte that may yet join the
  // key. Neither set loses a byte, so a stretch left out never needs watching again.
  watched_.clear();
  for (uint32_t group = 0; group < static_cast<uint32_t>(kRamWords); group += kWatchWords) {
    uint64_t known = ~uint64_t{0};
    for (uint32_t w = group; w < group + kWatchWords; ++w) known &= unstable_[w] | shared_[w];
    if (known != ~uint64_t{0}) watched_.push_back(static_cast<uint16_t>(group));
  }
  key_.clear();
  if (looks_ < 2) return;
  // Word by word: the key is a few bytes, and most words hold none of them.
  const size_t words = std::min(unstable_.size(), shared_.size());
  for (size_t w = 0; w < words; ++w) {
    for (uint64_t bits = ~(unstable_[w] | shared_[w]); bits != 0; bits &= bits - 1) {
      const size_t i = w * 64 + static_cast<size_t>(std::countr_zero(bits));
      if (i >= static_cast<size_t>(kRamBytes)) break;
      key_.push_back(static_cast<uint16_t>(kRamStart + i));
    }
  }
}

int RoomLearner::KeyDisagreements(const Room& room, std::span<const uint8_t> memory) const {
  int disagreements = 0;
  for (uint16_t address : key_) {
    if (At(memory, address) != room.memory[address - 0x4000u]) ++disagreements;
  }
  return disagreements;
}

// Whether the memory key says `memory` is another room than `room`: a key byte differs from the
// room's and holds a value that no learned room holds there.
bool RoomLearner::AnotherRoomThan(const Room& room, std::span<const uint8_t> memory) const {
  for (uint16_t address : key_) {
    const uint8_t value = At(memory, address);
    if (value == room.memory[address - 0x4000u]) continue;
    if (std::none_of(rooms_.begin(), rooms_.end(), [&](const Room& other) { return other.memory[address - 0x4000u] == value; })) {
      return true;
    }
  }
  return false;
}

const RoomLearner::Room* RoomLearner::Find(int number) const {
  for (const Room& room : rooms_) {
    if (room.learned.number == number) return &room;
  }
  return nullptr;
}

// The part of the screen where rooms are drawn: the box round the cells in which the rooms'
// pictures (and the screen now) differ, leaving out what moves or ticks. A status panel or a
// blank border the same in every room lies outside it. With too little to go by (one room, or
// rooms differing in a thin strip) an axis spans the whole screen.
RoomLearner::Area RoomLearner::PlayArea(const CellSet& now_moving) const {
  CellSet skip = ticking_ | now_moving;
  for (const Room& room : rooms_) skip |= room.moving;
  const uint64_t background = Dominant(cells_);
  // Per row and per column: the cells that differ, and the furniture (cells every room shows
  // alike that are not the background: a panel's frame and stripes, a wall all rooms share).
  std::array<int, kScreenRows> row_differing{}, row_furniture{};
  std::array<int, kScreenColumns> column_differing{}, column_furniture{};
  for (int c = 0; c < kCells; ++c) {
    if (skip[c]) continue;
    const int x = c % kScreenColumns, y = c / kScreenColumns;
    if (std::any_of(rooms_.begin(), rooms_.end(), [&](const Room& room) { return room.cells[c] != cells_[c]; })) {
      ++row_differing[y], ++column_differing[x];
    } else if (cells_[c] != background) {
      ++row_furniture[y], ++column_furniture[x];
    }
  }
  const auto [top, bottom] = PlayAreaSpan(row_differing, row_furniture, kScreenColumns);
  const auto [left, right] = PlayAreaSpan(column_differing, column_furniture, kScreenRows);
  return {left, right, top, bottom};
}

// One axis of the play area, from how many cells of each line (row or column) differ between
// the rooms and how many are furniture: the lines that hold differences, in runs parted by two
// or more lines of furniture with no difference (a status panel between the rooms and a room
// name or counter at its far side); the run with the most differences. Too short a span (one
// room learned, rooms differing in a thin strip) is the whole axis.
std::pair<int, int> RoomLearner::PlayAreaSpan(std::span<const int> differing, std::span<const int> furniture,
                                              int across) {
  const int lines = static_cast<int>(differing.size());
  int best_first = 0, best_last = -1, best_count = 0;
  int first = -1, last = -1, count = 0, walls = 0;
  for (int i = 0; i <= lines; ++i) {
    const bool wall = i < lines && differing[static_cast<size_t>(i)] == 0 && furniture[static_cast<size_t>(i)] * 2 >= across;
    walls = wall ? walls + 1 : 0;
    if (i == lines || walls == 2) {  // a run ends
      if (count > best_count) best_first = first, best_last = last, best_count = count;
      first = -1, last = -1, count = 0;
    }
    if (i == lines || differing[static_cast<size_t>(i)] == 0) continue;
    if (first < 0) first = i;
    last = i;
    count += differing[static_cast<size_t>(i)];
  }
  if (best_last - best_first < lines / 4) return {0, lines - 1};
  return {best_first, best_last};
}

// Walking from one room into the next: the player (what moved while the controls were held)
// was last near one side of the play area in the room left and is first seen near the opposite
// side in the room entered, across from where it left (a flip-screen player keeps its height
// walking left or right, its column walking up or down), and the same controls were held on
// both sides of the change.
std::optional<RoomLearner::Walk> RoomLearner::WalkFrom(const CellSet& now_moving, uint64_t now_inputs) const {
  const uint64_t inputs = left_inputs_ & now_inputs;
  // Without any control held as the room was left or in the room entered (a fall, a conveyor)
  // only a clear case is a walk: one side well ahead of the others.
  const bool keyless = inputs == 0 && left_last_inputs_ == 0 && now_inputs == 0;
  const CellSet& left_moving = keyless ? left_moving_ : left_moving_keyed_;
  if (left_moving.none() || now_moving.none() || (inputs == 0 && !keyless)) return std::nullopt;
  const Area area = PlayArea(now_moving);
  const double width = area.right - area.left, height = area.bottom - area.top;
  // Where a cell is in the play area, as shares of its size from the left and top (just outside
  // it, at its edge). What moves further out (a timer bar in a status panel) is not the player.
  struct Spot {
    double x, y;
  };
  constexpr int kOutside = 2;  // lines beyond the play area still taken as at its edge
  auto spots = [&](const CellSet& set) {
    std::vector<Spot> out;
    ForEachCell(set, [&](int c) {
      const int x = c % kScreenColumns, y = c / kScreenColumns;
      if (x < area.left - kOutside || x > area.right + kOutside || y < area.top - kOutside || y > area.bottom + kOutside) {
        return;
      }
      out.push_back({std::clamp((c % kScreenColumns - area.left) / width, 0.0, 1.0),
                     std::clamp((c / kScreenColumns - area.top) / height, 0.0, 1.0)});
    });
    return out;
  };
  const std::vector<Spot> before = spots(left_moving), after = spots(now_moving);
  // How near a spot is to each side.
  auto near = [](const Spot& p, int side) {
    switch (side) {
      case 0: return p.x;
      case 1: return 1 - p.x;
      case 2: return p.y;
      default: break;
    }
    return 1 - p.y;
  };
  constexpr double kAcross = 0.5;  // the weight of a player not across from where it left
  Walk walk{from_, -1, inputs, {}};
  std::array<double, 4> score;
  for (int s = 0; s < 4; ++s) {
    const int opposite = static_cast<int>(Opposite(static_cast<ExitSide>(s)));
    const bool horizontal = s < 2;
    double best = 3;
    for (const Spot& a : before) {
      const double out = near(a, s);
      if (out >= best) continue;
      for (const Spot& b : after) {
        best = std::min(best, out + near(b, opposite) + kAcross * std::abs(horizontal ? a.y - b.y : a.x - b.x));
      }
    }
    score[s] = best;
    walk.scores[static_cast<size_t>(s)] = static_cast<uint16_t>(std::min(best, 2.0) * 1000);
  }
  std::sort(score.begin(), score.end());
  if (score[0] > 0.4 || (keyless && score[1] - score[0] < 0.15)) return std::nullopt;
  return walk;
}

// The side a walk went by: the one that all walks with the same controls held come nearest on
// the whole.
ExitSide RoomLearner::SideOf(const Walk& walk) const {
  if (walk.inputs == 0) {
    return static_cast<ExitSide>(std::min_element(walk.scores.begin(), walk.scores.end()) - walk.scores.begin());
  }
  std::array<double, 4> total{};
  for (int bit = 0; bit < 64; ++bit) {
    if (!((walk.inputs >> bit) & 1)) continue;
    std::array<double, 4> sum{};
    int count = 0;
    for (const Walk& other : walks_) {
      if (!((other.inputs >> bit) & 1)) continue;
      for (int s = 0; s < 4; ++s) sum[s] += other.scores[s];
      ++count;
    }
    for (int s = 0; s < 4; ++s) total[s] += count ? sum[s] / count : walk.scores[s];
  }
  return static_cast<ExitSide>(std::min_element(total.begin(), total.end()) - total.begin());
}

// The room a walk by `side` out of room `from` comes to on the grid the walks so far make:
// rooms placed from `from` by the sides walked between them (either way), the one on the cell
// beside it; -1 when no room is known there. A flip-screen map is such a grid, so a room first
// entered again by a new way is still the room it was, whatever the game keeps of how it was
// entered.
int RoomLearner::RoomBeside(int from, ExitSide side) const {
  constexpr int kStep[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  std::vector<std::pair<int, std::array<int, 2>>> placed = {{from, {0, 0}}};
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto [room, at] = placed[i];
    for (const Walk& w : walks_) {
      if (w.from != room && w.to != room) continue;
      const int other = w.from == room ? w.to : w.from;
      if (std::any_of(placed.begin(), placed.end(), [&](const auto& p) { return p.first == other; })) continue;
      const int s = static_cast<int>(SideOf(w));
      const int sign = w.from == room ? 1 : -1;
      placed.push_back({other, {at[0] + sign * kStep[s][0], at[1] + sign * kStep[s][1]}});
    }
  }
  const std::array<int, 2> beside = {kStep[static_cast<int>(side)][0], kStep[static_cast<int>(side)][1]};
  for (const auto& [room, at] : placed) {
    if (at == beside) return room;
  }
  return -1;
}

void RoomLearner::RebuildExits() {
  const std::vector<LearnedExit> before = std::move(exits_);
  exits_.clear();
  for (const Walk& walk : walks_) {
    const LearnedExit exit{walk.from, walk.to, SideOf(walk)};
    if (std::none_of(exits_.begin(), exits_.end(),
                     [&](const LearnedExit& e) { return e.from == exit.from && e.side == exit.side; })) {
      exits_.push_back(exit);
    }
  }
  if (exits_ != before) ++map_revision_;
}

LearnEvent RoomLearner::Settle(std::span<const uint8_t> memory, const CellSet& window, const CellSet& moved,
                               uint64_t window_inputs) {
  const CellSet& ticking = ticking_;
  std::optional<Walk> walk = from_ >= 0 && Find(from_) ? WalkFrom(window, window_inputs) : std::nullopt;
  const bool walking = walk.has_value();
  const ExitSide walked = walking ? SideOf(*walk) : ExitSide::kLeft;

  // Where the walk leads by the map so far: a walk out of this room by this side before, or one
  // into it by the opposite side (flip-screen rooms are left the way they were entered). A walk
  // whose side is not settled yet counts when the player came near enough that side.
  int expected = -1;
  if (walking) {
    const auto near = [](const Walk& w, ExitSide side) { return w.scores[static_cast<int>(side)] <= 400; };
    for (const Walk& w : walks_) {
      if (w.from == from_ && near(w, walked) && SideOf(w) == walked) expected = w.to;
    }
    for (const Walk& w : walks_) {
      if (expected < 0 && w.to == from_ && near(w, Opposite(walked))) expected = w.from;
    }
    if (expected < 0) expected = RoomBeside(from_, walked);
  }
  // The rooms whose picture this is: the one the walk leads to, else the nearest whose memory
  // key agrees; the nearest of all gives a new room its look.
  int match = -1, best_distance = std::numeric_limits<int>::max();
  int look_of = -1, look_distance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < rooms_.size(); ++i) {
    const Room& room = rooms_[i];
    const int distance = PictureDistance(room, cells_, window | ticking);
    if (distance > Tolerance(room)) continue;
    if (distance < look_distance) look_distance = distance, look_of = static_cast<int>(i);
    if (room.learned.number == expected) {
      match = static_cast<int>(i);
      break;
    }
    // The memory key must agree too: a room that only looks the same is another room.
    if (AnotherRoomThan(room, memory)) continue;
    if (distance < best_distance) best_distance = distance, match = static_cast<int>(i);
  }
  // The room left in other colours, not walked into (a lost life's flash), is a room only once
  // it has held for a while: the room itself usually comes back first.
  if (match < 0 && !walking && from_ >= 0 && frames_ - quiet_since_ < kHoldFrames && Recoloured(*Find(from_), cells_)) {
    held_back_ = true;
    return {};
  }

  // Observe gives the whole address space.
  const uint8_t* ram = memory.data() + kRamStart;
  LearnEvent event;
  if (match >= 0) {
    Room& room = rooms_[static_cast<size_t>(match)];
    current_ = match;
    stay_start_ = frames_;
    room.moving |= moved;
    // Bytes that differ on a return to a room do not tell rooms apart (those out of the key
    // already are not looked at).
    const uint8_t* kept = room.memory.data() + (kRamStart - 0x4000);
    for (size_t w = 0; w < unstable_.size(); ++w) {
      if ((unstable_[w] | shared_[w]) != ~uint64_t{0}) unstable_[w] |= DifferentBytes(ram + 64 * w, kept + 64 * w);
    }
    RebuildKey();
    if (room.learned.number == from_) {  // the same room redrawn (a flash, a lost life)
      from_ = -1;
      entered_moving_.reset();
      return {LearnEvent::Kind::kNothing, room.learned.number, std::nullopt, false};
    }
    event.kind = LearnEvent::Kind::kEnteredKnownRoom;
    event.room = room.learned.number;
  } else {
    Room room;
    room.learned = {next_number_++, frame_};
    room.look = look_of >= 0 ? rooms_[static_cast<size_t>(look_of)].look : looks_++;
    room.memory.assign(memory.begin() + 0x4000, memory.begin() + 0x4000 + kRoomMemoryBytes);
    room.cells = cells_;
    room.content = Content(room.cells);
    room.moving = moved;
    for (const Room& other : rooms_) {
      if (other.look == room.look) continue;
      const uint8_t* a = other.memory.data() + (kRamStart - 0x4000);
      const uint8_t* b = room.memory.data() + (kRamStart - 0x4000);
      for (size_t w = 0; w < shared_.size(); ++w) {
        if (shared_[w] != ~uint64_t{0}) shared_[w] |= ~DifferentBytes(a + 64 * w, b + 64 * w);
      }
    }
    rooms_.push_back(std::move(room));
    ++map_revision_;
    current_ = static_cast<int>(rooms_.size()) - 1;
    stay_start_ = frames_;
    RebuildKey();
    event.kind = LearnEvent::Kind::kEnteredNewRoom;
    event.room = rooms_.back().learned.number;
    event.capture_start_state = true;
  }
  entered_moving_.reset();
  if (walking) {
    entered_moving_ = window;
    walk->to = event.room;
    walks_.push_back(*walk);
    RebuildExits();
    event.exit = LearnedExit{from_, event.room, SideOf(*walk)};
  }
  from_ = -1;
  return event;
}

bool RoomLearner::StillShows(int room, std::span<const uint8_t> memory) const {
  const Room* learned = Find(room);
  if (!learned) return false;
  DisplayFile padded;
  const uint8_t* screen = DisplayFileOf(memory, padded);
  // As PictureDistance: only a cell whose bytes differ from the room's own screen can look
  // different from it.
  RowColumns differ{};
  for (uint32_t line = 0; line < kScreenLines; ++line) {
    differ[LineRow(line)] |= Different32(&screen[line * 32], &learned->memory[line * 32]);
  }
  const CellSet skip = learned->moving | ticking_;
  int distance = 0;
  ForEachCell(differ, [&](int c) { distance += !skip[c] && CellLook(screen, c) != learned->cells[c]; });
  if (distance > Tolerance(*learned)) return false;
  // The memory only tells apart rooms that look the same: none of those may match it better.
  const int disagreements = KeyDisagreements(*learned, memory);
  return std::none_of(rooms_.begin(), rooms_.end(), [&](const Room& other) {
    return &other != learned && other.look == learned->look && KeyDisagreements(other, memory) < disagreements;
  });
}

std::vector<LearnedRoom> RoomLearner::Rooms() const {
  std::vector<LearnedRoom> rooms;
  for (const Room& room : rooms_) rooms.push_back(room.learned);
  return rooms;
}

int RoomLearner::RoomCount() const { return static_cast<int>(rooms_.size()); }

int RoomLearner::CurrentRoom() const {
  return current_ >= 0 ? rooms_[static_cast<size_t>(current_)].learned.number : -1;
}

std::vector<LearnedExit> RoomLearner::Exits() const { return exits_; }

map_t RoomLearner::Map() const {
  map_t map;
  for (const Room& room : rooms_) {
    room_t r;
    r.number = room.learned.number;
    for (const LearnedExit& e : exits_) {
      if (e.from == r.number) r.exits[static_cast<uint8_t>(e.side)] = e.to;
    }
    map.push_back(std::move(r));
  }
  return map;
}

std::vector<uint8_t> RoomLearner::RoomScreen(int room) const {
  const Room* learned = Find(room);
  if (!learned) return {};
  return {learned->memory.begin(), learned->memory.begin() + kScreenBytes};
}

std::span<const uint8_t> RoomLearner::RoomMemory(int room) const {
  const Room* learned = Find(room);
  if (!learned) return {};
  return learned->memory;
}

void RoomLearner::SetMemory(Room& room, std::span<const uint8_t> memory) {
  room.memory.resize(kRoomMemoryBytes);
  for (size_t a = 0; a < kRoomMemoryBytes; ++a) room.memory[a] = At(memory, a);
  for (int c = 0; c < kCells; ++c) room.cells[c] = CellLook(room.memory.data(), c);
  room.content = Content(room.cells);
}

void RoomLearner::UseRoomMemory(int room, std::span<const uint8_t> memory) {
  for (Room& learned : rooms_) {
    if (learned.learned.number == room) SetMemory(learned, memory);
  }
}

std::optional<std::string> RoomLearner::Notice() const {
  if (cannot_learn_) return std::string(kCannotLearnNotice);
  if (frames_ >= kNothingFrames && rooms_.size() <= 1) return std::string(kNothingLearnedNotice);
  return std::nullopt;
}

void RoomLearner::Forget(int room) {
  const auto it = std::find_if(rooms_.begin(), rooms_.end(), [&](const Room& r) { return r.learned.number == room; });
  if (it == rooms_.end()) return;
  const int index = static_cast<int>(it - rooms_.begin());
  rooms_.erase(it);
  ++map_revision_;
  std::erase_if(walks_, [&](const Walk& w) { return w.from == room || w.to == room; });
  RebuildExits();
  if (current_ == index) {
    current_ = -1;
    from_ = -1;
    unsettled_since_ = frames_;
  } else if (current_ > index) {
    --current_;
  }
  if (from_ == room) from_ = -1;
}

// The file: a signature line, then little-endian 32-bit numbers: the next room number, the
// number of looks, the rooms (number, first frame, look, then the moving cells as 96 bytes and
// 48K of memory from 0x4000), the walks (from, to, the controls as two numbers, four scores) and
// the two byte sets of the memory key (two numbers a 64-byte stretch).
namespace {

constexpr char kSignature[] = "Mosaica learned rooms 1\n";
constexpr size_t kSignatureSize = sizeof(kSignature) - 1;
constexpr size_t kMaxRooms = 1024;
constexpr size_t kMaxWalks = 64 * kMaxRooms;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

struct Reader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool ok = true;
  uint32_t U32() {
    if (!ok || bytes.size() - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{bytes[at + static_cast<size_t>(k)]} << (8 * k);
    at += 4;
    return v;
  }
  std::span<const uint8_t> Bytes(size_t n) {
    if (!ok || bytes.size() - at < n) {
      ok = false;
      return {};
    }
    at += n;
    return bytes.subspan(at - n, n);
  }
};

}  // namespace

std::vector<uint8_t> RoomLearner::Save() const {
  std::vector<uint8_t> out(kSignature, kSignature + kSignatureSize);
  PutU32(out, static_cast<uint32_t>(next_number_));
  PutU32(out, static_cast<uint32_t>(looks_));
  PutU32(out, static_cast<uint32_t>(rooms_.size()));
  for (const Room& room : rooms_) {
    PutU32(out, static_cast<uint32_t>(room.learned.number));
    PutU32(out, room.learned.first_frame);
    PutU32(out, static_cast<uint32_t>(room.look));
    for (int c = 0; c < kCells; c += 8) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k) byte |= static_cast<uint8_t>(room.moving[c + k] << k);
      out.push_back(byte);
    }
    out.insert(out.end(), room.memory.begin(), room.memory.end());
  }
  PutU32(out, static_cast<uint32_t>(walks_.size()));
  for (const Walk& w : walks_) {
    PutU32(out, static_cast<uint32_t>(w.from));
    PutU32(out, static_cast<uint32_t>(w.to));
    PutU32(out, static_cast<uint32_t>(w.inputs));
    PutU32(out, static_cast<uint32_t>(w.inputs >> 32));
    for (uint16_t score : w.scores) PutU32(out, score);
  }
  for (const RamSet* set : {&unstable_, &shared_}) {
    for (uint64_t word : *set) {
      PutU32(out, static_cast<uint32_t>(word));
      PutU32(out, static_cast<uint32_t>(word >> 32));
    }
  }
  return out;
}

std::optional<RoomLearner> RoomLearner::Load(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSignatureSize || std::memcmp(bytes.data(), kSignature, kSignatureSize) != 0) return std::nullopt;
  Reader in{bytes, kSignatureSize};
  RoomLearner learner;
  const uint32_t next = in.U32(), looks = in.U32(), count = in.U32();
  if (!in.ok || next > (1u << 24) || looks > kMaxRooms || count > kMaxRooms || count > next) return std::nullopt;
  learner.next_number_ = static_cast<int>(next);
  learner.looks_ = static_cast<int>(looks);
  for (uint32_t i = 0; i < count; ++i) {
    Room room;
    const uint32_t number = in.U32(), first = in.U32(), look = in.U32();
    const std::span<const uint8_t> moving = in.Bytes(kCells / 8), memory = in.Bytes(kRoomMemoryBytes);
    if (!in.ok || number >= next || look >= looks || learner.Find(static_cast<int>(number))) return std::nullopt;
    if (!learner.rooms_.empty() && static_cast<int>(number) < learner.rooms_.back().learned.number) return std::nullopt;
    room.learned = {static_cast<int>(number), first};
    room.look = static_cast<int>(look);
    for (int c = 0; c < kCells; ++c) room.moving[c] = (moving[static_cast<size_t>(c / 8)] >> (c % 8)) & 1;
    SetMemory(room, memory);
    learner.rooms_.push_back(std::move(room));
  }
  const uint32_t walks = in.U32();
  if (!in.ok || walks > kMaxWalks) return std::nullopt;
  for (uint32_t i = 0; i < walks; ++i) {
    Walk walk;
    walk.from = static_cast<int>(in.U32());
    walk.to = static_cast<int>(in.U32());
    const uint64_t low = in.U32();
    walk.inputs = low | uint64_t{in.U32()} << 32;
    for (uint16_t& score : walk.scores) {
      const uint32_t value = in.U32();
      if (value > 2000) return std::nullopt;
      score = static_cast<uint16_t>(value);
    }
    if (!in.ok || walk.inputs >> 45 || walk.from == walk.to || !learner.Find(walk.from) || !learner.Find(walk.to)) {
      return std::nullopt;
    }
    learner.walks_.push_back(walk);
  }
  learner.RebuildExits();
  for (RamSet* set : {&learner.unstable_, &learner.shared_}) {
    for (uint64_t& word : *set) {
      const uint64_t low = in.U32();
      word = low | uint64_t{in.U32()} << 32;
    }
  }
  if (!in.ok || in.at != bytes.size()) return std::nullopt;
  learner.RebuildKey();
  return learner;
}
