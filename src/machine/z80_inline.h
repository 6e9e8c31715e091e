// Z80_INLINE marks the core's small helpers and instruction bodies: the instruction loop calls
// the bodies by name, and each is meant to become part of the loop rather than a call (the loop
// is too large for the compiler's own inlining limits).
#pragma once

#if defined(__GNUC__)
#define Z80_INLINE [[gnu::always_inline]] inline
#else
#define Z80_INLINE inline
#endif
