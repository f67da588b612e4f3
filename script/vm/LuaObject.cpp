// Number conversions, text forms, number-only arithmetic and the machine's own string formatter.
#include "script/vm/LuaObject.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "script/vm/LuaCall.h"
#include "script/vm/LuaDebug.h"
#include "script/vm/LuaOpcodes.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTagMethods.h"
#include "script/vm/LuaVm.h"

namespace Kestro::Lua {

// Turns numbers into text and back, does arithmetic on values outside the interpreter's own
// instructions, and builds formatted messages and chunk names. Numerals pass through luaO_str2num,
// which tries an integer before a float, and luaO_arith uses the same reader for numeric strings.
// In the other direction luaO_numbertext is the one writer of number text, shared by luaO_tostring
// and the message formatter. Message pieces collect in a FormattedMessage, and the finished text
// is left as one string on top of the stack.
const TValue luaO_nilobject_ = {{nullptr}, LUA_TNIL};

// ttypename reads this at type + 1, so type -1 gives "no value". The order must follow the type
// numbers; light and full userdata share one name.
const char* const luaT_typenames_[LUA_TPROTO + 2] = {"no value", "nil",    "boolean",  "userdata", "number",
                                                     "string",   "table",  "function", "userdata", "thread",
                                                     "vector2",  "vector3", "proto"};

// Indexed by opcode, as is luaP_opnames below: adding or moving an opcode means changing both
// tables in step.
const lu_byte luaP_opmodes[NUM_OPCODES] = {
    0x60, 0x71, 0x41, 0x54, 0x50, 0x50, 0x5C, 0x6C, 0x3C, 0x10, 0x3C, 0x54, 0x6C, 0x7C, 0x7C, 0x7C,
    0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x60, 0x60, 0x60, 0x60, 0x68, 0x22, 0xBC,
    0xBC, 0xBC, 0x84, 0xE4, 0x54, 0x54, 0x10, 0x62, 0x62, 0x04, 0x62, 0x14, 0x51, 0x50, 0x17};

const char* const luaP_opnames[NUM_OPCODES + 1] = {
    "MOVE",  "LOADK",    "LOADKX", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETTABUP", "GETTABLE", "SETTABUP", "SETUPVAL",
    "SETTABLE", "NEWTABLE", "SELF", "ADD",     "SUB",     "MUL",      "MOD",      "POW",      "DIV",      "IDIV",
    "BAND",  "BOR",      "BXOR",   "SHL",      "SHR",     "UNM",      "BNOT",     "NOT",      "LEN",      "CONCAT",
    "JMP",   "EQ",       "LT",     "LE",       "TEST",    "TESTSET",  "CALL",     "TAILCALL", "RETURN",   "FORLOOP",
    "FORPREP", "TFORCALL", "TFORLOOP", "SETLIST", "CLOSURE", "VARARG", "EXTRAARG", nullptr};

// Packs a size into one byte-like code, three mantissa bits under an exponent, rounding up so the
// decoded size is never too small. For 100 the halvings give 50, 25, 13 with e = 3, so the code is
// (4 << 3) | 5 = 37, which luaO_fb2int reads as 13 << 3 = 104.
int luaO_int2fb(unsigned int x) {
  int e = 0;
  if (x < 8) return static_cast<int>(x);
  // Four halvings at a time while x is 128 or more; the next loop finishes singly and leaves x
  // between 8 and 15, as the packing needs.
  while (x >= (8 << 4)) { x = (x + 0xf) >> 4; e += 4; }
  while (x >= (8 << 1)) { x = (x + 1) >> 1; e++; }
  return ((e + 1) << 3) | (static_cast<int>(x) - 8);
}

int luaO_fb2int(int x) { return (x < 8) ? x : ((x & 7) + 8) << ((x >> 3) - 1); }

int luaO_ceillog2(unsigned int x) {
  int l = 0;
  // Taking one off first makes exact powers come out exact: 8 becomes 7 and gives 3, while 9
  // becomes 8 and gives 4. Zero wraps to the largest unsigned value and gives 32.
  x--;
  while (x >= 256) { l += 8; x >>= 8; }
  while (x > 0) { l++; x >>= 1; }
  return l;
}

static lua_Integer intarith(lua_State* L, int op, lua_Integer v1, lua_Integer v2) {
  // Signed overflow is undefined in C++, so the sums, products and negations run unsigned and wrap
  // round.
  auto u1 = static_cast<lua_Unsigned>(v1), u2 = static_cast<lua_Unsigned>(v2);
  switch (op) {
    case LUA_OPADD: return static_cast<lua_Integer>(u1 + u2);
    case LUA_OPSUB: return static_cast<lua_Integer>(u1 - u2);
    case LUA_OPMUL: return static_cast<lua_Integer>(u1 * u2);
    case LUA_OPMOD: return luaV_mod(L, v1, v2);
    case LUA_OPIDIV: return luaV_div(L, v1, v2);
    case LUA_OPBAND: return static_cast<lua_Integer>(u1 & u2);
    case LUA_OPBOR: return static_cast<lua_Integer>(u1 | u2);
    case LUA_OPBXOR: return static_cast<lua_Integer>(u1 ^ u2);
    case LUA_OPSHL: return luaV_shiftl(v1, v2);
    // A right shift is a left shift by the negated count, so a count of 3 is passed on as -3.
    case LUA_OPSHR: return luaV_shiftl(v1, static_cast<lua_Integer>(0u - u2));
    case LUA_OPUNM: return static_cast<lua_Integer>(0u - u1);
    case LUA_OPBNOT: return static_cast<lua_Integer>(~0ull ^ u1);
    default: return 0;
  }
}

// Float arithmetic in single precision; fmod, pow and floor go through double and round back.
static lua_Number numarith(int op, lua_Number a, lua_Number b) {
  switch (op) {
    case LUA_OPADD: return a + b;
    case LUA_OPSUB: return a - b;
    case LUA_OPMUL: return a * b;
    case LUA_OPDIV: return a / b;
    case LUA_OPPOW: return static_cast<lua_Number>(std::pow(static_cast<double>(a), static_cast<double>(b)));
    case LUA_OPIDIV: {
      lua_Number q = a / b;
      return static_cast<lua_Number>(std::floor(static_cast<double>(q)));
    }
    case LUA_OPUNM: return -a;
    case LUA_OPMOD: {
      auto m = static_cast<lua_Number>(std::fmod(static_cast<double>(a), static_cast<double>(b)));
      // fmod takes the sign of the dividend, but the script result takes that of the divisor: -5
      // mod 3 gives -2 from fmod, and adding 3 makes it 1.
      if (m * b < 0) m += b;
      return m;
    }
    default: return 0;
  }
}

// Converts any number-convertible operand (floats, integers, numeric strings) to float.
static bool tofloatany(const TValue* o, lua_Number* n) {
  if (ttisfloat(o)) { *n = fltvalue(o); return true; }
  if (ttisinteger(o)) { *n = static_cast<lua_Number>(ivalue(o)); return true; }
  if (ttisstring(o)) {
    TValue v;
    // The count includes the terminator, so it matches only when the numeral fills the whole
    // string. A string with a zero byte inside stops the reader early and is refused.
    if (luaO_str2num(svalue(o), &v) == vslen(o) + 1) { *n = nvalue(&v); return true; }
  }
  return false;
}

// Bitwise operations need both operands as integers, division and power work in floats, and the
// rest stay integer only when both operands are integers. Returns 1 with the result handled, or 0
// when L is null and the operation can't be folded.
int luaO_arith(lua_State* L, int op, const TValue* p1, const TValue* p2, TValue* res) {
  switch (op) {
    case LUA_OPBAND: case LUA_OPBOR: case LUA_OPBXOR: case LUA_OPSHL: case LUA_OPSHR: case LUA_OPBNOT: {
      lua_Integer i1, i2;
      if (tointeger(p1, &i1) && tointeger(p2, &i2)) { setivalue(res, intarith(L, op, i1, i2)); return 1; }
      break;
    }
    case LUA_OPDIV: case LUA_OPPOW: {
      lua_Number n1, n2;
      if (tofloatany(p1, &n1) && tofloatany(p2, &n2)) { setfltvalue(res, numarith(op, n1, n2)); return 1; }
      break;
    }
    default: {
      lua_Number n1, n2;
      if (ttisinteger(p1) && ttisinteger(p2)) {
        // Without a state there is nowhere to raise an error, so an integer division or modulo by
        // zero is left unfolded.
        if (L == nullptr && (op == LUA_OPMOD || op == LUA_OPIDIV) && ivalue(p2) == 0) return 0;
        setivalue(res, intarith(L, op, ivalue(p1), ivalue(p2)));
        return 1;
      }
      if (tofloatany(p1, &n1) && tofloatany(p2, &n2)) { setfltvalue(res, numarith(op, n1, n2)); return 1; }
      break;
    }
  }
  if (L == nullptr) return 0;  // constant folding: leave the operation to run time
  // The subtraction maps the operator to its metamethod event, which holds only while both
  // enumerations list the operators in the same order.
  luaT_trybinTM(L, p1, p2, res, static_cast<TMS>(op - LUA_OPADD + TM_ADD));
  return 1;
}

int luaO_hexavalue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15. Callers must check
  // for a hex digit first.
  return (c | 0x20) - 'a' + 10;
}

static bool isspace_c(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool isxdigit_c(int c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
static bool isdigit_c(int c) { return c >= '0' && c <= '9'; }

// Steps the caller's cursor past at most one sign, so "--1" fails later at the second '-'.
static bool isneg(const char** s) {
  if (**s == '-') { (*s)++; return true; }
  if (**s == '+') (*s)++;
  return false;
}

// Hexadecimal float: first 30 significant digits accumulate, later ones only scale the exponent.
static const char* strx2number(const char* s, lua_Number* result) {
  const char dot = std::localeconv()->decimal_point[0];
  lua_Number r = 0;
  int sigdig = 0, nosigdig = 0, e = 0;
  bool hasdot = false, any = false;
  while (isspace_c(static_cast<unsigned char>(*s))) s++;
  bool neg = isneg(&s);
  if (!(*s == '0' && (s[1] == 'x' || s[1] == 'X'))) return nullptr;
  for (s += 2;; s++) {
    if (*s == dot) {
      if (hasdot) break;
      hasdot = true;
    } else if (isxdigit_c(static_cast<unsigned char>(*s))) {
      any = true;
      if (sigdig == 0 && *s == '0') nosigdig++;
      else if (++sigdig <= 30) r = r * 16.0f + static_cast<lua_Number>(luaO_hexavalue(*s));
      else e++;
      if (hasdot) e--;
    } else break;
  }
  if (!any) return nullptr;
  // One hex digit is four binary places. In "0x1.8p1" the digits give 24 with e = -1, so the
  // exponent is -4 + 1 = -3 and the result is 3.
  e *= 4;
  if (*s == 'p' || *s == 'P') {
    int exp1 = 0;
    s++;
    bool neg1 = isneg(&s);
    if (!isdigit_c(static_cast<unsigned char>(*s))) return nullptr;
    // An exponent past 10^8 takes no further digits: the result is already 0 or infinite, and
    // the exponent stays within an int.
    constexpr int kExponentCap = 100000000;
    for (; isdigit_c(static_cast<unsigned char>(*s)); s++)
      if (exp1 < kExponentCap) exp1 = exp1 * 10 + (*s - '0');
    if (neg1) exp1 = -exp1;
    e += exp1;
  }
  if (neg) r = -r;
  *result = static_cast<lua_Number>(std::ldexp(static_cast<double>(r), e));
  return s;
}

static const char* l_str2d(const char* s, lua_Number* result) {
  if (std::strpbrk(s, "nN")) return nullptr;  // refuses 'inf' and 'nan'
  const char* endptr;
  // Hex text goes to the reader above; only decimal text reaches strtod.
  if (std::strpbrk(s, "xX")) {
    endptr = strx2number(s, result);
    if (endptr == nullptr) return nullptr;
  } else {
    char* e;
    double d = std::strtod(s, &e);
    if (e == s) return nullptr;
    *result = static_cast<lua_Number>(d);
    endptr = e;
  }
  while (isspace_c(static_cast<unsigned char>(*endptr))) endptr++;
  return *endptr == '\0' ? endptr : nullptr;
}

// Integer numeral with unsigned wrap-around and no overflow check.
static const char* l_str2int(const char* s, lua_Integer* result) {
  lua_Unsigned a = 0;
  bool empty = true;
  while (isspace_c(static_cast<unsigned char>(*s))) s++;
  bool neg = isneg(&s);
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s += 2;
    for (; isxdigit_c(static_cast<unsigned char>(*s)); s++) { a = a * 16 + luaO_hexavalue(*s); empty = false; }
  } else {
    for (; isdigit_c(static_cast<unsigned char>(*s)); s++) { a = a * 10 + static_cast<unsigned>(*s - '0'); empty = false; }
  }
  while (isspace_c(static_cast<unsigned char>(*s))) s++;
  // Anything left over, such as the dot in "1.5", makes this reader fail, and luaO_str2num then
  // tries the float reader.
  if (empty || *s != '\0') return nullptr;
  *result = static_cast<lua_Integer>(neg ? 0u - a : a);
  return s;
}

// Returns the characters read plus one for the terminator, or 0 when the text is no numeral. "10"
// becomes an integer and "1e1" a float.
size_t luaO_str2num(const char* s, TValue* o) {
  lua_Integer i;
  lua_Number n;
  const char* e;
  if ((e = l_str2int(s, &i)) != nullptr) setivalue(o, i);
  else if ((e = l_str2d(s, &n)) != nullptr) setfltvalue(o, n);
  else return 0;
  return static_cast<size_t>(e - s) + 1;
}

// Fills the buffer from its end and returns the byte count, so the text starts at buff +
// UTF8BUFFSZ - n. 0x20AC gives AC, then 82, then the lead byte E2.
int luaO_utf8esc(char* buff, unsigned long x) {
  int n = 1;
  if (x < 0x80) buff[UTF8BUFFSZ - 1] = static_cast<char>(x);
  else {
    // mfb is the largest value the lead byte can still hold; each continuation byte costs it one
    // bit, and the loop ends once the remainder fits.
    unsigned int mfb = 0x3f;
    do {
      buff[UTF8BUFFSZ - (n++)] = static_cast<char>(0x80 | (x & 0x3f));
      x >>= 6;
      mfb >>= 1;
    } while (x > mfb);
    buff[UTF8BUFFSZ - n] = static_cast<char>((~mfb << 1) | x);
  }
  return n;
}

// The text "%lld" gives, written digit by digit: integers are turned into text on every
// concatenation with a number, where the formatter's set-up cost dominates.
static int IntegerText(lua_Integer v, char* buff) {
  char digits[24];
  int n = 0;
  // Negated in unsigned arithmetic, so the smallest integer keeps all its digits.
  unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    // Digits come out lowest first and are copied back in reverse. The do loop runs once even for
    // zero, which gives "0".
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  int len = 0;
  if (v < 0) buff[len++] = '-';
  while (n > 0) buff[len++] = digits[--n];
  buff[len] = '\0';
  return len;
}

size_t luaO_numbertext(const TValue* obj, char* buff) {
  int len;
  if (ttisinteger(obj)) len = IntegerText(ivalue(obj), buff);
  else {
    len = std::snprintf(buff, 50, "%.7g", static_cast<double>(fltvalue(obj)));
    // Only digits and signs means the float would read back as an integer, so 1000 is written
    // "1000.0". Forms such as "1e+20" or "inf" hold other characters and stay as they are.
    if (buff[std::strspn(buff, "-0123456789")] == '\0') {  // looks like an int: mark it as a float
      buff[len++] = std::localeconv()->decimal_point[0];
      buff[len++] = '0';
      buff[len] = '\0';
    }
  }
  return static_cast<size_t>(len);
}

void luaO_tostring(lua_State* L, StkId obj) {
  char buff[64];
  size_t len = luaO_numbertext(obj, buff);
  setsvalue(obj, luaS_newlstr(L, buff, len));
}

static void pushstr(lua_State* L, const char* str, size_t l) {
  setsvalue(L->top, luaS_newlstr(L, str, l));
  luaD_inctop(L);
}

// A formatted message gathers its text on the C stack and becomes one string: making a string
// of every piece and concatenating them cost an allocation (and a short-string lookup) a piece.
// Only text past the buffer is pushed early, to be concatenated at the end.
struct FormattedMessage {
  lua_State* L;
  // Strings of this message already on the stack, in text order from the bottom up; luaV_concat
  // joins exactly this many.
  int pushed;
  size_t used;
  char text[200];
};

static void MessageFlush(FormattedMessage* m) {
  // pushstr writes at L->top before moving it, so a free slot must be there first.
  luaD_checkstack(m->L, 1);
  pushstr(m->L, m->text, m->used);
  m->used = 0;
  m->pushed++;
}

static void MessageAdd(FormattedMessage* m, const char* s, size_t l) {
  // Buffered text goes out before the new piece, which keeps the order. With 180 bytes used, a
  // piece of 30 flushes the 180 and starts a fresh buffer, while one of 250 also becomes a string
  // of its own.
  if (l > sizeof(m->text) - m->used) {
    if (m->used > 0) MessageFlush(m);
    if (l > sizeof(m->text)) {  // a long piece goes as its own string
      luaD_checkstack(m->L, 1);
      pushstr(m->L, s, l);
      m->pushed++;
      return;
    }
  }
  std::memcpy(m->text + m->used, s, l);
  m->used += l;
}

static void MessageAddNumber(FormattedMessage* m, const TValue* number) {
  char buff[64];
  MessageAdd(m, buff, luaO_numbertext(number, buff));
}

const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  FormattedMessage m;
  m.L = L;
  m.pushed = 0;
  m.used = 0;
  const char* e;
  while ((e = std::strchr(fmt, '%')) != nullptr) {
    MessageAdd(&m, fmt, static_cast<size_t>(e - fmt));
    switch (e[1]) {
      case 's': {
        const char* s = va_arg(argp, char*);
        if (s == nullptr) s = "(null)";
        MessageAdd(&m, s, std::strlen(s));
        break;
      }
      case 'c': {
        int c = va_arg(argp, int);
        unsigned char ch = static_cast<unsigned char>(c);
        char buff[16];
        if (ch >= 32 && ch < 127) {
          buff[0] = static_cast<char>(ch);
          MessageAdd(&m, buff, 1);
        } else {
          // Unprintable characters appear as their code, so a newline reads "<\10>".
          int l = std::snprintf(buff, sizeof(buff), "<\\%d>", static_cast<int>(ch));
          MessageAdd(&m, buff, static_cast<size_t>(l));
        }
        break;
      }
      case 'd': {
        TValue v;
        setivalue(&v, va_arg(argp, int));
        MessageAddNumber(&m, &v);
        break;
      }
      case 'I': {
        TValue v;
        setivalue(&v, static_cast<lua_Integer>(va_arg(argp, long long)));
        MessageAddNumber(&m, &v);
        break;
      }
      case 'f': {
        TValue v;
        // Variable arguments carry floats as doubles; narrowing here gives the same text as a
        // script number, so 3 prints as "3.0".
        setfltvalue(&v, static_cast<lua_Number>(va_arg(argp, double)));
        MessageAddNumber(&m, &v);
        break;
      }
      case 'p': {
        char buff[40];
        int l = std::snprintf(buff, sizeof(buff), "%p", va_arg(argp, void*));
        MessageAdd(&m, buff, static_cast<size_t>(l));
        break;
      }
      case 'U': {
        char buff[UTF8BUFFSZ];
        // The code point is a 32-bit int argument, as callers pass a literal or a checked value.
        int l = luaO_utf8esc(buff, static_cast<uint32_t>(va_arg(argp, int)));
        MessageAdd(&m, buff + UTF8BUFFSZ - l, static_cast<size_t>(l));
        break;
      }
      case '%': MessageAdd(&m, "%", 1); break;
      // A format ending in a lone '%' lands here too, so the step of two below can't pass the
      // terminator.
      default: luaG_runerror(L, "invalid option '%%%c' to 'lua_pushfstring'", *(e + 1));
    }
    fmt = e + 2;
  }
  MessageAdd(&m, fmt, std::strlen(fmt));
  // An empty message still pushes an empty string, because the return below reads the top slot.
  if (m.used > 0 || m.pushed == 0) MessageFlush(&m);
  if (m.pushed > 1) luaV_concat(L, m.pushed);
  // The pointer leads into the string on top of the stack, so it holds only while that string
  // stays reachable.
  return svalue(L->top - 1);
}

const char* luaO_pushfstring(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char* msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  return msg;
}

void luaO_chunkid(char* out, const char* source, size_t bufflen) {
  size_t l = std::strlen(source);
  if (*source == '=') {
    // Skipping the '=' leaves l - 1 characters, so copying l bytes brings the terminator along.
    if (l <= bufflen) std::memcpy(out, source + 1, l);
    else { std::memcpy(out, source + 1, bufflen - 1); out[bufflen - 1] = '\0'; }
  } else if (*source == '@') {
    if (l <= bufflen) std::memcpy(out, source + 1, l);
    else {
      std::memcpy(out, "...", 3);
      bufflen -= 3;
      // A long file name keeps its tail, terminator included. With bufflen 10, "@scripts/main.lua"
      // becomes "...in.lua".
      std::memcpy(out + 3, source + 1 + l - bufflen, bufflen);
    }
  } else {
    const char* nl = std::strchr(source, '\n');
    static const char PRE[] = "[string \"", POS[] = "\"]", RETS[] = "...";
    // Room for source text once the prefix, dots, suffix and terminator are set aside: 45 bytes
    // for a 60-byte buffer.
    size_t avail = bufflen - (sizeof(PRE) - 1) - (sizeof(RETS) - 1) - (sizeof(POS) - 1) - 1;
    std::memcpy(out, PRE, sizeof(PRE) - 1);
    out += sizeof(PRE) - 1;
    if (l < avail && nl == nullptr) {
      std::memcpy(out, source, l);
      out += l;
    } else {
      // Only the first line is shown, and the dots mark the cut even when that line is short.
      if (nl != nullptr) l = static_cast<size_t>(nl - source);
      if (l > avail) l = avail;
      std::memcpy(out, source, l);
      out += l;
      std::memcpy(out, RETS, sizeof(RETS) - 1);
      out += sizeof(RETS) - 1;
    }
    std::memcpy(out, POS, sizeof(POS));
  }
}

}  // namespace Kestro::Lua
