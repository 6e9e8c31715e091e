// Any 128K game built on the Jet Set Willy engine found in the folder games/JSW64: hooks and
// cheats located by the engine's code patterns, the map laid out from the rooms in RAM banks 1, 3,
// 4 and 6.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_128.h"
#include "modules/jsw_readers.h"

class JSW64_Game : public Spectrum128 {
 public:
  // title: the file name without ".sna"; snapshot: "JSW64/" and the file name.
  JSW64_Game(const std::string& title, const std::string& snapshot);

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  std::vector<Panel> GetPanels() override;

  // What the code scans of the last Load found.
  const Jsw128Scan& scan() const { return scan_; }

 private:
  Jsw128Scan scan_;
};
