// TileState: the one place that knows which parts of a tile make up a room's state.
#include "framework/tile.h"

#include <utility>

#include "framework/spectrum_game.h"

namespace {

// Every part of a room's state, from a tile or a state into another. A source passed as an
// rvalue gives its memory buffer away; otherwise the bytes are copied into the destination's
// buffer, which vector assignment keeps when it is large enough.
template <class From, class To>
void AssignRegisters(const From& from, To& to) {
  to.cpu = from.cpu;
  to.port_7ffd = from.port_7ffd;
  to.page_map = from.page_map;
}

template <class From, class To>
void AssignState(From&& from, To& to) {
  AssignRegisters(from, to);
  to.memory = std::forward<From>(from).memory;
}

void MapOwnPages(Tile& tile) {
  if (tile.game) tile.game->MapTilePages(tile);
}

}  // namespace

void TileState::Capture(const Tile& tile) { AssignState(tile, *this); }

void TileState::Capture(Tile&& tile) { AssignState(std::move(tile), *this); }

void TileState::Restore(Tile& tile) const& {
  AssignState(*this, tile);
  MapOwnPages(tile);
}

void TileState::Restore(Tile& tile) && {
  AssignState(std::move(*this), tile);
  MapOwnPages(tile);
}

void TileState::Copy(const Tile& from, Tile& to) {
  AssignState(from, to);
  MapOwnPages(to);
}

void TileState::CaptureRegisters(const Tile& tile) { AssignRegisters(tile, *this); }

void TileState::RestoreRegisters(Tile& tile) const {
  AssignRegisters(*this, tile);
  MapOwnPages(tile);
}
