// string.format over 32-bit float numbers (widened to double for the platform formatter, with
// the engine's own hexadecimal float text) and string.pack/unpack with explicit byte order.
// Every conversion writes into at most kMaxItem reserved buffer bytes.
#include <cctype>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaStringFormat.h"

namespace Kestro::Lua {

namespace {
// Width and precision are limited to two digits by ScanFormat and numbers are 32-bit floats, so
// the longest float text is "%.99f" of about -3.4e38: a sign, 39 digits, a point and 99 decimals,
// 140 characters. Looser limits or a wider lua_Number would need more room here.
constexpr size_t kMaxItem = 158;
// At worst this holds '%', 5 flags, 2 width digits, a point, 2 precision digits, the letter, the
// "ll" inserted later and the terminator: 15 bytes.
constexpr size_t kMaxFormat = 32;
constexpr const char* kFlags = "-+ #0";

void AddQuoted(luaL_Buffer* b, const char* s, size_t len) {
  luaL_addchar(b, '"');
  for (size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c == '\n') {
      luaL_addchar(b, '\\');
      luaL_addchar(b, static_cast<char>(c));
    } else if (c == '\0' || std::iscntrl(c)) {
      char buff[10];
      // A decimal escape takes up to three digits, so a digit that follows would be read as part
      // of it. Byte 1 followed by '2' is written \0012; the short form would give \12, a different
      // byte.
      if (i + 1 < len && std::isdigit(static_cast<unsigned char>(s[i + 1])))
        std::snprintf(buff, sizeof(buff), "\\%03d", c);
      else
        std::snprintf(buff, sizeof(buff), "\\%d", c);
      luaL_addstring(b, buff);
    } else {
      luaL_addchar(b, static_cast<char>(c));
    }
  }
  luaL_addchar(b, '"');
}

// Hexadecimal float text: m * 2^e with 0.5 <= |m| < 1; the first digit takes 4 bits of the
// exponent, the digits after the point are the fraction.
int HexFloat(char* buff, size_t size, lua_Number x, bool upper) {
  int n;
  if (std::isnan(x) || std::isinf(x)) {
    n = std::snprintf(buff, size, "%.7g", static_cast<double>(x));
  } else if (x == 0) {
    // Formatting the zero itself keeps its sign, so negative zero gives "-0x0p+0".
    n = std::snprintf(buff, size, "%.7gx0p+0", static_cast<double>(x));
  } else {
    int e;
    double m = std::frexp(static_cast<double>(x), &e);
    n = 0;
    if (m < 0) {
      buff[n++] = '-';
      m = -m;
    }
    buff[n++] = '0';
    buff[n++] = 'x';
    static const char kDigits[] = "0123456789abcdef";
    // Worked case: for 1.0 frexp gives m = 0.5 and e = 1, so the first digit is 8, e becomes -3
    // and the text is 0x8p-3.
    m *= 16;
    int d = static_cast<int>(m);
    m -= d;
    e -= 4;
    buff[n++] = kDigits[d];
    if (m > 0) {
      buff[n++] = std::localeconv()->decimal_point[0];
      // Each pass strips four bits exactly, so the loop ends: of a float's 24 significant bits at
      // most 20 remain after the first digit, which is five more digits.
      while (m > 0) {
        m *= 16;
        d = static_cast<int>(m);
        m -= d;
        buff[n++] = kDigits[d];
      }
    }
    n += std::snprintf(buff + n, size - static_cast<size_t>(n), "p%+d", e);
  }
  if (upper)
    for (int i = 0; i < n; i++) buff[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buff[i])));
  return n;
}

// Copies one conversion, from after the '%' through its letter, into form and returns a pointer to
// that letter. The letter is not checked here; str_format's switch rejects unknown ones, including
// the terminating zero of a format that ends too early.
const char* ScanFormat(lua_State* L, const char* strfrmt, char* form) {
  const char* p = strfrmt;
  while (*p != '\0' && std::strchr(kFlags, *p) != nullptr) p++;
  // The limit is 6, so five flag characters pass, even repeated ones, and a sixth raises the
  // error. This also bounds the copy into form.
  if (static_cast<size_t>(p - strfrmt) >= std::strlen(kFlags) + 1)
    luaL_error(L, "invalid format (repeated flags)");
  // At most two digits are taken. In "%100d" the third digit is left over and triggers the width
  // error below.
  if (std::isdigit(static_cast<unsigned char>(*p))) p++;
  if (std::isdigit(static_cast<unsigned char>(*p))) p++;
  if (*p == '.') {
    p++;
    if (std::isdigit(static_cast<unsigned char>(*p))) p++;
    if (std::isdigit(static_cast<unsigned char>(*p))) p++;
  }
  if (std::isdigit(static_cast<unsigned char>(*p))) luaL_error(L, "invalid format (width or precision too long)");
  *(form++) = '%';
  std::memcpy(form, strfrmt, static_cast<size_t>(p - strfrmt + 1));
  form += (p - strfrmt) + 1;
  *form = '\0';
  return p;
}

// The text of "%d", "%i", "%x" or "%X" without flags, width or precision, written by hand
// because these are the most frequent conversions.
int PlainInteger(char* buff, lua_Integer n, char conv) {
  char tmp[24];
  int len = 0;
  if (conv == 'x' || conv == 'X') {
    const char* digits = conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    lua_Unsigned u = static_cast<lua_Unsigned>(n);
    do {
      tmp[len++] = digits[u & 15];
      u >>= 4;
    } while (u != 0);
  } else {
    // Negating in unsigned arithmetic is defined even for the smallest integer, whose magnitude
    // has no signed counterpart.
    lua_Unsigned u = n < 0 ? 0u - static_cast<lua_Unsigned>(n) : static_cast<lua_Unsigned>(n);
    // The test comes after the first digit so that zero still yields "0".
    do {
      tmp[len++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (n < 0) tmp[len++] = '-';
  }
  // Digits were produced lowest first. No terminator is written; the caller relies on the returned
  // length.
  for (int i = 0; i < len; i++) buff[i] = tmp[len - 1 - i];
  return len;
}

// Inserts the modifier before the conversion letter: "%5d" with "ll" becomes "%5lld". The form
// must have room for the extra characters.
void AddLenModifier(char* form, const char* lenmod) {
  size_t l = std::strlen(form);
  size_t lm = std::strlen(lenmod);
  char spec = form[l - 1];
  std::strcpy(form + l - 1, lenmod);
  form[l + lm - 1] = spec;
  form[l + lm] = '\0';
}
}  // namespace

int str_format(lua_State* L) {
  // Taken before the buffer is set up, because the buffer may keep a value of its own on the
  // stack, which a later count would include as an argument.
  int top = lua_gettop(L);
  int arg = 1;
  size_t sfl;
  const char* strfrmt = luaL_checklstring(L, arg, &sfl);
  const char* strfrmt_end = strfrmt + sfl;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (strfrmt < strfrmt_end) {
    if (*strfrmt != '%') {
      luaL_addchar(&b, *strfrmt++);
    } else if (*++strfrmt == '%') {
      luaL_addchar(&b, *strfrmt++);
    } else {
      char form[kMaxFormat];
      // This pointer holds until the next buffer operation. Cases that append to b themselves
      // leave nb at 0, so nothing from buff is committed after them.
      char* buff = luaL_prepbuffsize(&b, kMaxItem);
      int nb = 0;
      if (++arg > top) luaL_argerror(L, arg, "no value");
      strfrmt = ScanFormat(L, strfrmt, form);
      switch (*strfrmt++) {
        case 'c':
          nb = std::snprintf(buff, kMaxItem, form, static_cast<int>(luaL_checkinteger(L, arg)));
          break;
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
          lua_Integer n = luaL_checkinteger(L, arg);
          // An empty third character means there are no flags, width or precision. 'o' and 'u'
          // still go to the platform formatter, since PlainInteger writes signed decimal or
          // hexadecimal.
          if (form[2] == '\0' && form[1] != 'o' && form[1] != 'u') {
            nb = PlainInteger(buff, n, form[1]);
            break;
          }
          // The argument is passed as long long, so without "ll" the formatter would read it with
          // the wrong type.
          AddLenModifier(form, "ll");
          nb = std::snprintf(buff, kMaxItem, form, static_cast<long long>(n));
          break;
        }
        case 'a': case 'A':
          if (form[2] != '\0') luaL_error(L, "modifiers for format '%%a'/'%%A' not implemented");
          nb = HexFloat(buff, kMaxItem, luaL_checknumber(L, arg), form[1] == 'A');
          break;
        case 'e': case 'E': case 'f': case 'g': case 'G':
          nb = std::snprintf(buff, kMaxItem, form, static_cast<double>(luaL_checknumber(L, arg)));
          break;
        case 'q': {
          size_t l;
          const char* s = luaL_checklstring(L, arg, &l);
          AddQuoted(&b, s, l);
          break;
        }
        case 's': {
          size_t l;
          // Pushes the converted text on the stack. Each branch below must take it off again, by
          // lua_pop or by luaL_addvalue.
          const char* s = luaL_tolstring(L, arg, &l);
          if (form[2] == '\0' && l < 100) {
            // A bare "%s" below 100 bytes: what the platform formatter would write, up to the
            // first zero byte, copied straight into the reserved item space.
            size_t upto = strnlen(s, l);
            std::memcpy(buff, s, upto);
            nb = static_cast<int>(upto);
            lua_pop(L, 1);
          } else if (std::strchr(form, '.') == nullptr && l >= 100) {
            // Text of 100 bytes or more could overrun the item space, and a width of at most 99
            // could not pad it, so it is appended whole, zero bytes included.
            luaL_addvalue(&b);
          } else {
            // The output stays below 100 characters: either the precision cuts it, or both text
            // and width are under 100.
            nb = std::snprintf(buff, kMaxItem, form, s);
            lua_pop(L, 1);
          }
          break;
        }
        default:
          return luaL_error(L, "invalid option '%%%c' to 'format'", *(strfrmt - 1));
      }
      // snprintf returns the length it wanted to write, which can exceed the space. The clamp
      // commits no more than was written, without the terminator.
      if (nb > 0) luaL_addsize(&b, static_cast<size_t>(nb < static_cast<int>(kMaxItem) ? nb : kMaxItem - 1));
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// ---- pack / unpack ----
namespace {
constexpr int kMaxIntSize = 16;
constexpr int kSizeLuaInt = 8;
constexpr int kMaxAlign = 8;

enum class KOption { Int, Uint, Float, Char, String, Zstr, Padding, Paddalign, Nop };

// State carried through one format string: a byte order or maximum alignment set by one option
// holds for those after it. Callers start maxalign at 1, so nothing is aligned until a '!' option
// raises it.
struct Header {
  lua_State* L;
  bool islittle;
  int maxalign;
};

bool Digit(int c) { return '0' <= c && c <= '9'; }

// Returns df when no digit follows. The loop stops before the next step could overflow an int;
// digits left over are then read as an option letter and rejected.
int GetNum(const char** fmt, int df) {
  if (!Digit(**fmt)) return df;
  int a = 0;
  do {
    a = a * 10 + (*((*fmt)++) - '0');
  } while (Digit(**fmt) && a <= (INT_MAX - 9) / 10);
  return a;
}

int GetNumLimit(Header* h, const char** fmt, int df) {
  int sz = GetNum(fmt, df);
  if (sz > kMaxIntSize || sz <= 0) luaL_error(h->L, "integral size (%d) out of limits [1,%d]", sz, kMaxIntSize);
  return sz;
}

// Reads one option with its numeric suffix and advances *fmt past it. Options that merely change
// the header return Nop with size 0. For String the size is that of the length prefix, not of the
// text.
KOption GetOption(Header* h, const char** fmt, int* size) {
  int opt = *((*fmt)++);
  *size = 0;
  switch (opt) {
    case 'b': *size = 1; return KOption::Int;
    case 'B': *size = 1; return KOption::Uint;
    case 'h': *size = 2; return KOption::Int;
    case 'H': *size = 2; return KOption::Uint;
    case 'l': *size = 4; return KOption::Int;
    case 'L': *size = 4; return KOption::Uint;
    case 'j': *size = 8; return KOption::Int;
    case 'J': *size = 8; return KOption::Uint;
    case 'T': *size = 8; return KOption::Uint;
    case 'f': *size = 4; return KOption::Float;
    case 'd': *size = 8; return KOption::Float;
    case 'n': *size = 4; return KOption::Float;
    case 'i': *size = GetNumLimit(h, fmt, 4); return KOption::Int;
    case 'I': *size = GetNumLimit(h, fmt, 4); return KOption::Uint;
    case 's': *size = GetNumLimit(h, fmt, 8); return KOption::String;
    case 'c':
      *size = GetNum(fmt, -1);
      // -1 marks a missing count, so an explicit "c0" is accepted as an empty field.
      if (*size == -1) luaL_error(h->L, "missing size for format option 'c'");
      return KOption::Char;
    case 'z': return KOption::Zstr;
    case 'x': *size = 1; return KOption::Padding;
    case 'X': return KOption::Paddalign;
    case ' ': break;
    case '<': h->islittle = true; break;
    case '>': h->islittle = false; break;
    case '=': h->islittle = true; break;
    case '!': h->maxalign = GetNumLimit(h, fmt, kMaxAlign); break;
    default: luaL_error(h->L, "invalid format option '%c'", opt);
  }
  return KOption::Nop;
}

KOption GetDetails(Header* h, size_t totalsize, const char** fmt, int* psize, int* ntoalign) {
  KOption opt = GetOption(h, fmt, psize);
  int align = *psize;
  if (opt == KOption::Paddalign) {
    // 'X' consumes the option after it just to learn its size, so "!4Xi4" aligns to 4 without
    // packing an integer. Options of size 0, such as 'z' or '<', give nothing to align to.
    if (**fmt == '\0' || GetOption(h, fmt, &align) == KOption::Char || align == 0)
      luaL_argerror(h->L, 1, "invalid next option for option 'X'");
  }
  if (align <= 1 || opt == KOption::Char) {
    *ntoalign = 0;
  } else {
    if (align > h->maxalign) align = h->maxalign;
    // The mask arithmetic below needs a power of two. With align 4 and totalsize 5 it gives (4 -
    // 1) & 3 = 3 padding bytes; with totalsize 8 it gives 4 & 3 = 0.
    if ((align & (align - 1)) != 0) luaL_argerror(h->L, 1, "format asks for alignment not power of 2");
    *ntoalign = (align - static_cast<int>(totalsize & static_cast<size_t>(align - 1))) & (align - 1);
  }
  return opt;
}

void PackInt(luaL_Buffer* b, lua_Unsigned n, bool islittle, int size, bool neg) {
  char* buff = luaL_prepbuffsize(b, static_cast<size_t>(size));
  buff[islittle ? 0 : size - 1] = static_cast<char>(n & 0xFF);
  for (int i = 1; i < size; i++) {
    n >>= 8;
    // From the ninth byte on the value is used up, and the fill extends its sign: -1 in 16 bytes
    // becomes sixteen 0xFF bytes.
    buff[islittle ? i : size - 1 - i] = static_cast<char>(i < 8 ? (n & 0xFF) : (neg ? 0xFF : 0));
  }
  luaL_addsize(b, static_cast<size_t>(size));
}

// Works on the host's own bytes, so the plain copy for little-endian data relies on a
// little-endian host.
void CopyWithEndian(char* dest, const char* src, int size, bool islittle) {
  if (islittle) {
    std::memcpy(dest, src, static_cast<size_t>(size));
  } else {
    for (int i = 0; i < size; i++) dest[i] = src[size - 1 - i];
  }
}

lua_Integer UnpackInt(lua_State* L, const char* str, bool islittle, int size, bool issigned) {
  lua_Unsigned res = 0;
  int limit = size <= kSizeLuaInt ? size : kSizeLuaInt;
  for (int i = limit - 1; i >= 0; i--) {
    res <<= 8;
    res |= static_cast<unsigned char>(str[islittle ? i : size - 1 - i]);
  }
  if (size < kSizeLuaInt) {
    if (issigned) {
      // Sign extension without a branch. For one byte 0xFF the mask is 0x80: 0xFF ^ 0x80 = 0x7F,
      // minus 0x80 gives -1, while 0x7F comes back as 127.
      lua_Unsigned mask = 1ull << (size * 8 - 1);
      res = ((res ^ mask) - mask);
    }
  } else if (size > kSizeLuaInt) {
    // Bytes beyond the eighth must be pure sign fill, otherwise the value would be cut silently.
    int mask = (!issigned || static_cast<lua_Integer>(res) >= 0) ? 0 : 0xFF;
    for (int i = limit; i < size; i++) {
      if (static_cast<unsigned char>(str[islittle ? i : size - 1 - i]) != mask)
        luaL_error(L, "%d-byte integer does not fit into Lua Integer", size);
    }
  }
  return static_cast<lua_Integer>(res);
}
}  // namespace

int str_pack(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  Header h{L, true, 1};
  luaL_Buffer b;
  int arg = 1;
  size_t totalsize = 0;
  // Separates the arguments from the buffer's own stack slot, so a missing argument is read as nil
  // and raises an error.
  lua_pushnil(L);
  luaL_buffinit(L, &b);
  while (*fmt != '\0') {
    int size, ntoalign;
    KOption opt = GetDetails(&h, totalsize, &fmt, &size, &ntoalign);
    // Must stay in step with the bytes written, since later alignment depends on it. String and
    // Zstr add their text length below.
    totalsize += static_cast<size_t>(ntoalign + size);
    while (ntoalign-- > 0) luaL_addchar(&b, 0);
    // Advanced up front; options that take no argument step it back.
    arg++;
    switch (opt) {
      case KOption::Int: {
        lua_Integer n = luaL_checkinteger(L, arg);
        if (size < kSizeLuaInt) {
          // For size 1 the limit is 128, allowing -128 to 127. From 8 bytes up every lua_Integer
          // fits, so no test is needed.
          lua_Integer lim = 1ll << ((size * 8) - 1);
          luaL_argcheck(L, -lim <= n && n < lim, arg, "integer overflow");
        }
        PackInt(&b, static_cast<lua_Unsigned>(n), h.islittle, size, n < 0);
        break;
      }
      case KOption::Uint: {
        lua_Integer n = luaL_checkinteger(L, arg);
        if (size < kSizeLuaInt)
          luaL_argcheck(L, static_cast<lua_Unsigned>(n) < (1ull << (size * 8)), arg, "unsigned overflow");
        PackInt(&b, static_cast<lua_Unsigned>(n), h.islittle, size, false);
        break;
      }
      case KOption::Float: {
        lua_Number v = luaL_checknumber(L, arg);
        char* buff = luaL_prepbuffsize(&b, static_cast<size_t>(size));
        if (size == 4) {
          CopyWithEndian(buff, reinterpret_cast<const char*>(&v), 4, h.islittle);
        } else {
          double d = static_cast<double>(v);
          CopyWithEndian(buff, reinterpret_cast<const char*>(&d), 8, h.islittle);
        }
        luaL_addsize(&b, static_cast<size_t>(size));
        break;
      }
      case KOption::Char: {
        size_t len;
        const char* s = luaL_checklstring(L, arg, &len);
        luaL_argcheck(L, len == static_cast<size_t>(size), arg, "wrong length");
        luaL_addlstring(&b, s, len);
        break;
      }
      case KOption::String: {
        size_t len;
        const char* s = luaL_checklstring(L, arg, &len);
        // A one-byte prefix allows up to 255 bytes. Testing the size first keeps the shift below
        // the width of size_t.
        luaL_argcheck(L, size >= static_cast<int>(sizeof(size_t)) || len < (static_cast<size_t>(1) << (size * 8)),
                      arg, "string length does not fit in given size");
        PackInt(&b, static_cast<lua_Unsigned>(len), h.islittle, size, false);
        luaL_addlstring(&b, s, len);
        totalsize += len;
        break;
      }
      case KOption::Zstr: {
        size_t len;
        const char* s = luaL_checklstring(L, arg, &len);
        // An inner zero would end the string early when it is unpacked.
        luaL_argcheck(L, std::strlen(s) == len, arg, "string contains zeros");
        luaL_addlstring(&b, s, len);
        luaL_addchar(&b, '\0');
        totalsize += len + 1;
        break;
      }
      case KOption::Padding:
        luaL_addchar(&b, 0);
        arg--;
        break;
      case KOption::Paddalign:
      case KOption::Nop:
        arg--;
        break;
    }
  }
  luaL_pushresult(&b);
  return 1;
}

int str_packsize(lua_State* L) {
  Header h{L, true, 1};
  const char* fmt = luaL_checkstring(L, 1);
  size_t totalsize = 0;
  while (*fmt != '\0') {
    int size, ntoalign;
    KOption opt = GetDetails(&h, totalsize, &fmt, &size, &ntoalign);
    size += ntoalign;
    // Subtracting from INT_MAX, not adding to the total, keeps the comparison from wrapping.
    luaL_argcheck(L, totalsize <= static_cast<size_t>(INT_MAX) - static_cast<size_t>(size), 1,
                  "format result too large");
    totalsize += static_cast<size_t>(size);
    if (opt == KOption::String || opt == KOption::Zstr) luaL_argerror(L, 1, "variable-length format");
  }
  lua_pushinteger(L, static_cast<lua_Integer>(totalsize));
  return 1;
}

int str_unpack(lua_State* L) {
  Header h{L, true, 1};
  const char* fmt = luaL_checkstring(L, 1);
  size_t ld;
  const char* data = luaL_checklstring(L, 2, &ld);
  lua_Integer ipos = luaL_optinteger(L, 3, 1);
  size_t pos;
  if (ipos >= 0)
    pos = static_cast<size_t>(ipos);
  else if (static_cast<size_t>(0u - static_cast<lua_Unsigned>(ipos)) > ld)
    pos = 0;
  else
    pos = ld + static_cast<size_t>(ipos) + 1;
  // Turns the position zero-based. Position 0 wraps to the largest size_t and fails the check
  // below; one past the last byte is accepted.
  pos--;
  luaL_argcheck(L, pos <= ld, 3, "initial position out of string");
  int n = 0;
  while (*fmt != '\0') {
    int size, ntoalign;
    KOption opt = GetDetails(&h, pos, &fmt, &size, &ntoalign);
    // pos <= ld holds at the start of each pass, so the subtraction cannot wrap.
    if (static_cast<size_t>(ntoalign) + static_cast<size_t>(size) > ld - pos)
      luaL_argerror(L, 2, "data string too short");
    pos += static_cast<size_t>(ntoalign);
    // One slot for this option's value and one for the final position.
    luaL_checkstack(L, 2, "too many results");
    n++;
    switch (opt) {
      case KOption::Int:
      case KOption::Uint:
        lua_pushinteger(L, UnpackInt(L, data + pos, h.islittle, size, opt == KOption::Int));
        break;
      case KOption::Float:
        if (size == 4) {
          float f;
          CopyWithEndian(reinterpret_cast<char*>(&f), data + pos, 4, h.islittle);
          lua_pushnumber(L, f);
        } else {
          double d;
          CopyWithEndian(reinterpret_cast<char*>(&d), data + pos, 8, h.islittle);
          lua_pushnumber(L, static_cast<lua_Number>(d));
        }
        break;
      case KOption::Char:
        lua_pushlstring(L, data + pos, static_cast<size_t>(size));
        break;
      case KOption::String: {
        size_t len = static_cast<size_t>(UnpackInt(L, data + pos, h.islittle, size, false));
        // The prefix was already checked to be present, so the right side cannot wrap, and a huge
        // length fails here before any addition.
        luaL_argcheck(L, len <= ld - pos - static_cast<size_t>(size), 2, "data string too short");
        lua_pushlstring(L, data + pos + size, len);
        pos += len;
        break;
      }
      case KOption::Zstr: {
        // The zero that Lua keeps after every string stops strlen at the latest. If that is the
        // one found, pos + len equals ld and the item is unfinished.
        size_t len = std::strlen(data + pos);
        luaL_argcheck(L, pos + len < ld, 2, "unfinished string for format 'z'");
        lua_pushlstring(L, data + pos, len);
        pos += len + 1;
        break;
      }
      case KOption::Paddalign:
      case KOption::Padding:
      case KOption::Nop:
        n--;
        break;
    }
    pos += static_cast<size_t>(size);
  }
  // One-based again, so a script can pass it back as the third argument to continue.
  lua_pushinteger(L, static_cast<lua_Integer>(pos) + 1);
  return n + 1;
}

}  // namespace Kestro::Lua
