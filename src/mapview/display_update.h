// The view's side of a stepped frame: the rooms' screens into the display buffer, the masks a
// module asked for, and the changed rows of both data textures uploaded. The shell calls
// UpdateDisplay once after each RunFrame.
#pragma once

class Game;
class TileView;

// Copies the screens of the game's ready tiles into the view's display buffer, each at its slot;
// a tile whose captured picture is still held keeps it and counts its delay down. A Spectrum
// game's frame jobs already copied the screens of the tiles they ran, so only tiles whose screens
// may have changed otherwise are looked at: the focused one, those that just became ready or
// whose held picture ran out, and every tile after the map was rebuilt or the view's program was
// made (for other games, every tile). Of those, only the parts that differ are copied (and marked
// for upload). Afterwards the display buffer holds what every room shows: the one place others
// read a picture of the map from.
void CopyTileScreens(Game& game, TileView& view);

// One stepped frame's display work: CopyTileScreens, the masks of tiles that asked for one, and
// the upload of the texture rows that changed (those RunFrame did not send already: see
// TileView::upload_settled_rows).
void UpdateDisplay(Game& game, TileView& view);
