// Reader of precompiled chunks: header checks, truncation, limits and constant encodings.
#include <gtest/gtest.h>

#include "tests/script/vm/ScriptVmFixture.h"

namespace Kestro::Lua::Test {
namespace {

// Builds binary chunks from function descriptions with ChunkWriter, damages one property at a time
// and compares the loader's exact message. Simple supplies the smallest function, LoadError does
// the load, and Run is used where the loaded code must also execute. The expected texts start with
// "mod:" because LoadError names each chunk "=mod".
class ScriptChunkReader : public ScriptVmTest {
 protected:
  // Clears the stack first, so earlier results cannot pile up over repeated calls. A failure other
  // than LUA_ERRSYNTAX, such as a memory error, fails the test here, although the message is still
  // returned for the caller's comparison.
  std::string LoadError(const std::string& chunk, const char* mode = nullptr) {
    lua_settop(L, 0);
    int status = LoadChunk(L, chunk, "=mod", mode);
    if (status == LUA_OK) return "ok";
    EXPECT_EQ(status, LUA_ERRSYNTAX);
    return ToString(L, -1);
  }
  // Loads constant 0 into register 0 and returns it; B = 2 in OP_RETURN means one value. The two
  // instructions matter elsewhere: a later test finds the instruction count by searching for 2.
  FunctionDesc Simple() { return MainFunction({ABx(OP_LOADK, 0, 0), ABC(OP_RETURN, 0, 2, 0)}, {KInt(1)}); }
};

TEST_F(ScriptChunkReader, HeaderMismatchesNameTheirReason) {
  ChunkWriter w;
  EXPECT_EQ(LoadError(w.Write(Simple())), "ok");
  w.format = 0;
  EXPECT_EQ(LoadError(w.Write(Simple())), "mod: format mismatch in precompiled chunk");
  // Each field gets its good value back before the next one is spoilt, so a single mismatch is
  // present per load.
  w.format = 2;
  w.numberSize = 8;
  EXPECT_EQ(LoadError(w.Write(Simple())), "mod: lua_Number size mismatch in precompiled chunk");
  w.numberSize = 4;
  // This is 0x5678 with its eight bytes reversed, as a reader of the opposite byte order would see
  // it.
  w.endianCheck = 0x7856000000000000LL;
  EXPECT_EQ(LoadError(w.Write(Simple())), "mod: endianness mismatch in precompiled chunk");
  // The leading escape byte is enough to select the binary reader, which then rejects the rest of
  // the signature.
  EXPECT_EQ(LoadError(std::string("\x1bLuX")), "mod: not a precompiled chunk");
  ChunkWriter ok;
  // The mode is checked before the header is read, hence a message without the chunk name in
  // front.
  EXPECT_EQ(LoadError(ok.Write(Simple()), "t"), "attempt to load a binary chunk (mode is 't')");
  lua_settop(L, 0);
  // A chunk name that itself begins with the binary signature must not disturb the load.
  EXPECT_EQ(LoadChunk(L, ok.Write(Simple()), "\x1bLua"), LUA_OK);
}

TEST_F(ScriptChunkReader, EveryCutIsReportedAsTruncated) {
  ChunkWriter w;
  FunctionDesc f = Simple();
  // The nested function and the local variable make the cuts also fall inside those sections.
  f.protos = {Simple()};
  f.locals = {{"x", 0, 1}};
  std::string full = w.Write(f);
  // Starts at 1 because an empty input has no signature byte and would be taken as source text,
  // not as a cut binary chunk.
  for (size_t n = 1; n < full.size(); n++)
    EXPECT_EQ(LoadError(full.substr(0, n)), "mod: truncated precompiled chunk") << "cut at " << n;
}

// Hands the chunk over one byte per reader call.
const char* ReadByteByByte(lua_State*, void* ud, size_t* size) {
  // The pair holds the chunk and the offset of the next byte. The returned pointer points into the
  // string itself, so the string must outlive the load.
  auto* r = static_cast<std::pair<const std::string*, size_t>*>(ud);
  if (r->second >= r->first->size()) {
    *size = 0;
    return nullptr;
  }
  *size = 1;
  return r->first->data() + r->second++;
}

// A count that the rest of the chunk cannot hold is refused before its array is allocated: the
// load ends as truncated without asking for more than a small block, whether the reader hands the
// chunk over at once or byte by byte.
TEST_F(ScriptChunkReader, CountsBeyondTheChunkAreRefusedBeforeAllocating) {
  FunctionDesc f = Simple();
  f.protos = {Simple()};
  f.lines = {1, 1};
  f.locals = {{"x", 0, 1}};
  host.limitBytes = 1 << 16;  // a falsified count that got allocated would fail as a memory error
  const char* arrays[] = {"code", "constants", "upvalues", "functions", "lines", "locals"};
  // The index selects which count ChunkWriter falsifies; the names in arrays serve the failure
  // messages only.
  for (int field = 0; field < 6; field++) {
    // Even at one byte per element, 100000 elements exceed the limit of 65536 bytes, so the
    // smaller count would also show an early allocation.
    for (int32_t count : {0x7FFFFFFF, 100000}) {
      ChunkWriter w;
      w.falseCountField = field;
      w.falseCount = count;
      std::string chunk = w.Write(f);
      EXPECT_EQ(LoadError(chunk), "mod: truncated precompiled chunk") << arrays[field] << " " << count;
      lua_settop(L, 0);
      // The offset is consumed by a load, so every load needs a fresh pair starting at 0.
      std::pair<const std::string*, size_t> pieces{&chunk, 0};
      EXPECT_EQ(lua_load(L, ReadByteByByte, &pieces, "=mod", nullptr), LUA_ERRSYNTAX) << arrays[field];
      EXPECT_EQ(ToString(L, -1), "mod: truncated precompiled chunk");
    }
  }
  // A sound chunk read byte by byte, long strings included, loads and runs.
  FunctionDesc g = MainFunction({ABx(OP_LOADK, 0, 0), ABC(OP_RETURN, 0, 2, 0)}, {KStr(std::string(300, 's'))});
  g.protos = {Simple()};
  ChunkWriter w;
  std::string chunk = w.Write(g);
  lua_settop(L, 0);
  std::pair<const std::string*, size_t> pieces{&chunk, 0};
  ASSERT_EQ(lua_load(L, ReadByteByByte, &pieces, "=mod", nullptr), LUA_OK) << ToString(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(ToString(L, -1), std::string(300, 's'));
}

TEST_F(ScriptChunkReader, ConstantsOfEveryKindRoundTrip) {
  // The lengths sit on both sides of the switch in size encoding. The stored size is the length
  // plus one: 253 gives 0xFE in a single byte, while 254 gives 0xFF, which is the escape for a
  // four-byte size.
  std::string s253(253, 'a'), s254(254, 'b'), s300(300, 'c');
  FunctionDesc f = MainFunction({ABx(OP_LOADK, 0, 0), ABx(OP_LOADK, 1, 1), ABx(OP_LOADK, 2, 2), ABx(OP_LOADK, 3, 3),
                                 ABx(OP_LOADK, 4, 4), ABx(OP_LOADK, 5, 5), ABx(OP_LOADK, 6, 6), ABx(OP_LOADK, 7, 7),
                                 ABC(OP_RETURN, 0, 9, 0)},
                                {KStr(s253), KStr(s254), KStr(s300), KVec2(1, 2), KVec3(1, 2, 3), KFlt(0.5f),
                                 KInt(-5), Constant{77, 0, {0, 0, 0}, ""}},
                                9);
  ChunkWriter w;
  std::string chunk = w.Write(f);
  EXPECT_NE(chunk.find(std::string("\xFE") + s253), std::string::npos);
  // The escape byte is followed by 255 in little-endian order. The explicit length 5 keeps the
  // zero bytes, which would otherwise end the literal early.
  EXPECT_NE(chunk.find(std::string("\xFF\xFF\x00\x00\x00", 5) + s254), std::string::npos);
  ASSERT_EQ(Run(f), LUA_OK) << ToString(L, -1);
  EXPECT_EQ(ToString(L, 1), s253);
  EXPECT_EQ(ToString(L, 2), s254);
  EXPECT_EQ(ToString(L, 3), s300);
  float v[3];
  EXPECT_EQ(lua_tovector(L, 4, v), 2);
  EXPECT_EQ(lua_tovector(L, 5, v), 3);
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_EQ(lua_tonumberx(L, 6, nullptr), 0.5f);
  EXPECT_EQ(lua_tointegerx(L, 7, nullptr), -5);
  EXPECT_EQ(lua_type(L, 8), LUA_TNIL);  // unknown tag stays nil
}

TEST_F(ScriptChunkReader, LimitBreaksAreRejectedWithoutWritingOutsideArrays) {
  ChunkWriter w;
  FunctionDesc f = Simple();
  f.upvalueNames = {"_ENV", "extra"};  // more names than upvalues
  EXPECT_EQ(LoadError(w.Write(f)), "mod: malformed precompiled chunk");
  f = Simple();
  f.k = {Constant{4, 0, {0, 0, 0}, ""}};
  std::string chunk = w.Write(f);
  // Finds the constant's tag followed by its size byte; 1 stands for length 0 plus one, and 0
  // means no string at all.
  size_t pos = chunk.find(std::string("\x04\x01", 2));
  // Stops the test here, since npos + 1 wraps to 0 and the patch would hit the signature instead.
  ASSERT_NE(pos, std::string::npos);
  chunk[pos + 1] = 0;  // an absent string used as a string constant
  EXPECT_EQ(LoadError(chunk), "mod: malformed precompiled chunk");
  f = Simple();
  f.maxstack = 255;
  EXPECT_EQ(LoadError(w.Write(f)), "mod: malformed precompiled chunk");
  // a negative instruction count
  f = Simple();
  chunk = w.Write(f);
  std::string code;
  uint32_t n = 2;
  code.append(reinterpret_cast<char*>(&n), 4);
  pos = chunk.find(code);
  ASSERT_NE(pos, std::string::npos);
  // Sets the top byte of the little-endian count, turning 2 into 0x80000002, which is negative as
  // a signed 32-bit value.
  chunk[pos + 3] = '\x80';
  EXPECT_EQ(LoadError(chunk), "mod: malformed precompiled chunk");
  // a header upvalue count that differs from the main function's
  chunk = w.Write(Simple());
  // The offset is tied to the header's layout and must move with any change in the size of the
  // fields before it.
  chunk[28] = 3;
  EXPECT_EQ(LoadError(chunk), "mod: malformed precompiled chunk");
}

TEST_F(ScriptChunkReader, NestedFunctionsInheritTheirSource) {
  // No source is set for the inner function, so the "outer.lua" in the message can only come from
  // the enclosing one.
  FunctionDesc g;
  g.maxstack = 2;
  g.code = {ABC(OP_GETTABUP, 0, 0, RK(0)), ABC(OP_CALL, 0, 1, 1), ABC(OP_RETURN, 0, 1, 0)};
  g.k = {KStr("missing")};
  // Takes upvalue 0 of the enclosing function, its _ENV, rather than one of its registers.
  g.upvalues = {{0, 0}};
  g.lines = {4, 4, 4};
  // The message says "global" because the indexed upvalue carries the name _ENV.
  g.upvalueNames = {"_ENV"};
  FunctionDesc main = MainFunction({ABx(OP_CLOSURE, 0, 0), ABC(OP_CALL, 0, 1, 1), ABC(OP_RETURN, 0, 1, 0)}, {});
  main.source = "@outer.lua";
  main.protos = {g};
  ASSERT_EQ(Run(main), LUA_ERRRUN);
  EXPECT_EQ(ToString(L, -1), "outer.lua:4: attempt to call a nil value (global 'missing')");
}

}  // namespace
}  // namespace Kestro::Lua::Test
