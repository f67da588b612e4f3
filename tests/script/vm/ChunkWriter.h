// Test-only writer of precompiled chunks (format 2), so hand-assembled programs run without the
// compiler; also makes the fuzz seeds. Mirrors the reader's layout field by field.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "script/vm/LuaOpcodes.h"

namespace Kestro::Lua::Test {

// Serialises a tree of function descriptions into a binary chunk held in a string. Constants and
// functions are plain values filled in by the caller, and ChunkWriter::Write emits the header,
// then the main function with its nested ones written inside it by recursion. Nothing is checked
// for sense on the way, so malformed programs can be written as readily as good ones. Numbers are
// copied in the byte order of the machine that runs the writer.
struct Constant {
  int tag = 0;  // 0 nil, 1 boolean, 3 float, 19 integer, 4 string, 9 vector2, 10 vector3, or any byte
  int64_t i = 0;
  float f[3] = {0, 0, 0};
  std::string s;
};
inline Constant KNil() { return {}; }
inline Constant KBool(bool b) { Constant c; c.tag = 1; c.i = b; return c; }
inline Constant KInt(int64_t v) { Constant c; c.tag = 19; c.i = v; return c; }
inline Constant KFlt(float v) { Constant c; c.tag = 3; c.f[0] = v; return c; }
inline Constant KStr(std::string s) { Constant c; c.tag = 4; c.s = std::move(s); return c; }
inline Constant KVec2(float x, float y) { Constant c; c.tag = 9; c.f[0] = x; c.f[1] = y; return c; }
inline Constant KVec3(float x, float y, float z) { Constant c; c.tag = 10; c.f[0] = x; c.f[1] = y; c.f[2] = z; return c; }

struct LocalDesc {
  std::string name;
  int startpc, endpc;
};

struct FunctionDesc {
  std::optional<std::string> source;
  int linedefined = 0, lastlinedefined = 0;
  uint8_t numparams = 0, isvararg = 0, maxstack = 2;
  std::vector<uint32_t> code;
  std::vector<Constant> k;
  std::vector<std::pair<uint8_t, uint8_t>> upvalues;  // {instack, idx}
  std::vector<FunctionDesc> protos;
  std::vector<int> lines;
  std::vector<LocalDesc> locals;
  std::vector<std::string> upvalueNames;
};

inline uint32_t ABC(int op, int a, int b, int c) { return CREATE_ABC(op, a, b, c); }
inline uint32_t ABx(int op, int a, int bx) { return CREATE_ABx(op, a, bx); }
inline uint32_t AsBx(int op, int a, int sbx) { return CREATE_AsBx(op, a, sbx); }
inline int RK(int k) { return BITRK | k; }

class ChunkWriter {
 public:
  // Header fields can be damaged on purpose to exercise the reader's checks.
  uint8_t format = 2;
  uint8_t numberSize = 4;
  int64_t endianCheck = 0x5678;
  // Element counts can be falsified too: the count field with this ordinal (0 the first function's
  // instruction count, in writing order) is written as 'falseCount' with its elements unchanged.
  int falseCountField = -1;
  int32_t falseCount = 0;

  // Both the buffer and the count ordinal start afresh, so one writer can write several chunks and
  // falseCountField is counted from the start of each.
  std::string Write(const FunctionDesc& main) {
    out_.clear();
    countFields_ = 0;
    out_ += "\x1bLua";
    Byte(0x53);
    Byte(format);
    out_.append("\x19\x93\r\n\x1a\n", 6);
    Byte(4);
    Byte(4);
    Byte(8);
    Byte(numberSize);
    Raw(&endianCheck, 8);
    float check = 370.5f;
    Raw(&check, 4);
    // The check then fills eight bytes with the same float twice, which matches the declared width
    // but is not 370.5 as a double.
    if (numberSize == 8) Raw(&check, 4);
    Byte(static_cast<uint8_t>(main.upvalues.size()));
    Function(main);
    return out_;
  }

  void Function(const FunctionDesc& f) {
    // A missing source is a lone 0, while an empty one is written as length 1, so the two stay
    // distinct.
    if (f.source) String(*f.source);
    else Byte(0);
    Int(f.linedefined);
    Int(f.lastlinedefined);
    Byte(f.numparams);
    Byte(f.isvararg);
    Byte(f.maxstack);
    Count(static_cast<int>(f.code.size()));
    for (uint32_t i : f.code) Raw(&i, 4);
    Count(static_cast<int>(f.k.size()));
    for (const Constant& c : f.k) {
      Byte(static_cast<uint8_t>(c.tag));
      switch (c.tag) {
        case 0: break;
        case 1: Byte(static_cast<uint8_t>(c.i)); break;
        case 3: Raw(&c.f[0], 4); break;
        case 19: Raw(&c.i, 8); break;
        case 4: case 20: String(c.s); break;
        case 9: Raw(c.f, 8); break;
        case 10: Raw(c.f, 12); break;
        // An unknown tag gets no payload, so whatever is written next follows the tag byte at
        // once.
        default: break;
      }
    }
    Count(static_cast<int>(f.upvalues.size()));
    for (auto [instack, idx] : f.upvalues) {
      Byte(instack);
      Byte(idx);
    }
    Count(static_cast<int>(f.protos.size()));
    // Nested functions draw on the same count ordinal. With one childless nested function, the
    // main one uses 0 to 3, the nested one 4 to 10, and the main one's line count is 11.
    for (const FunctionDesc& p : f.protos) Function(p);
    Count(static_cast<int>(f.lines.size()));
    for (int l : f.lines) Int(l);
    Count(static_cast<int>(f.locals.size()));
    for (const LocalDesc& l : f.locals) {
      String(l.name);
      Int(l.startpc);
      Int(l.endpc);
    }
    Count(static_cast<int>(f.upvalueNames.size()));
    for (const std::string& s : f.upvalueNames) String(s);
  }

 private:
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void Raw(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
  void Int(int32_t v) { Raw(&v, 4); }
  // The ordinal advances on every call, matched or not, and the default -1 matches none because
  // counting starts at 0.
  void Count(int32_t n) { Int(countFields_++ == falseCountField ? falseCount : n); }
  void String(const std::string& s) {
    // The stored length is one more than the text, though no terminator is written. A text of 253
    // bytes stores 254 in one byte; at 254 bytes the length is 255, so the 0xFF marker and a
    // four-byte length are used.
    size_t size = s.size() + 1;
    if (size < 0xFF) Byte(static_cast<uint8_t>(size));
    else {
      Byte(0xFF);
      uint32_t n = static_cast<uint32_t>(size);
      Raw(&n, 4);
    }
    out_ += s;
  }
  std::string out_;
  int countFields_ = 0;
};

// A main function with the _ENV upvalue that every chunk gets.
inline FunctionDesc MainFunction(std::vector<uint32_t> code, std::vector<Constant> k, uint8_t maxstack = 8) {
  FunctionDesc f;
  f.source = "=chunk";
  f.isvararg = 1;
  f.maxstack = maxstack;
  f.code = std::move(code);
  f.k = std::move(k);
  f.upvalues = {{1, 0}};
  f.upvalueNames = {"_ENV"};
  // The size is taken from f.code because the code parameter has been moved from by now.
  f.lines.assign(f.code.size(), 1);
  return f;
}

}  // namespace Kestro::Lua::Test
