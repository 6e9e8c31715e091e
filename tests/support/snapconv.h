// Converts snapshots with snapconv (Debian's fuse-emulator-utils), a program no one here wrote, so
// that .z80 and .szx fixtures come from the same library real collections were made with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snapconv {

// Whether snapconv was found when the tests were configured.
bool Available();
// What a test that needs it says when it skips.
inline constexpr const char* kMissing =
    "snapconv (Debian's fuse-emulator-utils, installed by scripts/setup) was not found: cannot make .z80/.szx fixtures";

// The snapshot converted into `extension` (".z80" or ".szx"); `from_extension` names the input's
// format (".sna" for the snapshot builder's files). Fails the calling test when snapconv does.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& snapshot, const std::string& extension,
                             const std::string& from_extension = ".sna");

}  // namespace snapconv
