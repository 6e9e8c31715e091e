// The one start of libspectrum, for every file of the machine library that calls it.
#pragma once

// Quietens the library's messages (the program words its own) and initialises it, once per
// process; safe from any thread.
void InitLibspectrum();
