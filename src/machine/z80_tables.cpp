// The five dispatch tables of each way of running, assembled at compile time by decoding every
// opcode into one of the named instruction bodies or prefix steps, and the instruction loop of a
// Run, which dispatches the main table.
//
// Decoding uses the usual split of an opcode into x = bits 7-6, y = bits 5-3, z = bits 2-0,
// p = y >> 1 and q = y & 1.
#include <type_traits>
#include <utility>

#include "machine/z80_core.h"
#include "machine/z80_instructions.h"
#include "machine/z80_prefixes.h"

namespace z80 {
namespace {

struct Fields {
  int x, y, z, p, q;
};

constexpr Fields Split(int op) { return {op >> 6, (op >> 3) & 7, op & 7, (op >> 4) & 3, (op >> 3) & 1}; }

// Ends a decoder's chain of cases: instantiated (and so a compile error) only for an opcode that
// none of the cases covers.
template <int Op, class B>
constexpr B Missing() {
  static_assert(Op < 0, "an opcode without a handler");
  return nullptr;
}

// ---- main table (X = false) and the index forms (X = true) ----

template <int Op, bool X, class B>
constexpr B DecodeBlock0() {
  constexpr Fields f = Split(Op);
  if constexpr (Op == 0x00) {
    return &NOP;
  } else if constexpr (Op == 0x08) {
    return &EX_af_af;
  } else if constexpr (Op == 0x10) {
    return &DJNZ;
  } else if constexpr (Op == 0x18) {
    return &JR;
  } else if constexpr (f.z == 0) {
    return &JR_cc<f.y - 4>;
  } else if constexpr (f.z == 1 && f.q == 0) {
    return &LD_rr_nn<f.p, X>;
  } else if constexpr (f.z == 1) {
    return &ADD_hl_rr<f.p, X>;
  } else if constexpr (Op == 0x02 || Op == 0x12) {
    return &LD_irr_a<f.p>;
  } else if constexpr (Op == 0x0A || Op == 0x1A) {
    return &LD_a_irr<f.p>;
  } else if constexpr (Op == 0x22) {
    return &LD_inn_hl<X>;
  } else if constexpr (Op == 0x2A) {
    return &LD_hl_inn<X>;
  } else if constexpr (Op == 0x32) {
    return &LD_inn_a;
  } else if constexpr (Op == 0x3A) {
    return &LD_a_inn;
  } else if constexpr (f.z == 3 && f.q == 0) {
    return &INC_rr<f.p, X>;
  } else if constexpr (f.z == 3) {
    return &DEC_rr<f.p, X>;
  } else if constexpr (f.z == 4) {
    return &INC_r<f.y, X>;
  } else if constexpr (f.z == 5) {
    return &DEC_r<f.y, X>;
  } else if constexpr (f.z == 6) {
    return &LD_r_n<f.y, X>;
  } else if constexpr (f.y < 4) {
    return &ROT_a<static_cast<Rot>(f.y)>;  // RLCA RRCA RLA RRA
  } else if constexpr (Op == 0x27) {
    return &DAA;
  } else if constexpr (Op == 0x2F) {
    return &CPL;
  } else if constexpr (Op == 0x37) {
    return &SCF;
  } else if constexpr (Op == 0x3F) {
    return &CCF;
  } else {
    return Missing<Op, B>();
  }
}

template <int Op, bool X, class B>
constexpr B DecodeBlock3() {
  constexpr Fields f = Split(Op);
  if constexpr (f.z == 0) {
    return &RET_cc<f.y>;
  } else if constexpr (f.z == 1 && f.q == 0) {
    return &POP_rr<f.p, X>;
  } else if constexpr (Op == 0xC9) {
    return &RET;
  } else if constexpr (Op == 0xD9) {
    return &EXX;
  } else if constexpr (Op == 0xE9) {
    return &JP_hl<X>;
  } else if constexpr (Op == 0xF9) {
    return &LD_sp_hl<X>;
  } else if constexpr (f.z == 2) {
    return &JP_cc_nn<f.y>;
  } else if constexpr (Op == 0xC3) {
    return &JP_nn;
  } else if constexpr (Op == 0xCB) {
    return &PrefixCB;
  } else if constexpr (Op == 0xD3) {
    return &OUT_in_a;
  } else if constexpr (Op == 0xDB) {
    return &IN_a_in;
  } else if constexpr (Op == 0xE3) {
    return &EX_isp_hl<X>;
  } else if constexpr (Op == 0xEB) {
    return &EX_de_hl;
  } else if constexpr (Op == 0xF3) {
    return &DI;
  } else if constexpr (Op == 0xFB) {
    return &EI;
  } else if constexpr (f.z == 4) {
    return &CALL_cc_nn<f.y>;
  } else if constexpr (f.z == 5 && f.q == 0) {
    return &PUSH_rr<f.p, X>;
  } else if constexpr (Op == 0xCD) {
    return &CALL_nn;
  } else if constexpr (Op == 0xDD || Op == 0xFD) {
    return &PrefixIndex;
  } else if constexpr (Op == 0xED) {
    return &PrefixED;
  } else if constexpr (f.z == 6) {
    return &ALU_n<static_cast<Alu>(f.y)>;
  } else if constexpr (f.z == 7) {
    return &RST<f.y>;
  } else {
    return Missing<Op, B>();
  }
}

template <int Op, bool X, class B>
constexpr B DecodeMain() {
  constexpr Fields f = Split(Op);
  if constexpr (f.x == 0) {
    return DecodeBlock0<Op, X, B>();
  } else if constexpr (Op == 0x76) {
    return &HALT;
  } else if constexpr (Op == 0x64 && !X) {
    return &HookTrap;
  } else if constexpr (f.x == 1) {
    return &LD_r_r<f.y, f.z, X>;
  } else if constexpr (f.x == 2) {
    return &ALU_r<static_cast<Alu>(f.y), f.z, X>;
  } else {
    return DecodeBlock3<Op, X, B>();
  }
}

// Whether a DD/FD prefix changes what the opcode does: it names HL, H, L or (HL).
constexpr bool UsesHL(int op) {
  Fields f = Split(op);
  auto names_h_l_or_m = [](int r) { return r == kH || r == kL || r == kAtHL; };
  switch (f.x) {
    case 0:
      if (f.z == 1) return f.q == 1 || f.p == 2;  // LD HL,nn and every ADD HL,rr
      if (f.z == 2 || f.z == 3) return f.p == 2;  // LD (nn),HL / LD HL,(nn) / INC HL / DEC HL
      if (f.z >= 4 && f.z <= 6) return names_h_l_or_m(f.y);
      return false;
    case 1:
      return op != 0x76 && (names_h_l_or_m(f.y) || names_h_l_or_m(f.z));
    case 2:
      return names_h_l_or_m(f.z);
    default:
      return op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 || op == 0xF9;
  }
}

template <int Op, class B>
constexpr B DecodeIndex() {
  if constexpr (Op == 0x00 || Op == 0x40 || Op == 0x49 || Op == 0x52 || Op == 0x5B || Op == 0x64 || Op == 0x6D ||
                Op == 0x7F) {
    return &IndexNop;
  } else if constexpr (Op == 0xCB) {
    return &IndexCB;
  } else if constexpr (UsesHL(Op)) {
    return DecodeMain<Op, true, B>();
  } else {
    // Also DD and FD themselves, which ExecuteIndexed consumes before dispatching, so these two
    // entries are never reached.
    return &IndexIgnored;
  }
}

// ---- CB, index-CB and ED tables ----

template <int Op, class B>
constexpr B DecodeCB() {
  constexpr Fields f = Split(Op);
  if constexpr (f.x == 0 && f.z == kAtHL) {
    return &ROT_ihl<static_cast<Rot>(f.y)>;
  } else if constexpr (f.x == 0) {
    return &ROT_r<static_cast<Rot>(f.y), f.z>;
  } else if constexpr (f.x == 1 && f.z == kAtHL) {
    return &BIT_ihl<f.y>;
  } else if constexpr (f.x == 1) {
    return &BIT_r<f.y, f.z>;
  } else if constexpr (f.z == kAtHL) {
    return &RESSET_ihl<f.y, f.x == 3>;
  } else {
    return &RESSET_r<f.y, f.z, f.x == 3>;
  }
}

template <int Op, class B>
constexpr B DecodeIndexCB() {
  constexpr Fields f = Split(Op);
  if constexpr (f.x == 0) {
    return &ROT_iix<static_cast<Rot>(f.y), f.z>;
  } else if constexpr (f.x == 1) {
    return &BIT_iix<f.y>;
  } else {
    return &RESSET_iix<f.y, f.z, f.x == 3>;
  }
}

template <int Op, class B>
constexpr B DecodeED() {
  constexpr Fields f = Split(Op);
  constexpr int kMode[] = {0, 0, 1, 2, 0, 0, 1, 2};
  constexpr int kDir = (f.y & 1) ? -1 : 1;
  constexpr bool kRepeat = f.y >= 6;
  if constexpr (f.x == 1 && f.z == 0) {
    return &IN_r_ic<f.y>;
  } else if constexpr (f.x == 1 && f.z == 1) {
    return &OUT_ic_r<f.y>;
  } else if constexpr (f.x == 1 && f.z == 2 && f.q == 0) {
    return &SBC_hl_rr<f.p>;
  } else if constexpr (f.x == 1 && f.z == 2) {
    return &ADC_hl_rr<f.p>;
  } else if constexpr (f.x == 1 && f.z == 3 && f.q == 0) {
    return &LD_inn_rr<f.p>;
  } else if constexpr (f.x == 1 && f.z == 3) {
    return &LD_rr_inn<f.p>;
  } else if constexpr (f.x == 1 && f.z == 4) {
    return &NEG;
  } else if constexpr (f.x == 1 && f.z == 5) {
    return &RETN<f.y == 1>;
  } else if constexpr (f.x == 1 && f.z == 6) {
    return &IM<kMode[f.y]>;
  } else if constexpr (Op == 0x47) {
    return &LD_i_a;
  } else if constexpr (Op == 0x4F) {
    return &LD_r_a;
  } else if constexpr (Op == 0x57) {
    return &LD_a_i;
  } else if constexpr (Op == 0x5F) {
    return &LD_a_r;
  } else if constexpr (Op == 0x67) {
    return &RRD;
  } else if constexpr (Op == 0x6F) {
    return &RLD;
  } else if constexpr (f.x == 2 && f.z == 0 && f.y >= 4) {
    return &LDI<kDir, kRepeat>;
  } else if constexpr (f.x == 2 && f.z == 1 && f.y >= 4) {
    return &CPI<kDir, kRepeat>;
  } else if constexpr (f.x == 2 && f.z == 2 && f.y >= 4) {
    return &INI<kDir, kRepeat>;
  } else if constexpr (f.x == 2 && f.z == 3 && f.y >= 4) {
    return &OUTI<kDir, kRepeat>;
  } else {
    return &ED_illegal;  // also ED 77 and ED 7F
  }
}

// A body reached through a table in the record's way of running: the InRecord it works on is
// made here, from the record, so that the compiler sees its references name the record's fields.
template <BodyFor<InRecord> kBody>
uint8_t OnRecord(Z80Cpu& c, InRecord&) {
  InRecord l(c);
  return kBody(c, l);
}

template <class L, BodyFor<L> kBody>
constexpr BodyFor<L> Entry() {
  if constexpr (std::is_same_v<L, InRecord>) {
    return &OnRecord<kBody>;
  } else {
    return kBody;
  }
}

// The decoders of the five tables of a way of running, for Build below.
template <class L>
struct Decoders {
  using B = BodyFor<L>;
  template <int Op>
  struct Main {
    static constexpr B value = Entry<L, DecodeMain<Op, false, B>()>();
  };
  template <int Op>
  struct Cb {
    static constexpr B value = Entry<L, DecodeCB<Op, B>()>();
  };
  template <int Op>
  struct Ed {
    static constexpr B value = Entry<L, DecodeED<Op, B>()>();
  };
  template <int Op>
  struct Index {
    static constexpr B value = Entry<L, DecodeIndex<Op, B>()>();
  };
  template <int Op>
  struct IndexCb {
    static constexpr B value = Entry<L, DecodeIndexCB<Op, B>()>();
  };
};

template <class L, template <int> class Decoder, int... Op>
constexpr TableFor<L> Build(std::integer_sequence<int, Op...>) {
  return TableFor<L>{Decoder<Op>::value...};
}

template <class L, template <int> class Decoder>
constexpr TableFor<L> BuildTable() {
  return Build<L, Decoder>(std::make_integer_sequence<int, 256>{});
}

}  // namespace

template <class L>
constinit const TableFor<L> Tables<L>::main = BuildTable<L, Decoders<L>::template Main>();
template <class L>
constinit const TableFor<L> Tables<L>::cb = BuildTable<L, Decoders<L>::template Cb>();
template <class L>
constinit const TableFor<L> Tables<L>::ed = BuildTable<L, Decoders<L>::template Ed>();
template <class L>
constinit const TableFor<L> Tables<L>::index = BuildTable<L, Decoders<L>::template Index>();
template <class L>
constinit const TableFor<L> Tables<L>::index_cb = BuildTable<L, Decoders<L>::template IndexCb>();

template struct Tables<Live>;
template struct Tables<InRecord>;

namespace {

// Every opcode, as a list for the preprocessor: M(0x00) M(0x01) ... M(0xFF).
#define Z80_OPCODE_ROW(M, h)                                                                                  \
  M(0x##h##0)                                                                                                 \
  M(0x##h##1) M(0x##h##2) M(0x##h##3) M(0x##h##4) M(0x##h##5) M(0x##h##6) M(0x##h##7) M(0x##h##8) M(0x##h##9) \
      M(0x##h##A) M(0x##h##B) M(0x##h##C) M(0x##h##D) M(0x##h##E) M(0x##h##F)
#define Z80_EACH_OPCODE(M)                                                                                     \
  Z80_OPCODE_ROW(M, 0)                                                                                         \
  Z80_OPCODE_ROW(M, 1) Z80_OPCODE_ROW(M, 2) Z80_OPCODE_ROW(M, 3) Z80_OPCODE_ROW(M, 4) Z80_OPCODE_ROW(M, 5)     \
      Z80_OPCODE_ROW(M, 6) Z80_OPCODE_ROW(M, 7) Z80_OPCODE_ROW(M, 8) Z80_OPCODE_ROW(M, 9) Z80_OPCODE_ROW(M, A) \
          Z80_OPCODE_ROW(M, B) Z80_OPCODE_ROW(M, C) Z80_OPCODE_ROW(M, D) Z80_OPCODE_ROW(M, E) Z80_OPCODE_ROW(M, F)

// The main table's bodies are called by name here, not through the table, so that the compiler
// can inline them into the loop. With GCC and Clang every opcode's block ends in its own fetch and
// indirect jump (computed goto), which lets the host predict the next instruction from the
// current one; elsewhere (or with MOSAICA_Z80_SWITCH_DISPATCH defined) a switch does the same
// work with one shared jump. L is Live (pc, r and the T-state count in host registers) or
// InRecord (in the record).
template <int Op, class L>
struct LoopBody {
  static constexpr BodyFor<L> value = DecodeMain<Op, false, BodyFor<L>>();
};

template <class L>
void RunLoop(Z80Cpu& c) {
  L l = [&] {
    if constexpr (std::is_same_v<L, Live>) {
      return Take(c);
    } else {
      return InRecord(c);
    }
  }();
  const uint64_t limit = c.cycle_limit;
#if defined(__GNUC__) && !defined(MOSAICA_Z80_SWITCH_DISPATCH)
#define Z80_TARGET(n) &&op_##n,
  static const void* const kTargets[256] = {Z80_EACH_OPCODE(Z80_TARGET)};
#undef Z80_TARGET
  // What comes between two instructions: the budget, pending requests, the next opcode fetch.
#define Z80_NEXT()                                 \
  do {                                             \
    if (l.cycles >= limit) goto done;              \
    if (c.pending) [[unlikely]] goto requests;     \
    ++l.r;                                         \
    const uint8_t next = Opcode8(c, l, l.pc);      \
    c.opcode_bytes[0] = next;                      \
    goto* kTargets[next];                          \
  } while (false)
between:
  Z80_NEXT();
requests:
  Publish(c, l);
  {
    const bool accepted = ServiceRequests(c);
    Retake(c, l);
    if (accepted) goto between;
  }
  ++l.r;
  {
    const uint8_t next = Opcode8(c, l, l.pc);
    c.opcode_bytes[0] = next;
    goto* kTargets[next];
  }
#define Z80_BLOCK(n)                               \
  op_##n : l.cycles += LoopBody<n, L>::value(c, l); \
  Z80_NEXT();
  Z80_EACH_OPCODE(Z80_BLOCK)
#undef Z80_BLOCK
#undef Z80_NEXT
#else
  while (l.cycles < limit) {
    if (c.pending) [[unlikely]] {
      Publish(c, l);
      const bool accepted = ServiceRequests(c);
      Retake(c, l);
      if (accepted) continue;
    }
    ++l.r;
    const uint8_t opcode = Opcode8(c, l, l.pc);
    c.opcode_bytes[0] = opcode;
    switch (opcode) {
#define Z80_CASE(n)                            \
  case n:                                      \
    l.cycles += LoopBody<n, L>::value(c, l); \
    break;
      Z80_EACH_OPCODE(Z80_CASE)
#undef Z80_CASE
    }
  }
#endif
done:
  Publish(c, l);
}

}  // namespace

// Where the machine reads some memory directly, callbacks are few and the loop keeps pc, r and
// the count on the host; where every access is a callback, it keeps them in the record.
void RunInstructions(Z80Cpu& c) {
  if (c.read_pages[0] || c.read_pages[1] || c.read_pages[2] || c.read_pages[3]) {
    RunLoop<Live>(c);
  } else {
    RunLoop<InRecord>(c);
  }
}

#undef Z80_EACH_OPCODE
#undef Z80_OPCODE_ROW

}  // namespace z80
