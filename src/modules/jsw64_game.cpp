// JSW64_Game: a 128K Jet Set Willy engine game from the folder games/JSW64.
#include "modules/jsw64_game.h"

JSW64_Game::JSW64_Game(const std::string& title, const std::string& snapshot)
    : Jsw128Engine(title, snapshot, Jsw128Kind::kJsw64) {}
