// Lexer of script text: tokens with their semantic values, one token of lookahead.
// Invariant: `current` always holds the first byte not yet consumed into a token.
#pragma once
#include "script/vm/LuaStream.h"

namespace Kestro::Lua {

constexpr int FIRST_RESERVED = 257;

// Reserved words first (their order is the reserved index), then the multi-byte symbols and the
// token classes. The numbering is fixed: the vector words sit between `while` and the operators.
enum RESERVED : int {
  TK_AND = FIRST_RESERVED, TK_BREAK, TK_DO, TK_ELSE, TK_ELSEIF, TK_END, TK_FALSE, TK_FOR, TK_FUNCTION, TK_GOTO,
  TK_IF, TK_IN, TK_LOCAL, TK_NIL, TK_NOT, TK_OR, TK_REPEAT, TK_RETURN, TK_THEN, TK_TRUE, TK_UNTIL, TK_WHILE,
  TK_VEC2_CONST, TK_VEC3_CONST,
  TK_IDIV, TK_CONCAT, TK_DOTS, TK_EQ, TK_GE, TK_LE, TK_NE, TK_SHL, TK_SHR, TK_DBCOLON, TK_EOS,
  TK_FLT, TK_INT, TK_NAME, TK_STRING
};
constexpr int NUM_RESERVED = TK_VEC3_CONST - FIRST_RESERVED + 1;
static_assert(TK_VEC2_CONST == 279 && TK_EOS == 291 && TK_STRING == 295);

union SemInfo {
  lua_Number r;
  lua_Integer i;
  TString* ts;
};

struct Token {
  int token;
  SemInfo seminfo;
};

struct FuncState;
struct Dyndata;

struct LexState {
  int current;
  int linenumber;
  int lastline;
  Token t;
  Token lookahead;
  FuncState* fs;
  lua_State* L;
  ZIO* z;
  Mbuffer* buff;
  Table* h;  // scanner table: anchors this chunk's strings and indexes constants
  Dyndata* dyd;
  TString* source;
  TString* envn;
  char decpoint;
};

void luaX_init(lua_State* L);
void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source, int firstchar);
TString* luaX_newstring(LexState* ls, const char* str, size_t l);
void luaX_next(LexState* ls);
int luaX_lookahead(LexState* ls);
[[noreturn]] void luaX_syntaxerror(LexState* ls, const char* msg);
const char* luaX_token2str(LexState* ls, int token);

}  // namespace Kestro::Lua
