// Automatic map layout: a greedy room-by-room placement scored by how well exits agree with the
// grid, then repairs (shifting rigid groups, a small depth-first search over single-room
// alignments, compaction). Every loop runs in a fixed order so that the same rooms always give the
// same map: a user's saved layout file must match what a fresh layout would have produced.
#include "framework/auto_layout.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace {

constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr int kUp = 2;
constexpr int kDown = 3;
constexpr int kNoRoom = -1;

// The local search looks this many alignments deep, tries at most this many placements per pass,
// and at each step only the rooms with the most misaligned exits.
constexpr int kSearchDepth = 3;
constexpr int kSearchSteps = 3000;
constexpr size_t kSearchRooms = 16;

// Rooms without any connection are lined up this many to a row.
constexpr int32_t kSinglesPerRow = 8;

struct Cell {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Cell&) const = default;
  auto operator<=>(const Cell&) const = default;
  Cell operator+(Cell o) const { return {x + o.x, y + o.y}; }
  Cell operator-(Cell o) const { return {x - o.x, y - o.y}; }
};

struct CellHash {
  size_t operator()(Cell c) const {
    return std::hash<uint64_t>()((uint64_t(uint32_t(c.x)) << 32) | uint32_t(c.y));
  }
};

// y grows downward.
constexpr std::array<Cell, 4> kStep = {{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};

int Opposite(int d) { return d ^ 1; }

int32_t Distance(Cell a, Cell b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

// The rooms by index; indices follow ascending room numbers, so "ascending room order" is simply
// ascending index order everywhere below.
struct Rooms {
  std::vector<int32_t> number;
  std::vector<std::array<int, 4>> exit;  // destination index per direction, kNoRoom if none
  std::vector<std::array<bool, 4>> two_way;

  size_t size() const { return number.size(); }
  // How many of room k's exits lead to room s.
  int ExitsTo(int k, int s) const { return int(std::count(exit[k].begin(), exit[k].end(), s)); }
};

// Cleans the exits and turns room numbers into indices. Returns the index of the start room.
int BuildRooms(map_t& map, Rooms& rooms) {
  // Drop exits to the room itself, then exits to rooms that are not in the list.
  for (room_t& room : map)
    std::erase_if(room.exits, [&](const auto& e) { return e.second == room.number; });
  // A room number listed twice keeps its first entry (the readers never list one twice).
  std::map<int32_t, const room_t*> by_number;
  for (const room_t& room : map) by_number.emplace(room.number, &room);
  for (room_t& room : map)
    std::erase_if(room.exits, [&](const auto& e) { return !by_number.contains(e.second); });

  std::map<int32_t, int> index;
  for (const auto& [number, room] : by_number) {
    index.emplace(number, int(rooms.number.size()));
    rooms.number.push_back(number);
  }
  rooms.exit.assign(rooms.size(), {kNoRoom, kNoRoom, kNoRoom, kNoRoom});
  rooms.two_way.assign(rooms.size(), {false, false, false, false});
  for (const auto& [number, room] : by_number) {
    for (const auto& [direction, to] : room->exits) {
      // The readers only produce the four directions of a room record. Every exit that survives
      // the cleaning is looked at while its room is laid out, so refusing it here is the same as
      // refusing it there.
      if (direction > kDown) throw std::logic_error("unreachable");
      rooms.exit[index.at(number)][direction] = index.at(to);
    }
  }
  for (size_t r = 0; r < rooms.size(); ++r) {
    for (int d = 0; d < 4; ++d) {
      const int s = rooms.exit[r][d];
      rooms.two_way[r][d] = s != kNoRoom && rooms.exit[s][Opposite(d)] == int(r);
    }
  }
  return map.empty() ? kNoRoom : index.at(map.front().number);
}

// Where the rooms of one component sit. pos is indexed by room and meaningful only for members.
struct Placement {
  std::vector<int> members;  // ascending
  std::vector<Cell> pos;
  std::vector<bool> in;

  explicit Placement(size_t n) : pos(n), in(n, false) {}

  void Add(int r, Cell c) {
    members.insert(std::lower_bound(members.begin(), members.end(), r), r);
    in[r] = true;
    pos[r] = c;
  }
};

using Positions = std::vector<Cell>;

// The routines below share one component's rooms and members; positions are passed separately so
// that the search can work on copies.
class Component {
 public:
  Component(const Rooms& rooms, Placement& p) : rooms_(rooms), p_(p) {}

  bool Satisfied(const Positions& pos, int r, int d) const {
    const int s = rooms_.exit[r][d];
    return s != kNoRoom && p_.in[s] && pos[s] == pos[r] + kStep[d];
  }

  // A well-placed two-way connection counts once from each side.
  int Score(const Positions& pos) const {
    int score = 0;
    for (int r : p_.members)
      for (int d = 0; d < 4; ++d)
        if (rooms_.two_way[r][d] && Satisfied(pos, r, d)) ++score;
    return score;
  }

  // Total grid distance along two-way connections, each counted once.
  int64_t Length(const Positions& pos) const {
    int64_t length = 0;
    for (int r : p_.members) {
      for (int d = 0; d < 4; ++d) {
        const int s = rooms_.exit[r][d];
        if (s != kNoRoom && p_.in[s] && rooms_.two_way[r][d] && r < s)
          length += Distance(pos[r], pos[s]);
      }
    }
    return length;
  }

  void Normalize(Positions& pos) const {
    if (p_.members.empty()) return;
    Cell low = pos[p_.members.front()];
    for (int r : p_.members) low = {std::min(low.x, pos[r].x), std::min(low.y, pos[r].y)};
    for (int r : p_.members) pos[r] = pos[r] - low;
  }

  // For every two-way exit of r that does not line up, moves the rooms beyond r in the exit's
  // direction across so that the far room comes level with r. Rooms only move sideways to the
  // exit; a gap along the exit itself is left for compaction.
  void AlignAfterPlacing(Positions& pos, int r) const {
    for (int d = 0; d < 4; ++d) {
      const int s = rooms_.exit[r][d];
      if (s == kNoRoom || !p_.in[s] || !rooms_.two_way[r][d] || Satisfied(pos, r, d)) continue;
      // Both positions are taken before anything moves and held for the whole correction, even
      // though s itself is among the rooms that move.
      const Cell at_r = pos[r];
      const Cell at_s = pos[s];
      const Cell off = at_s - (at_r + kStep[d]);
      if (off.x != 0 && off.y != 0) break;
      for (int t : p_.members) {
        Cell& q = pos[t];
        if ((d == kLeft && q.x < at_r.x) || (d == kRight && q.x > at_r.x)) {
          if ((off.y > 0 && q.y <= at_s.y) || (off.y < 0 && q.y >= at_s.y)) q.y -= off.y;
        } else if ((d == kUp && q.y < at_r.y) || (d == kDown && q.y > at_r.y)) {
          if ((off.x > 0 && q.x <= at_s.x) || (off.x < 0 && q.x >= at_s.x)) q.x -= off.x;
        }
      }
    }
  }

  // Rooms joined by satisfied two-way exits, as rigid blocks: the roots of a union-find in
  // ascending order, each with its members in ascending order; group[r] is r's root.
  struct Groups {
    std::vector<int> group;
    std::vector<std::pair<int, std::vector<int>>> blocks;
  };

  Groups FindGroups(const Positions& pos) const {
    std::vector<int> parent(rooms_.size());
    for (int r : p_.members) parent[r] = r;
    auto find = [&](int x) {
      while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
      }
      return x;
    };
    for (int a : p_.members) {
      for (int d = 0; d < 4; ++d) {
        if (!rooms_.two_way[a][d] || !Satisfied(pos, a, d)) continue;
        const int root_a = find(a);
        const int root_s = find(rooms_.exit[a][d]);
        if (root_a != root_s) parent[root_a] = root_s;
      }
    }
    Groups groups;
    groups.group.assign(rooms_.size(), kNoRoom);
    std::map<int, std::vector<int>> blocks;
    for (int r : p_.members) {
      groups.group[r] = find(r);
      blocks[groups.group[r]].push_back(r);
    }
    groups.blocks.assign(blocks.begin(), blocks.end());
    return groups;
  }

  // Which rooms stand on each cell.
  using Occupancy = std::unordered_map<Cell, std::vector<int>, CellHash>;

  Occupancy Occupied(const Positions& pos) const {
    Occupancy occupied;
    for (int r : p_.members) occupied[pos[r]].push_back(r);
    return occupied;
  }

  bool HasCollision(const Positions& pos) const {
    std::vector<Cell> cells;
    cells.reserve(p_.members.size());
    for (int r : p_.members) cells.push_back(pos[r]);
    std::sort(cells.begin(), cells.end());
    return std::adjacent_find(cells.begin(), cells.end()) != cells.end();
  }

  // True when moving the group's members by delta would put one onto a room of another group.
  bool Blocked(const Positions& pos, const Occupancy& occupied, const Groups& groups, int id,
               const std::vector<int>& members, Cell delta) const {
    for (int m : members) {
      const auto it = occupied.find(pos[m] + delta);
      if (it == occupied.end()) continue;
      for (int other : it->second)
        if (groups.group[other] != id) return true;
    }
    return false;
  }

  const Rooms& rooms() const { return rooms_; }
  Placement& placement() { return p_; }

 private:
  const Rooms& rooms_;
  Placement& p_;
};

// The two three-step detours that reach the same cell as one step in each direction.
constexpr std::array<std::array<std::array<int, 3>, 2>, 4> kDetours = {{
    {{{kUp, kLeft, kDown}, {kDown, kLeft, kUp}}},
    {{{kUp, kRight, kDown}, {kDown, kRight, kUp}}},
    {{{kLeft, kUp, kRight}, {kRight, kUp, kLeft}}},
    {{{kLeft, kDown, kRight}, {kRight, kDown, kLeft}}},
}};

// The four closed walks around a square, one starting in each direction.
constexpr std::array<std::array<int, 4>, 4> kSquares = {{
    {kUp, kRight, kDown, kLeft},
    {kRight, kDown, kLeft, kUp},
    {kDown, kLeft, kUp, kRight},
    {kLeft, kUp, kRight, kDown},
}};

struct Counters {
  int total = 0;
  int two_way = 0;
  int loop = 0;
};

// Grows the component from its start room until no exit leads to a room that is still free.
class Grower {
 public:
  Grower(Component& component, const std::vector<bool>& unassigned, size_t unassigned_count)
      : c_(component),
        rooms_(component.rooms()),
        p_(component.placement()),
        unassigned_(unassigned),
        unassigned_count_(unassigned_count) {}

  void Run() {
    bool relaxed = false;
    while (true) {
      occupied_ = c_.Occupied(p_.pos);
      const auto candidates = Collect();
      const auto best = Choose(candidates, relaxed);
      int placed = kNoRoom;
      if (best) {
        placed = best->first;
        p_.Add(placed, best->second);
        relaxed = false;
      } else if (!relaxed) {
        relaxed = true;
        continue;
      } else {
        placed = Insert();
        if (placed == kNoRoom) return;
      }
      c_.Normalize(p_.pos);
      c_.AlignAfterPlacing(p_.pos, placed);
      if (p_.members.size() == unassigned_count_) return;
    }
  }

 private:
  using Key = std::tuple<int, int32_t, int32_t>;  // room, x, y

  bool IsFree(Cell c) const { return !occupied_.contains(c); }

  bool IsAt(int r, Cell c) const { return r != kNoRoom && p_.in[r] && p_.pos[r] == c; }

  // A room that may still join this component.
  bool IsOpen(int s) const { return s != kNoRoom && !p_.in[s] && unassigned_[s]; }

  // Detours of k's exit in direction d, over two-way exits and placed rooms, that end at s.
  int ConfirmingDetours(int k, int d, int s) const {
    int confirming = 0;
    for (const auto& detour : kDetours[d]) {
      int current = k;
      Cell at = p_.pos[k];
      bool ok = true;
      for (size_t i = 0; i < detour.size() && ok; ++i) {
        const int e = detour[i];
        if (!rooms_.two_way[current][e]) {
          ok = false;
          break;
        }
        at = at + kStep[e];
        current = rooms_.exit[current][e];
        ok = i < 2 ? IsAt(current, at) : current == s && at == p_.pos[k] + kStep[d];
      }
      if (ok) ++confirming;
    }
    return confirming;
  }

  std::map<Key, Counters> Collect() const {
    std::map<Key, Counters> candidates;
    for (int k : p_.members) {
      for (int d = 0; d < 4; ++d) {
        const int s = rooms_.exit[k][d];
        if (!IsOpen(s)) continue;
        const Cell c = p_.pos[k] + kStep[d];
        if (!IsFree(c)) continue;
        const int w = 12 / rooms_.ExitsTo(k, s);
        Counters& counters = candidates[{s, c.x, c.y}];
        counters.total += w;
        if (rooms_.two_way[k][d]) counters.two_way += w;
        counters.loop += w * ConfirmingDetours(k, d, s);
      }
    }
    return candidates;
  }

  // Closed walks around a square from s at c through placed rooms (one-way exits count).
  int Squares(int s, Cell c) const {
    int squares = 0;
    for (const auto& walk : kSquares) {
      int current = s;
      Cell at = c;
      bool ok = true;
      for (size_t i = 0; i < walk.size() && ok; ++i) {
        const int e = walk[i];
        const int next = rooms_.exit[current][e];
        if (next == kNoRoom) {
          ok = false;
          break;
        }
        at = at + kStep[e];
        current = next;
        ok = i < 3 ? IsAt(current, at) : current == s && at == c;
      }
      if (ok) ++squares;
    }
    return squares;
  }

  std::optional<std::pair<int, Cell>> Choose(const std::map<Key, Counters>& candidates,
                                             bool relaxed) const {
    // Compared in order: more squares, loop, two_way, total, neighbours, then less spread.
    using Rank = std::tuple<int, int, int, int, int, int64_t>;
    std::optional<std::pair<int, Cell>> best;
    Rank best_rank;
    for (const auto& [key, counters] : candidates) {
      const auto [s, x, y] = key;
      const Cell c{x, y};
      const int squares = Squares(s, c);
      if (!relaxed && squares == 0 && counters.two_way == 0 && counters.loop == 0) continue;
      int neighbours = 0;
      for (const Cell step : kStep)
        if (!IsFree(c + step)) ++neighbours;
      int64_t spread = 0;
      for (int e = 0; e < 4; ++e) {
        const int t = rooms_.exit[s][e];
        if (t != kNoRoom && p_.in[t] && rooms_.two_way[s][e]) spread += Distance(c, p_.pos[t]);
      }
      const Rank rank{squares,        counters.loop, counters.two_way,
                      counters.total, neighbours,    -spread};
      if (!best || rank > best_rank) {
        best = {s, c};
        best_rank = rank;
      }
    }
    return best;
  }

  // Every exit into the open leads to an occupied cell: open up a whole column or row at the
  // first such exit and put its room there. Returns the room placed, or kNoRoom if none is left.
  int Insert() {
    for (int k : p_.members) {
      for (int d = 0; d < 4; ++d) {
        const int s = rooms_.exit[k][d];
        if (!IsOpen(s)) continue;
        const Cell c = p_.pos[k] + kStep[d];
        for (int m : p_.members) {
          Cell& q = p_.pos[m];
          switch (d) {
            case kLeft:
              if (q.x <= c.x) --q.x;
              break;
            case kRight:
              if (q.x >= c.x) ++q.x;
              break;
            case kUp:
              if (q.y <= c.y) --q.y;
              break;
            default:
              if (q.y >= c.y) ++q.y;
              break;
          }
        }
        p_.Add(s, c);
        return s;
      }
    }
    return kNoRoom;
  }

  Component& c_;
  const Rooms& rooms_;
  Placement& p_;
  const std::vector<bool>& unassigned_;
  size_t unassigned_count_;
  Component::Occupancy occupied_;
};

// Shifts whole groups so that a misaligned two-way exit between them lines up, as long as that
// raises the score.
void AlignGroups(Component& c) {
  Positions& pos = c.placement().pos;
  const Rooms& rooms = c.rooms();
  int best = c.Score(pos);

  auto try_shift = [&](const Component::Groups& groups, const Component::Occupancy& occupied,
                       int id, Cell delta) {
    if (delta == Cell{}) return false;
    const auto block =
        std::lower_bound(groups.blocks.begin(), groups.blocks.end(), id,
                         [](const auto& entry, int value) { return entry.first < value; });
    const std::vector<int>& members = block->second;
    if (c.Blocked(pos, occupied, groups, id, members, delta)) return false;
    for (int m : members) pos[m] = pos[m] + delta;
    const int score = c.Score(pos);
    if (score > best) {
      best = score;
      return true;
    }
    for (int m : members) pos[m] = pos[m] - delta;
    return false;
  };

  bool changed = true;
  while (changed) {
    changed = false;
    const Component::Groups groups = c.FindGroups(pos);
    const Component::Occupancy occupied = c.Occupied(pos);
    for (int a : c.placement().members) {
      for (int d = 0; d < 4 && !changed; ++d) {
        const int s = rooms.exit[a][d];
        if (s == kNoRoom || !c.placement().in[s] || !rooms.two_way[a][d] || c.Satisfied(pos, a, d))
          continue;
        if (groups.group[a] == groups.group[s]) continue;
        const Cell delta = pos[a] + kStep[d] - pos[s];
        changed = try_shift(groups, occupied, groups.group[s], delta) ||
                  try_shift(groups, occupied, groups.group[a], Cell{} - delta);
      }
      if (changed) break;
    }
  }
}

// A bounded depth-first search over single-room alignments, keeping the best-scoring placement
// it meets.
class Search {
 public:
  explicit Search(Component& c) : c_(c), rooms_(c.rooms()), p_(c.placement()) {}

  void Run() {
    while (true) {
      const int base = c_.Score(p_.pos);
      best_ = p_.pos;
      best_score_ = base;
      path_ = {p_.pos};
      counter_ = 0;
      Explore(p_.pos, kSearchDepth);
      if (best_score_ <= base) return;
      p_.pos = best_;
    }
  }

 private:
  void Explore(const Positions& q, int depth) {
    if (depth == 0 || counter_ >= kSearchSteps) return;
    std::vector<int> count(rooms_.size(), 0);
    for (int a : p_.members) {
      for (int d = 0; d < 4; ++d) {
        const int s = rooms_.exit[a][d];
        if (s == kNoRoom || !p_.in[s] || !rooms_.two_way[a][d] || c_.Satisfied(q, a, d)) continue;
        ++count[a];
        ++count[s];
      }
    }
    std::vector<int> listed;
    for (int r : p_.members)
      if (count[r] > 0) listed.push_back(r);
    std::stable_sort(listed.begin(), listed.end(),
                     [&](int a, int b) { return count[a] > count[b]; });
    if (listed.size() > kSearchRooms) listed.resize(kSearchRooms);

    for (int r : listed) {
      if (counter_ >= kSearchSteps) break;
      Positions t = q;
      c_.AlignAfterPlacing(t, r);
      if (t == q || c_.HasCollision(t)) continue;
      ++counter_;
      const int score = c_.Score(t);
      if (score > best_score_) {
        best_score_ = score;
        best_ = t;
      }
      // Rooms outside the component never move, so whole position vectors serve as keys.
      if (std::find(path_.begin(), path_.end(), t) != path_.end()) continue;
      path_.push_back(t);
      Explore(t, depth - 1);
      path_.pop_back();
    }
  }

  Component& c_;
  const Rooms& rooms_;
  Placement& p_;
  Positions best_;
  int best_score_ = 0;
  std::vector<Positions> path_;
  int counter_ = 0;
};

// Moves groups one cell at a time while that shortens the two-way connections.
void Compact(Component& c) {
  Positions& pos = c.placement().pos;
  bool changed = true;
  while (changed) {
    changed = false;
    const Component::Groups groups = c.FindGroups(pos);
    const Component::Occupancy occupied = c.Occupied(pos);
    for (const auto& [id, members] : groups.blocks) {
      for (const Cell step : kStep) {
        if (c.Blocked(pos, occupied, groups, id, members, step)) continue;
        const int64_t before = c.Length(pos);
        for (int m : members) pos[m] = pos[m] + step;
        if (c.Length(pos) < before) {
          changed = true;
          break;
        }
        for (int m : members) pos[m] = pos[m] - step;
      }
      if (changed) break;
    }
  }
}

// Removes empty columns and rows.
void CompressAxes(Component& c) {
  Positions& pos = c.placement().pos;
  const std::vector<int>& members = c.placement().members;
  std::vector<int32_t> xs, ys;
  for (int r : members) {
    xs.push_back(pos[r].x);
    ys.push_back(pos[r].y);
  }
  for (auto* values : {&xs, &ys}) {
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
  }
  auto rank = [](const std::vector<int32_t>& values, int32_t v) {
    return int32_t(std::lower_bound(values.begin(), values.end(), v) - values.begin());
  };
  for (int r : members) pos[r] = {rank(xs, pos[r].x), rank(ys, pos[r].y)};
}

void Refine(Component& c) {
  AlignGroups(c);
  Search(c).Run();
  AlignGroups(c);
  c.Normalize(c.placement().pos);
  Compact(c);
  CompressAxes(c);
  c.Normalize(c.placement().pos);
}

}  // namespace

Layout AutoLayout(map_t map) {
  Rooms rooms;
  const int first = BuildRooms(map, rooms);
  const size_t n = rooms.size();
  if (n == 0) return {};

  std::vector<bool> unassigned(n, true);
  size_t unassigned_count = n;
  std::vector<Placement> components;
  std::vector<int> singles;
  for (int k = 0; unassigned_count > 0; ++k) {
    int start = k == 0 && unassigned[first] ? first : kNoRoom;
    if (start == kNoRoom)
      start = int(std::find(unassigned.begin(), unassigned.end(), true) - unassigned.begin());
    Placement p(n);
    p.Add(start, {0, 0});
    Component component(rooms, p);
    Grower(component, unassigned, unassigned_count).Run();
    Refine(component);
    for (int r : p.members) unassigned[r] = false;
    unassigned_count -= p.members.size();
    if (p.members.size() == 1)
      singles.push_back(p.members.front());
    else
      components.push_back(std::move(p));
  }

  // Stack the components with an empty row between them, then the single rooms eight to a row.
  std::vector<Cell> cell(n);
  int32_t y0 = 0;
  for (const Placement& p : components) {
    int32_t bottom = 0;
    for (int r : p.members) {
      cell[r] = {p.pos[r].x, y0 + p.pos[r].y};
      bottom = std::max(bottom, p.pos[r].y);
    }
    y0 += bottom + 2;
  }
  int32_t column = 1;
  for (int r : singles) {
    cell[r] = {column, y0};
    if (column + 1 > kSinglesPerRow) {
      ++y0;
      column = 1;
    } else {
      ++column;
    }
  }

  Cell low = cell[0], high = cell[0];
  for (const Cell c : cell) {
    low = {std::min(low.x, c.x), std::min(low.y, c.y)};
    high = {std::max(high.x, c.x), std::max(high.y, c.y)};
  }
  Layout layout(size_t(high.y - low.y + 1),
                std::vector<std::optional<int32_t>>(size_t(high.x - low.x + 1)));
  for (size_t r = 0; r < n; ++r)
    layout[size_t(cell[r].y - low.y)][size_t(cell[r].x - low.x)] = rooms.number[r];
  return layout;
}
