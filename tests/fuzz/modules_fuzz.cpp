// Every fixed game module on arbitrary memory: Load, the map, and (when asked) Start and a few
// frames with keys held, so that the hooks run on what the memory makes of them. Byte 0 picks the
// module; bit 0 of byte 1 puts each hook's expected opcode in place so that Load gets past its
// hooks, bit 1 starts the game and runs it up to the map's expansion; bits 2-7 pick held keys. The rest is RAM from
// 4000 on (48K: the 48K of RAM; 128K: pages 5, 2, 0 first, as the address space shows them, then 1, 3, 4, 6, 7).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "browser/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "machine/snapshot.h"
#include "machine/spectrum_128.h"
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
#include "modules/jsw2_game.h"
#include "modules/jsw2plus_game.h"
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
#include "support/snapshot_builder.h"

namespace {

struct Module {
  FixedGameMaker make;
  const ModuleTables& (*tables)();
};

template <class G>
Module Row() {
  return {MakeFixedGame<G>, G::Tables};
}

const std::vector<Module>& Modules() {
  static const std::vector<Module> modules = {
      Row<AA_Game>(),  Row<AGC_Game>(),  Row<AWM_Game>(), Row<CC_Game>(),  Row<CY_Game>(),   Row<DD2_Game>(),
      Row<DD_Game>(),  Row<FE_Game>(),   Row<FL_Game>(),  Row<JF_Game>(),  Row<JSW2_Game>(), Row<JSW2Plus_Game>(),
      Row<JSW_Game>(), Row<MOTR_Game>(), Row<NOY_Game>(), Row<NTA_Game>(), Row<SD_Game>(),   Row<SQ_Game>(),
      Row<SW_Game>(),  Row<TLL_Game>(),  Row<TT_Game>(),  Row<UW_Game>(),  Row<WL_Game>()};
  return modules;
}

// Keys a game might wait for: SPACE, ENTER, 0, 1, the cursor-ish Q A O P.
constexpr std::array<int32_t, 6> kKeys = {44, 40, 39, 30, 20, 4};

// The errors a map build or a running game may raise. Ant Attack takes its view direction from the
// game's memory (and keeps the last one): one outside 0 to 3 is the index error of its
// orientation table.
void ExpectMapError(const Game& game, const std::exception& e) {
  if (dynamic_cast<const std::out_of_range*>(&e) && dynamic_cast<const AA_Game*>(&game)) {
    fuzz::ExpectKnownError(e, {"array::at: {}"});
    return;
  }
  fuzz::ExpectKnownError(e, {fuzz::kMapErrors});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every fixed module of the program's catalogue is here.
  if (ProgramCatalogueRows().fixed_games.size() != Modules().size()) fuzz::Fail("a fixed module is missing here");
  fuzz::WriteDataFile("48.rom", fuzz::InterruptRom(0x4000));
  fuzz::WriteDataFile("128.rom", fuzz::InterruptRom(0x8000));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Module& module = Modules()[data[0] % Modules().size()];
  const uint8_t flags = data[1];
  const std::span<const uint8_t> ram(data + 2, size - 2);

  // One instance per module serves every run (a game's worker threads are costly to start):
  // Load starts from a fresh template each time, and the hooks of the previous run are dropped.
  static std::vector<std::shared_ptr<Game>> games(Modules().size());
  std::shared_ptr<Game>& game = games[data[0] % Modules().size()];
  if (!game) game = module.make({});  // the game's own snapshot name
  game->code_hooks.clear();
  game->pressed_keys.clear();
  game->deferred_tasks.clear();
  game->tiles.clear();
  game->active_room = 0;
  const bool is_128k = dynamic_cast<Spectrum128*>(game.get()) != nullptr;
  SnapshotBuilder b;
  b.pc = 0x8000;
  b.im = 1;
  b.iff = true;
  static constexpr std::array<size_t, 8> kPageOrder = {5, 2, 0, 1, 3, 4, 6, 7};
  for (size_t k = 0; k < ram.size(); ++k) {
    const size_t page = kPageOrder[k / kPageSize];
    if (k / kPageSize >= (is_128k ? 8u : 3u)) break;
    b.pages[page][k % kPageSize] = ram[k];
  }
  if (flags & 1) {
    for (const HookSpec& hook : module.tables().hooks) b.At(hook.address) = hook.opcode;
  }
  fuzz::WriteDataFile("games/" + game->snapshot_name, is_128k ? b.Build128K() : b.Build48K());

  try {
    game->Load();
  } catch (const std::exception& e) {
    fuzz::ExpectKnownError(e, {fuzz::kHookErrors});
    return 0;
  }
  // What the module says about itself holds together.
  game->GetCheats();
  game->GetPanels();
  try {
    // Possibly empty: the expansion then fails with "map has no rooms".
    game->ExpansionMap();
  } catch (const std::exception& e) {
    ExpectMapError(*game, e);
  }
  if (!(flags & 2)) return 0;
  try {
    game->Start(false);
    for (size_t k = 0; k < kKeys.size(); ++k) {
      if (flags & (4 << k)) game->pressed_keys.push_back(kKeys[k]);
    }
    // A few frames of the start room, up to the expansion of the map (whose every room is then
    // patched; running a full map's hundreds of machines would slow the search too much).
    for (int frame = 0; frame < 3 && game->tiles.size() == 1; ++frame) game->RunFrame();
    FUZZ_CHECK(!game->tiles.empty());
    game->TileForRoom(game->active_room);
  } catch (const std::exception& e) {
    ExpectMapError(*game, e);
  }
  return 0;
}
