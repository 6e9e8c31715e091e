// The Jet Set Willy engine's room tables read from synthetic memory: the 48K page of each room and
// its mode byte, the 128K banks, which rooms exist, and the order in which rooms are discovered.
#include "modules/jsw_readers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> Numbers(const map_t& map) {
  std::vector<int32_t> numbers;
  for (const room_t& room : map) numbers.push_back(room.number);
  return numbers;
}

// 48K memory holding a room table: room n at page `page`, its name at +80, exits at +offset.
struct Memory48 {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
  void Room(uint8_t page, const std::string& name, std::array<uint8_t, 4> exits, uint8_t offset = 0xE9) {
    const size_t base = size_t{page} << 8;
    std::memset(&bytes[base + 0x80], ' ', 32);
    std::memcpy(&bytes[base + 0x80], name.data(), name.size());
    for (size_t d = 0; d < 4; ++d) bytes[base + offset + d] = exits[d];
  }
};

constexpr uint16_t kStartByte = 0x87EB;

TEST(ReadJswMap, ModeByteChoosesThePageOfARoom) {
  struct Case {
    uint8_t mode;
    uint8_t room;
    uint8_t page;
  };
  const Case cases[] = {
      {0xEE, 0, 0xC0},                       // XOR C0
      {0xEE, 0xC5, 0x05}, {0xC6, 64, 0x00},  // ADD A,C0: 64 + 192 wraps to page 0
      {0xC6, 5, 0xC5},    {0xF6, 5, 0xC5},   // anything else: OR C0
      {0x00, 0xC5, 0xC5},
  };
  for (const Case& c : cases) {
    Memory48 m;
    m.bytes[kStartByte] = c.room;
    // A start room whose exits all lead back to itself is a map of one room.
    m.Room(c.page, "  The Bathroom ", {c.room, c.room, c.room, c.room});
    const map_t map = read_jsw_map(m.bytes, kStartByte, c.mode, 0xE9);
    ASSERT_EQ(map.size(), 1u) << "mode " << int{c.mode} << " room " << int{c.room};
    EXPECT_EQ(map[0].number, c.room);
    EXPECT_EQ(map[0].name, "The Bathroom");  // leading and trailing spaces removed
    const std::map<uint8_t, int32_t> exits{{0, c.room}, {1, c.room}, {2, c.room}, {3, c.room}};
    EXPECT_EQ(map[0].exits, exits);
  }
}

TEST(ReadJswMap, ExitsAreReadAtTheScannedOffset) {
  Memory48 m;
  m.bytes[kStartByte] = 1;
  m.Room(0xC1, "A", {2, 1, 1, 1}, 0xDA);
  m.Room(0xC2, "B", {2, 1, 2, 2}, 0xDA);
  m.bytes[0xC1E9] = 9;  // where another version of the engine keeps its exits: ignored here
  const map_t map = read_jsw_map(m.bytes, kStartByte, 0xF6, 0xDA);
  ASSERT_EQ(Numbers(map), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(map[0].exits.at(0), 2);
  EXPECT_EQ(map[1].exits.at(1), 1);
}

// The newest room's exits are explored first: each exit's target goes to the front of the work list
// in direction order, so the last direction is taken first.
TEST(ReadJswMap, DiscoveryOrderAndUnreachableRoomsAbsent) {
  Memory48 m;
  m.bytes[kStartByte] = 0;
  m.Room(0xC0, "start", {1, 2, 3, 4});
  m.Room(0xC1, "left", {1, 0, 1, 1});
  m.Room(0xC2, "right", {0, 2, 2, 2});
  m.Room(0xC3, "up", {3, 3, 3, 0});
  m.Room(0xC4, "down", {4, 5, 0, 4});
  m.Room(0xC5, "beyond down", {4, 5, 5, 5});
  m.Room(0xC6, "nobody leads here", {0, 1, 2, 3});
  const map_t map = read_jsw_map(m.bytes, kStartByte, 0xF6, 0xE9);
  EXPECT_EQ(Numbers(map), (std::vector<int32_t>{0, 4, 5, 3, 2, 1}));
}

TEST(ReadJswMap, Room47NamedBracketDoesNotExist) {
  struct Case {
    const char* name;
    bool exists;
  };
  for (const Case& c : {Case{"[", false}, Case{"  [  ", false}, Case{"[x", true}, Case{"Room 47", true}}) {
    Memory48 m;
    m.bytes[kStartByte] = 46;
    m.Room(0xC0 | 46, "entrance", {47, 46, 46, 46});
    m.Room(0xC0 | 47, c.name, {46, 47, 47, 47});
    const map_t map = read_jsw_map(m.bytes, kStartByte, 0xF6, 0xE9);
    EXPECT_EQ(Numbers(map), c.exists ? (std::vector<int32_t>{46, 47}) : (std::vector<int32_t>{46})) << c.name;
  }
  // Only room 47 is the placeholder.
  Memory48 m;
  m.bytes[kStartByte] = 46;
  m.Room(0xC0 | 46, "[", {46, 46, 46, 46});
  EXPECT_EQ(Numbers(read_jsw_map(m.bytes, kStartByte, 0xF6, 0xE9)), std::vector<int32_t>{46});
}

// A room near the top of memory with a large exits offset: its exits wrap round the 64K space
// rather than being read past its end; a short memory reads as zeros.
TEST(ReadJswMap, NeverReadsOutsideMemory) {
  Memory48 m;
  m.bytes[kStartByte] = 0x3F;  // page FF
  m.bytes[0xFFFF] = 0x3F;
  m.bytes[0x0000] = 0x3F;
  m.bytes[0x0001] = 0x3F;
  m.bytes[0x0002] = 0x3F;
  const map_t map = read_jsw_map(m.bytes, kStartByte, 0xF6, 0xFF);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].exits.at(3), 0x3F);
  const std::vector<uint8_t> tiny(16, 0);
  EXPECT_EQ(Numbers(read_jsw_map(tiny, kStartByte, 0xF6, 0xE9)), std::vector<int32_t>{0});
}

// 128K memory: eight banks of 16K, rooms_per_bank records of 16384 / rooms_per_bank bytes in each
// of the banks 1, 3, 4 and 6.
struct Memory128 {
  explicit Memory128(int32_t rooms_per_bank) : per_bank(rooms_per_bank) {
    for (auto& bank : banks) bank.assign(16384, 0);
  }
  void Room(int32_t n, const std::string& name, std::array<uint8_t, 4> exits) {
    static constexpr size_t kBanks[] = {1, 3, 4, 6};
    std::vector<uint8_t>& bank = banks[kBanks[n / per_bank]];
    const size_t record = static_cast<size_t>(n % per_bank) * static_cast<size_t>(16384 / per_bank);
    std::memset(&bank[record + 182], ' ', 32);  // names are padded with spaces
    std::memcpy(&bank[record + 182], name.data(), name.size());
    for (size_t d = 0; d < 4; ++d) bank[record + 0xE9 + d] = exits[d];
  }
  map_t Read(uint8_t start) const {
    std::array<std::span<const uint8_t>, 8> spans;
    for (size_t i = 0; i < 8; ++i) spans[i] = banks[i];
    return read_jsw_128_64_map(spans, start, per_bank, 182);
  }
  int32_t per_bank;
  std::array<std::vector<uint8_t>, 8> banks;
};

TEST(ReadJsw128Map, RoomsLieInBanksOneThreeFourSix) {
  Memory128 m(64);
  m.Room(2, "bank one", {70, 2, 2, 2});
  m.Room(70, "bank three", {2, 150, 70, 70});
  m.Room(150, "bank four", {70, 255, 150, 150});
  m.Room(255, "  bank six  ", {150, 255, 255, 255});
  const map_t map = m.Read(2);
  ASSERT_EQ(Numbers(map), (std::vector<int32_t>{2, 70, 150, 255}));
  EXPECT_EQ(map[3].name, "bank six");
  EXPECT_EQ(map[1].exits.at(1), 150);
}

TEST(ReadJsw128Map, UnreachableRoomsFollowAndNamelessRoomsAreAbsent) {
  Memory128 m(32);  // records of 512 bytes
  m.Room(5, "start", {6, 9, 5, 5});
  m.Room(6, "west", {6, 5, 6, 6});
  // Room 9 has no name: absent although the start room's exit names it.
  m.Room(40, "alone", {40, 40, 40, 40});
  m.Room(1, "also alone", {1, 1, 1, 1});
  const map_t map = m.Read(5);
  EXPECT_EQ(Numbers(map), (std::vector<int32_t>{5, 6, 1, 40}));
}

TEST(ReadJsw128Map, ExitsBeyondTheTableAndImpossibleBankSizes) {
  Memory128 m(16);  // 64 rooms
  m.Room(0, "start", {64, 200, 0, 0});
  EXPECT_EQ(Numbers(m.Read(0)), std::vector<int32_t>{0});
  // A start room the table cannot hold is simply absent.
  EXPECT_EQ(Numbers(m.Read(100)), std::vector<int32_t>{0});
  Memory128 none(0);
  EXPECT_TRUE(none.Read(0).empty());
  // 255 records of 64 bytes: the last records' fields would reach past the bank's end, so those
  // rooms do not exist (and nothing is read beyond the bank).
  Memory128 crowded(255);
  crowded.banks[1][182] = 'x';
  crowded.banks[1][16383] = 'x';  // inside where room 253's name would lie
  EXPECT_EQ(Numbers(crowded.Read(0)), std::vector<int32_t>{0});
}

TEST(JswPattern, WildcardsAndMatching) {
  const CodePattern pattern = JswPattern("3A xx 84");
  ASSERT_EQ(pattern.size(), 3u);
  EXPECT_TRUE(pattern[0].significant);
  EXPECT_EQ(pattern[0].value, 0x3A);
  EXPECT_FALSE(pattern[1].significant);
  std::vector<uint8_t> memory(0x10000, 0);
  memory[0x9000] = 0x3A;
  memory[0x9001] = 0x12;
  memory[0x9002] = 0x84;
  memory[0xFFFE] = 0x3A;
  memory[0xFFFF] = 0x00;
  EXPECT_EQ(FindJswCode(memory, {0x8000, 0x9000}, "3A xx 84"), uint16_t{0x9000});
  EXPECT_EQ(FindJswCode(memory, {0x8000}, "3A xx 84"), std::nullopt);
  // A candidate whose pattern would run past the end of memory never matches.
  EXPECT_EQ(FindJswCode(memory, {0xFFFE}, "3A 00 00"), std::nullopt);
  EXPECT_EQ(JswWord(memory, 0x9001), 0x8412);
}

}  // namespace
