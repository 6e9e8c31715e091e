// Layout files: a text grid of two-character cells (two hex digits or two spaces) that arranges a
// game's rooms, one line per grid row. The user may edit them; the program writes one only when
// a game's layout is reset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/types.h"

// "layouts/" + the snapshot name with its extension replaced by ".txt".
std::string LayoutFileName(const std::string& snapshot_name);

// Layout files are small; a larger file is not one (a full 256-room grid takes a few kilobytes).
inline constexpr uintmax_t kMaxLayoutFileSize = uintmax_t{1} << 20;

// The layout in the file, or no value when it is missing, unreadable, larger than
// kMaxLayoutFileSize or malformed.
std::optional<Layout> ReadLayoutFile(const std::filesystem::path& path);

// The file's text for a layout: each row's cells joined by single spaces, each row ending in a
// line feed.
std::string LayoutFileText(const Layout& layout);

// Writes the layout, creating the folder. The new content goes to a temporary file beside the
// old one and is renamed over it, so a crash mid-write never leaves a half-written layout.
// A file that cannot be opened is silently not written; a folder that cannot be created throws.
void WriteLayoutFile(const std::filesystem::path& path, const Layout& layout);
