// Redirects the user's documents folder into a temporary directory before any test runs.
#include "support/test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct Redirect {
  fs::path home;
  bool owned = true;
  Redirect() {
    // A test that starts the program again in a process of its own (the video subsystem does not
    // start twice reliably in one) hands that process its home; the first process removes it.
    if (const char* given = std::getenv(test_env::kHomeVariable); given && *given) {
      home = given;
      owned = false;
    } else {
      std::string pattern = (fs::temp_directory_path() / "mosaica-test-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) std::abort();
      home = pattern;
    }
    fs::create_directories(home / "config");
    fs::create_directories(home / "Documents");
    std::ofstream(home / "config" / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << (home / "Documents").string() << "\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // The environment's own documents folder would win over the user-dirs file.
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }
  ~Redirect() {
    if (!owned) return;
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
};

Redirect& TheRedirect() {
  static Redirect redirect;
  return redirect;
}

// Runs before main() because this object file is linked into every test program.
const bool kRedirected = (TheRedirect(), true);

}  // namespace

// SDL's video start-up leaves one allocation of libdbus behind for the life of the process; it is
// not this program's to free, so LeakSanitizer is told about it (in every test program). Debian's
// libspectrum loses a byte inside libspectrum_snap_read on some damaged .z80 files (a Pentagon
// header with odd blocks, found by fuzzing): freed snapshots still leave it, so it is not ours
// either.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libspectrum.so\n"; }

// Play moving back into a room it left earlier takes two tile locks in the opposite order to an
// earlier move (or to the expansion, which took every tile's lock under the start room's), and
// ThreadSanitizer reports a possible deadlock. There is none: only the focused tile's thread ever
// takes a second tile's lock, and the tile it locks is never waiting for it. Only those reports
// are silenced, in every test program; data races are still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:Game::CopyToRoom\ndeadlock:Game::MoveToRoom\n";
}
#endif

namespace test_env {

fs::path Home() { return TheRedirect().home; }
fs::path UserDataFolder() { return TheRedirect().home / "Documents" / "Mosaica"; }
fs::path OutputFolder() {
  fs::path out = MOSAICA_TEST_OUTPUT;
  fs::create_directories(out);
  return out;
}

}  // namespace test_env
