// Room numbers in messages are lowercase hexadecimal (negative ones with a minus sign).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string RoomHex(int32_t room) {
  char text[16];
  int64_t value = room;
  std::snprintf(text, sizeof text, "%s%llx", value < 0 ? "-" : "",
                static_cast<unsigned long long>(value < 0 ? -value : value));
  return text;
}
