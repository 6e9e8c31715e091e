// Where the Spectrum machines find a game's snapshot file, and how they name it in messages.
#pragma once

#include <filesystem>
#include <string>

// An absolute path as it stands (a file dropped on the window); any other name is looked up as
// "games/<name>" in the data folders.
std::filesystem::path SnapshotFilePath(const std::string& snapshot_name);

// The name as given, or only the file name of an absolute path.
std::string SnapshotDisplayName(const std::string& snapshot_name);

// The snapshot a fixed game loads when it is given none: "<title>.sna", or, when no data folder
// has that, the first of "<title>.z80" and "<title>.szx" (small letters, then capitals) that one has,
// and after those the tapes "<title>.tzx", ".tap", ".pzx" and ".csw" (likewise).
std::string TitleSnapshotName(const std::string& title);
