// Any 128K game built on the Jet Set Willy engine found in the folder games/JSW128: hooks and
// cheats located by the engine's code patterns, the map laid out from the rooms in RAM banks 1, 3,
// 4 and 6.
#pragma once

#include <string>

#include "modules/jsw128_engine.h"

class JSW128_Game : public Jsw128Engine {
 public:
  // title: the file name without ".sna"; snapshot: "JSW128/" and the file name.
  JSW128_Game(const std::string& title, const std::string& snapshot);
};
