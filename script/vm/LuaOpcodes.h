// Instruction encoding: opcode bits 0-5, A 6-13, C 14-22, B 23-31 (Bx and sBx 14-31, Ax 6-31).
#pragma once
#include "script/vm/LuaObject.h"

namespace Kestro::Lua {

// Packs and unpacks the fixed bit fields of one instruction and describes the operands of each
// opcode. An enumerator's value is both the six-bit opcode field and the index into luaP_opmodes
// and luaP_opnames, so reordering this list means reordering both tables. The CREATE functions
// build a whole word, the SETARG functions patch one in place, and the getters take it apart
// again.
enum OpCode {
  OP_MOVE, OP_LOADK, OP_LOADKX, OP_LOADBOOL, OP_LOADNIL, OP_GETUPVAL, OP_GETTABUP, OP_GETTABLE, OP_SETTABUP,
  OP_SETUPVAL, OP_SETTABLE, OP_NEWTABLE, OP_SELF, OP_ADD, OP_SUB, OP_MUL, OP_MOD, OP_POW, OP_DIV, OP_IDIV,
  OP_BAND, OP_BOR, OP_BXOR, OP_SHL, OP_SHR, OP_UNM, OP_BNOT, OP_NOT, OP_LEN, OP_CONCAT, OP_JMP, OP_EQ, OP_LT,
  OP_LE, OP_TEST, OP_TESTSET, OP_CALL, OP_TAILCALL, OP_RETURN, OP_FORLOOP, OP_FORPREP, OP_TFORCALL,
  OP_TFORLOOP, OP_SETLIST, OP_CLOSURE, OP_VARARG, OP_EXTRAARG
};
constexpr int NUM_OPCODES = OP_EXTRAARG + 1;
// sBx is stored in Bx with MAXARG_sBx added, so the field stays unsigned: -1 is kept as 131070,
// and the representable range is -131071 to 131072.
constexpr int MAXARG_A = 255, MAXARG_B = 511, MAXARG_C = 511, MAXARG_Bx = 262143, MAXARG_sBx = 131071,
              MAXARG_Ax = 67108863;
// Bit 8 of a nine-bit B or C operand marks a constant index instead of a register. RKASK(3) gives
// 259 and INDEXK(259) gives 3 back, which limits such indexes to MAXINDEXRK.
constexpr int BITRK = 1 << 8;
constexpr int MAXINDEXRK = BITRK - 1;
constexpr int NO_REG = MAXARG_A;
inline int RKASK(int x) { return x | BITRK; }
constexpr int LFIELDS_PER_FLUSH = 50;

inline OpCode GET_OPCODE(Instruction i) { return static_cast<OpCode>(i & 0x3F); }
inline int GETARG_A(Instruction i) { return static_cast<int>((i >> 6) & 0xFF); }
inline int GETARG_C(Instruction i) { return static_cast<int>((i >> 14) & 0x1FF); }
inline int GETARG_B(Instruction i) { return static_cast<int>((i >> 23) & 0x1FF); }
inline int GETARG_Bx(Instruction i) { return static_cast<int>(i >> 14); }
inline int GETARG_sBx(Instruction i) { return GETARG_Bx(i) - MAXARG_sBx; }
inline int GETARG_Ax(Instruction i) { return static_cast<int>(i >> 6); }
inline void SET_OPCODE(Instruction& i, int o) { i = (i & ~Instruction(0x3F)) | static_cast<Instruction>(o); }
inline void SETARG_A(Instruction& i, int v) { i = (i & ~(Instruction(0xFF) << 6)) | (static_cast<Instruction>(v & 0xFF) << 6); }
inline void SETARG_B(Instruction& i, int v) { i = (i & ~(Instruction(0x1FF) << 23)) | (static_cast<Instruction>(v & 0x1FF) << 23); }
inline void SETARG_C(Instruction& i, int v) { i = (i & ~(Instruction(0x1FF) << 14)) | (static_cast<Instruction>(v & 0x1FF) << 14); }
// Bx covers the bits of B and C, so both are overwritten. The value is not masked here and must
// lie within 0 to MAXARG_Bx.
inline void SETARG_Bx(Instruction& i, int v) { i = (i & Instruction(0x3FFF)) | (static_cast<Instruction>(v) << 14); }
inline void SETARG_sBx(Instruction& i, int v) { SETARG_Bx(i, v + MAXARG_sBx); }
inline bool ISK(int x) { return (x & BITRK) != 0; }
inline int INDEXK(int x) { return x & ~BITRK; }
// The operands are ORed in unmasked, so each must fit its field: an a of 256 would set bit 14, the
// lowest bit of C.
inline Instruction CREATE_ABC(int o, int a, int b, int c) {
  return static_cast<Instruction>(o) | (static_cast<Instruction>(a) << 6) | (static_cast<Instruction>(b) << 23) |
         (static_cast<Instruction>(c) << 14);
}
inline Instruction CREATE_ABx(int o, int a, int bx) {
  return static_cast<Instruction>(o) | (static_cast<Instruction>(a) << 6) | (static_cast<Instruction>(bx) << 14);
}
inline Instruction CREATE_AsBx(int o, int a, int sbx) { return CREATE_ABx(o, a, sbx + MAXARG_sBx); }
inline Instruction CREATE_Ax(int o, int ax) { return static_cast<Instruction>(o) | (static_cast<Instruction>(ax) << 6); }

// Operand modes: bit 7 test, bit 6 sets A, bits 4-5 B mode, bits 2-3 C mode, bits 0-1 format.
extern const lu_byte luaP_opmodes[NUM_OPCODES];
extern const char* const luaP_opnames[NUM_OPCODES + 1];
// The order is the two-bit code read from luaP_opmodes. A mode byte of 0x60, for instance, reads
// as sets A, B OpArgR, C OpArgN, format iABC.
enum OpArgMask { OpArgN, OpArgU, OpArgR, OpArgK };
enum OpMode { iABC, iABx, iAsBx, iAx };
inline OpMode getOpMode(int m) { return static_cast<OpMode>(luaP_opmodes[m] & 3); }
inline OpArgMask getBMode(int m) { return static_cast<OpArgMask>((luaP_opmodes[m] >> 4) & 3); }
inline OpArgMask getCMode(int m) { return static_cast<OpArgMask>((luaP_opmodes[m] >> 2) & 3); }
inline bool testAMode(int m) { return (luaP_opmodes[m] & (1 << 6)) != 0; }
inline bool testTMode(int m) { return (luaP_opmodes[m] & (1 << 7)) != 0; }

}  // namespace Kestro::Lua
