// Bus traffic of the processor: every memory and port access an instruction makes goes through
// these helpers, in the order the instruction performs it: to a page of memory where the machine
// has set one, else to the record's callbacks.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/z80.h"
#include "machine/z80_core.h"
#include "machine/z80_inline.h"

namespace z80 {

constexpr unsigned kPageShift = 14;
constexpr uint16_t kPageMask = 0x3FFF;

// Whether `page` (of read_pages or write_pages) is set. In the record's way of running the machine
// set no read page when the Run began (and most likely no write page either), so the callback is
// the path laid out straight on.
template <class L, class Byte>
Z80_INLINE bool Mapped(Byte* page) {
  if constexpr (L::kPagesRare) {
    if (page) [[unlikely]]
      return true;
    return false;
  } else {
    return page != nullptr;
  }
}

// The byte at `address`, from its page where the machine set one, else from the callback.
template <class L>
Z80_INLINE uint8_t ReadThrough(Z80Cpu& c, L& l, Z80ReadFn callback, uint16_t address) {
  if (l.memory) return l.memory[address];
  const uint8_t* page = c.read_pages[address >> kPageShift];
  if (Mapped<L>(page)) return page[address & kPageMask];
  Publish(c, l);
  uint8_t value = callback(c.context, address);
  Retake(c, l);
  return value;
}

// Where both bytes of the word at `address` lie in one page that the machine set, a pointer to
// its low byte there; else null, and the word goes byte by byte (page-crossing words, words
// wrapping at FFFF, and callback memory see each byte in bus order as before).
template <class L, class Byte>
Z80_INLINE Byte* WordInPage(Byte* const (&pages)[4], uint16_t address) {
  Byte* page = pages[address >> kPageShift];
  if (!Mapped<L>(page) || (address & kPageMask) == kPageMask) return nullptr;
  return page + (address & kPageMask);
}

// The Z80 and the host (see the register views) are both little-endian: a word copies as is.
Z80_INLINE uint16_t LoadWord(const uint8_t* bytes) {
  uint16_t value;
  std::memcpy(&value, bytes, 2);
  return value;
}

Z80_INLINE void StoreWord(uint8_t* bytes, uint16_t value) { std::memcpy(bytes, &value, 2); }

// An opcode (M1) read.
template <class L>
Z80_INLINE uint8_t Opcode8(Z80Cpu& c, L& l, uint16_t address) { return ReadThrough(c, l, c.FetchOpcode, address); }

// A byte of the instruction stream after the opcode (operands, displacements).
template <class L>
Z80_INLINE uint8_t Operand8(Z80Cpu& c, L& l, uint16_t address) { return ReadThrough(c, l, c.FetchOperand, address); }

template <class L>
Z80_INLINE uint16_t Operand16(Z80Cpu& c, L& l, uint16_t address) {
  if (l.memory && address != 0xFFFF) return LoadWord(l.memory + address);
  if (const uint8_t* word = WordInPage<L>(c.read_pages, address)) return LoadWord(word);
  uint8_t low = Operand8(c, l, address);
  return static_cast<uint16_t>(low | (Operand8(c, l, static_cast<uint16_t>(address + 1)) << 8));
}

template <class L>
Z80_INLINE uint8_t Read8(Z80Cpu& c, L& l, uint16_t address) { return ReadThrough(c, l, c.ReadMemory, address); }

template <class L>
Z80_INLINE void Write8(Z80Cpu& c, L& l, uint16_t address, uint8_t value) {
  uint8_t* page = c.write_pages[address >> kPageShift];
  if (Mapped<L>(page)) {
    page[address & kPageMask] = value;
  } else {
    Publish(c, l);
    c.WriteMemory(c.context, address, value);
    Retake(c, l);
  }
}

template <class L>
Z80_INLINE uint16_t Read16(Z80Cpu& c, L& l, uint16_t address) {
  if (l.memory && address != 0xFFFF) return LoadWord(l.memory + address);
  if (const uint8_t* word = WordInPage<L>(c.read_pages, address)) return LoadWord(word);
  uint8_t low = Read8(c, l, address);
  return static_cast<uint16_t>(low | (Read8(c, l, static_cast<uint16_t>(address + 1)) << 8));
}

template <class L>
Z80_INLINE void Write16(Z80Cpu& c, L& l, uint16_t address, uint16_t value) {
  if (uint8_t* word = WordInPage<L>(c.write_pages, address)) {
    StoreWord(word, value);
    return;
  }
  Write8(c, l, address, static_cast<uint8_t>(value));
  Write8(c, l, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

template <class L>
Z80_INLINE uint8_t In(Z80Cpu& c, L& l, uint16_t port) {
  Publish(c, l);
  uint8_t value = c.ReadPort(c.context, port);
  Retake(c, l);
  return value;
}

template <class L>
Z80_INLINE void Out(Z80Cpu& c, L& l, uint16_t port, uint8_t value) {
  Publish(c, l);
  c.WritePort(c.context, port, value);
  Retake(c, l);
}

// SP drops by two first; the high byte goes to the higher address and is written first.
template <class L>
Z80_INLINE void Push(Z80Cpu& c, L& l, uint16_t value) {
  uint16_t sp = c.sp;
  c.sp = static_cast<uint16_t>(sp - 2);
  if (uint8_t* word = WordInPage<L>(c.write_pages, static_cast<uint16_t>(sp - 2))) {
    StoreWord(word, value);
    return;
  }
  Write8(c, l, static_cast<uint16_t>(sp - 1), static_cast<uint8_t>(value >> 8));
  Write8(c, l, static_cast<uint16_t>(sp - 2), static_cast<uint8_t>(value));
}

template <class L>
Z80_INLINE uint16_t Pop(Z80Cpu& c, L& l) {
  uint16_t value = Read16(c, l, c.sp);
  c.sp = static_cast<uint16_t>(c.sp + 2);
  return value;
}

}  // namespace z80
