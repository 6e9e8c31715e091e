// A Spectrum game whose ROM and snapshot are built in code rather than read from the data folders,
// with a settable map and optional hooks: the smallest real game for framework tests. Header-only,
// for test programs that link the spectrum library.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "machine/snapshot.h"
#include "machine/spectrum_128.h"
#include "machine/spectrum_48.h"
#include "support/snapshot_builder.h"

template <class Machine>
class CodeGame : public Machine {
 public:
  // rom: 16K for the 48K machine, 32K for the 128K one.
  CodeGame(std::vector<uint8_t> rom, SnapshotBuilder snapshot)
      : Machine("Code Game", "Code Game.sna"), rom_(std::move(rom)), snapshot_(std::move(snapshot)) {}

  void Load() override {
    if constexpr (std::is_base_of_v<Spectrum128, Machine>) {
      Load128KSnapshot(rom_, snapshot_.Build128K(), this->snapshot_name, this->memory_template, this->cpu_template,
                       this->paging_byte);
    } else {
      Load48KSnapshot(rom_, snapshot_.Build48K(), this->snapshot_name, this->memory_template, this->cpu_template);
    }
    if (install_hooks) install_hooks(*this);
  }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }
  std::vector<MapRoom> GetMap() override { return rooms; }

  // Called at the end of Load, with the memory template filled: install hooks here.
  std::function<void(CodeGame&)> install_hooks;
  std::vector<MapRoom> rooms;

 private:
  std::vector<uint8_t> rom_;
  SnapshotBuilder snapshot_;
};

using CodeGame48 = CodeGame<Spectrum48>;
using CodeGame128 = CodeGame<Spectrum128>;
