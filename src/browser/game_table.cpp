// The one table of the program's game classes. A game module adds its row here and nowhere else:
//   a fixed game:   #include "modules/xx_game.h"   and   FixedModuleRow<XX_Game>(),   in fixed_games;
//   a folder class: #include "modules/jsw_game.h"  and   {"games/JSW48", MakeFolderGame<JSW48_Game>},
//                   in folder_games (it is constructed with a title and a snapshot path).
// Titles and snapshot names come from the classes themselves, not from this table; the order of
// the rows matters only before the catalogue is sorted, and folders are scanned in row order.
#include "browser/catalogue.h"
#include "modules/aa_game.h"
#include "modules/agc_game.h"
#include "modules/awm_game.h"
#include "modules/cc_game.h"
#include "modules/cy_game.h"
#include "modules/dd2_game.h"
#include "modules/dd_game.h"
#include "modules/fe_game.h"
#include "modules/fl_game.h"
#include "modules/jf_game.h"
#include "modules/jsw128_game.h"
#include "modules/jsw2_game.h"
#include "modules/jsw2plus_game.h"
#include "modules/jsw48_game.h"
#include "modules/jsw64_game.h"
#include "modules/jsw_game.h"
#include "modules/motr_game.h"
#include "modules/noy_game.h"
#include "modules/nta_game.h"
#include "modules/sd_game.h"
#include "modules/sq_game.h"
#include "modules/sw_game.h"
#include "modules/tll_game.h"
#include "modules/tt_game.h"
#include "modules/uw_game.h"
#include "modules/wl_game.h"

const CatalogueRows& ProgramCatalogueRows() {
  static const CatalogueRows rows{
      .fixed_games = {FixedModuleRow<CC_Game>(),       FixedModuleRow<AWM_Game>(),  FixedModuleRow<JF_Game>(),
                      FixedModuleRow<DD_Game>(),       FixedModuleRow<DD2_Game>(),  FixedModuleRow<FE_Game>(),
                      FixedModuleRow<FL_Game>(),       FixedModuleRow<JSW_Game>(),  FixedModuleRow<JSW2_Game>(),
                      FixedModuleRow<JSW2Plus_Game>(), FixedModuleRow<MOTR_Game>(), FixedModuleRow<NOY_Game>(),
                      FixedModuleRow<NTA_Game>(),      FixedModuleRow<AA_Game>(),   FixedModuleRow<AGC_Game>(),
                      FixedModuleRow<CY_Game>(),       FixedModuleRow<SD_Game>(),   FixedModuleRow<SQ_Game>(),
                      FixedModuleRow<SW_Game>(),       FixedModuleRow<TLL_Game>(),  FixedModuleRow<TT_Game>(),
                      FixedModuleRow<UW_Game>(),       FixedModuleRow<WL_Game>()},
      .folder_games = {{"games/JSW48", MakeFolderGame<JSW48_Game>},
                       {"games/JSW128", MakeFolderGame<JSW128_Game>},
                       {"games/JSW64", MakeFolderGame<JSW64_Game>}},
  };
  return rows;
}
