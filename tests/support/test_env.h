// Every test program runs with its own per-user data folder in a fresh temporary directory, so
// tests never read or write the real user's files. The redirection happens before main().
#pragma once

#include <filesystem>

namespace test_env {

// Set to a home, this test process uses that one (and leaves it in place) instead of a new one:
// for a second process of a test that must see the first one's files.
inline constexpr const char* kHomeVariable = "MOSAICA_TEST_HOME";

// The temporary home of this test process (HOME and XDG_CONFIG_HOME point into it).
std::filesystem::path Home();
// The per-user data folder the program will use (documents/Mosaica); not created.
std::filesystem::path UserDataFolder();
// Where tests write what a person should look at or listen to.
std::filesystem::path OutputFolder();

}  // namespace test_env
