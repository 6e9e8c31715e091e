// JSW128_Game: a 128K Jet Set Willy engine game from the folder games/JSW128.
#include "modules/jsw128_game.h"

JSW128_Game::JSW128_Game(const std::string& title, const std::string& snapshot)
    : Jsw128Engine(title, snapshot, Jsw128Kind::kJsw128) {}
