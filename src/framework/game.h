// Game: the interface of every mapped game, the data every game owns, and the room-model services
// (start, layouts to rooms, grid maps, tile construction and room lookup).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/tile.h"
#include "framework/types.h"
#include "framework/worker_pool.h"

class TileView;

// Which cheats ApplyCheats puts in force: those the user enabled, or all of them.
enum class CheatsInForce { kEnabled, kAll };

// A code hook and the opcode byte that the hook opcode replaced in memory.
struct HookEntry {
  CodeHook hook;
  uint8_t opcode = 0;
};

class Game {
 public:
  Game(std::string title, std::string snapshot_name);
  virtual ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // The virtual operations, in their fixed slot order.
  virtual void Load() = 0;
  virtual MapRoom GetStartRoom() = 0;
  virtual void Start(bool reset_layout);
  virtual std::vector<Cheat>& GetCheats();
  virtual void PatchTile(Tile& tile) = 0;
  virtual Tile CreateTile(const MapRoom& room) = 0;
  virtual std::vector<MapRoom> GetMap();
  virtual std::optional<Layout> GetLayout();
  virtual std::optional<LayoutSpec> GetLayoutSpec();
  virtual void AdjustMap(std::vector<MapRoom>& rooms);
  virtual std::vector<Panel> GetPanels() = 0;
  virtual void EndTileFrame(Tile& tile) = 0;
  virtual void RunFrame() = 0;
  virtual bool HasAY();
  virtual int32_t ClockHz();
  virtual std::string GetStatus();
  virtual uint8_t TemplateByte(uint16_t address) = 0;
  virtual void InstallCodeHook(std::vector<uint8_t>& memory, uint16_t address, uint8_t expected_opcode,
                               CodeHook hook) = 0;
  virtual uint8_t DispatchCodeHook(uint16_t address, Tile& tile) = 0;
  virtual void BuildMask(Tile& tile, std::span<const uint8_t> screen, std::span<uint8_t> mask) = 0;
  virtual void AttachView() = 0;
  virtual void CopyTileState(const Tile& from, Tile& to) = 0;
  virtual std::vector<ScreenPoint> GetMaskSeeds(const Tile& tile) = 0;
  // After the fixed slots: the game's own keys for the pause menu's legend. Base: none.
  virtual std::vector<KeyLegend> GetKeys();
  // A room the pause menu may forget (a learned map's focused room), if any. Base: none.
  virtual std::optional<int32_t> ForgettableRoom();
  // Forgets that room: it is learned afresh when play comes back to it. Base: nothing.
  virtual void ForgetRoom(int32_t room);

  // The first tile (in vector order) that shows the room; throws when none does.
  Tile& TileForRoom(int32_t room);
  // Replaces all tiles with one per room, in order, and publishes the map's extent to the view.
  void BuildTiles(const std::vector<MapRoom>& rooms);
  // Rooms of a layout, converted with the game's LayoutSpec, then AdjustMap.
  std::vector<MapRoom> LayoutToMap(const Layout& layout);
  // Whether every room of the layout, placed with the spec, lies well inside the range of map
  // coordinates (within 2^30 pixels of the origin, so that room edges, the map's extent and a
  // module's adjustments cannot overflow). A layout file that does not fit is treated as malformed.
  static bool LayoutFits(const Layout& layout, const LayoutSpec& spec);
  // The rooms the full map gets when play begins: from the layout file if one reads and fits, else
  // from the built-in layout, else GetMap. Read afresh on every call.
  std::vector<MapRoom> ExpansionMap();
  // Throws what expanding the map into `room` would: "map has no rooms" when ExpansionMap is
  // empty, "non-existent room {:x} requested" when it lacks the room. Lets a game refuse at load
  // a map it could never start.
  void CheckExpansion(int32_t room);
  // A columns x rows grid of rooms numbered row * columns + column; the filter may change or drop
  // each room.
  static std::vector<MapRoom> BuildGridMap(int32_t columns, int32_t rows, int32_t width, int32_t height, int32_t gap_x,
                                           int32_t gap_y, int32_t source_x, int32_t source_y,
                                           RoomFilter filter = nullptr);

  // Writes the pokes of every cheat of GetCheats into the tile's memory, in list order: the poke's
  // value where the cheat is in force, where it is not the snapshot's byte (TemplateByte), which
  // undoes it. The caller holds the tile's lock.
  void ApplyCheats(Tile& tile, CheatsInForce in_force);

  // Map phases, called from code hooks of the focused tile (with its lock held); each does
  // nothing when called for a background tile.
  // Ends the source's frame and rebuilds the map as one tile per room, play continuing in `room`.
  void ExpandMap(Tile& source, int32_t room, std::optional<int32_t> view_room = std::nullopt);
  // Ends the source's frame and goes back to the single start tile, keeping the room number.
  void CollapseMap(Tile& source);
  // Moves play and the focus into the tile of `room` at once.
  void MoveToRoom(Tile& from, int32_t room, TileCallback after = nullptr, TileCallback before = nullptr);
  // Seeds the tile of `room` with the focused tile's state as a background room.
  void CopyToRoom(Tile& from, int32_t room, TileCallback after = nullptr);

  // Members in their fixed order (destroyed in reverse: hooks first, the view last).
  std::shared_ptr<TileView> view;
  std::string title;
  std::string snapshot_name;
  WorkerPool worker_pool;
  bool jump_view = false;
  // Written by the focused tile's thread or the main thread, read by every worker.
  std::atomic<int32_t> active_room = 0;
  std::vector<Tile> tiles;
  std::vector<DeferredTask> deferred_tasks;
  uint8_t joystick_bits = 0;
  std::vector<int32_t> pressed_keys;
  std::map<uint16_t, HookEntry> code_hooks;

  // Counts BuildTiles calls: a change means every tile may be a different room now.
  uint64_t MapGeneration() const { return map_generation_; }

 private:
  // Counts map rebuilds, so that a queued map change whose tile was rebuilt away is dropped.
  uint64_t map_generation_ = 0;
  // Moves the tile at `index` out of the vector, leaving a default tile, if the map is still the
  // one that queued the change.
  std::optional<Tile> TakeQueuedTile(size_t index, uint64_t generation);
  void ResetLayoutFile();
  // The layout file's layout, unless it is missing, malformed or does not fit the game's spec.
  std::optional<Layout> ReadUsableLayoutFile(const std::filesystem::path& path);
  void ExpandTask(Tile source, int32_t room, std::optional<int32_t> view_room);
  void CollapseTask(Tile source);
  std::vector<MapRoom> ConvertLayout(const Layout& layout, const LayoutSpec& spec);
};

// Copies the tile's screen into its slot of the view and holds that picture for delay_frames
// stepped frames, the shell leaving the slot alone meanwhile; nothing when the slot lies outside
// the view's buffer.
void CaptureScreen(TileView& view, Tile& tile, int32_t delay_frames);
