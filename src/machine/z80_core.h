// What the run loop and the instruction tables share inside the core: the handler type, the five
// dispatch tables, and the steps that both the loop and an instruction can start (idling in HALT,
// servicing requests).
#pragma once

#include <array>
#include <cstdint>

#include "machine/z80.h"

namespace z80 {

// A handler performs one whole instruction, advances pc itself and returns its T-states.
using Handler = uint8_t (*)(Z80Cpu&);
using HandlerTable = std::array<Handler, 256>;

extern const HandlerTable kMainTable;     // unprefixed opcodes
extern const HandlerTable kCbTable;       // CB xx
extern const HandlerTable kEdTable;       // ED xx
extern const HandlerTable kIndexTable;    // DD xx / FD xx, HL replaced by current_index
extern const HandlerTable kIndexCbTable;  // DD CB d xx / FD CB d xx, on the byte at memptr

// Idles in HALT until a request arrives or the budget is used (defined with the run loop).
void IdleHalted(Z80Cpu& c);

// Looks at pending requests before an instruction. Returns true when one was accepted (the loop
// then tests the budget again), false when the next instruction is to run.
bool ServiceRequests(Z80Cpu& c);

// Step 3 of a Run: whole instructions while the budget lasts (defined with the tables).
void RunInstructions(Z80Cpu& c);

}  // namespace z80
