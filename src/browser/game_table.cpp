// The one table of the program's game classes. A game module adds its row here and nowhere else:
//   a fixed game:   #include "modules/xx_game.h"   and   MakeFixedGame<XX_Game>,   in fixed_games;
//   a folder class: #include "modules/jsw_game.h"  and   {"games/JSW48", MakeFolderGame<JSW48_Game>},
//                   in folder_games (it is constructed with a title and a snapshot path).
// Titles and snapshot names come from the classes themselves, not from this table; the order of
// the rows matters only before the catalogue is sorted, and folders are scanned in row order.
#include "browser/catalogue.h"
#include "modules/cc_game.h"

const CatalogueRows& ProgramCatalogueRows() {
  static const CatalogueRows rows{
      .fixed_games = {MakeFixedGame<CC_Game>},
      .folder_games = {},
  };
  return rows;
}
