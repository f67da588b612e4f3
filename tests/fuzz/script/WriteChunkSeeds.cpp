// Writes the seed corpus of the chunk-reader fuzzer into the folder given on the command line.
#include "FuzzSeeds.h"

#include <cstdio>
#include <string>

#include "tests/script/vm/ChunkWriter.h"

using namespace Kestro::Lua;
using namespace Kestro::Lua::Test;

// Builds two chunks in memory, a main function that returns a nested closure and one that returns
// nothing, then writes them to seed0 and seed1 in the given folder.
int FuzzWriteSeedCorpus(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 1;
  }
  FunctionDesc inner;
  inner.maxstack = 3;
  inner.code = {ABC(OP_GETUPVAL, 0, 0, 0), ABC(OP_ADD, 0, 0, RK(0)), ABC(OP_RETURN, 0, 2, 0)};
  // The code uses just constant 0, the integer 1; the others are there for the reader to load.
  inner.k = {KInt(1), KVec2(1, 2), KVec3(1, 2, 3), KStr(std::string(300, 'x'))};
  // Captures register 0 of the enclosing function, which main sets to 0 before it makes the
  // closure, so a call would give 0 + 1 = 1.
  inner.upvalues = {{1, 0}};
  inner.upvalueNames = {"n"};
  // One entry per instruction; the local below likewise spans all three, from 0 to 3.
  inner.lines = {1, 1, 1};
  inner.locals = {{"x", 0, 3}};
  FunctionDesc main = MainFunction({ABx(OP_LOADK, 0, 0), ABx(OP_CLOSURE, 1, 0), ABC(OP_RETURN, 1, 2, 0)},
                                   {KInt(0), KFlt(0.5f), KBool(true), KNil(), KStr("s")});
  main.protos = {inner};
  ChunkWriter w;
  const std::string seeds[] = {w.Write(main), w.Write(MainFunction({ABC(OP_RETURN, 0, 1, 0)}, {}))};
  int i = 0;
  for (const std::string& s : seeds) {
    std::string path = std::string(argv[1]) + "/seed" + std::to_string(i++);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }
  return 0;
}
