// The one start of libspectrum, for every file of the machine library that calls it.
#pragma once

// Sets the library's message function (its last message on each thread is kept for the
// program's own error texts) and initialises it, once per process; safe from any thread.
void InitLibspectrum();
