// String library: byte-string functions and pattern matching, plus the strings' metatable.
// The matcher is recursive backtracking with a 200-entry depth budget and at most 32 captures.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"
#include "script/vm/lib/LuaStringFormat.h"

namespace Kestro::Lua {

namespace {
constexpr int kMaxCaptures = 32;
// Counts nested Match calls. Pattern items handled inside Match's loop do not use it up.
constexpr int kMaxDepth = 200;
// Both markers are negative, so they cannot be confused with the length of a finished capture.
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
constexpr char kEsc = '%';
constexpr const char* kSpecials = "^$*+?.([%-";

// ASCII character classes as bits, so class tests are one table load (bytes 128-255 are in none).
enum : uint16_t {
  kAlpha = 1, kCntrl = 2, kDigit = 4, kGraph = 8, kLower = 16, kPunct = 32, kSpace = 64, kUpper = 128,
  kXDigit = 256
};

// Evaluated at compile time for the table below, so class tests do not depend on the C locale.
constexpr uint16_t ClassBits(int c) {
  uint16_t b = 0;
  if (c >= 'a' && c <= 'z') b |= kAlpha | kLower;
  if (c >= 'A' && c <= 'Z') b |= kAlpha | kUpper;
  if (c >= '0' && c <= '9') b |= kDigit | kXDigit;
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) b |= kXDigit;
  if (c < 32 || c == 127) b |= kCntrl;
  if (c == ' ' || (c >= '\t' && c <= '\r')) b |= kSpace;
  if (c > 32 && c < 127) {
    b |= kGraph;
    // Punctuation is what is visible but neither letter nor digit, so this test must come after
    // those bits are set.
    if (!(b & (kAlpha | kDigit))) b |= kPunct;
  }
  return c < 128 ? b : 0;
}

struct ClassTable {
  uint16_t bits[256];
  constexpr ClassTable() : bits() {
    for (int c = 0; c < 256; c++) bits[c] = ClassBits(c);
  }
};
constexpr ClassTable kClasses;

// Turns a script position into a one-based one, counting negative values from the end: with length
// 5, -1 gives 5, -5 gives 1 and -6 gives 0. Positions past the end come back unchanged, so callers
// must clamp.
size_t PosRelat(lua_Integer pos, size_t len) {
  if (pos >= 0) return static_cast<size_t>(pos);
  if (static_cast<size_t>(0u - static_cast<lua_Unsigned>(pos)) > len) return 0;
  return len + static_cast<size_t>(pos) + 1;
}

int str_len(lua_State* L) {
  size_t l;
  luaL_checklstring(L, 1, &l);
  lua_pushinteger(L, static_cast<lua_Integer>(l));
  return 1;
}

int str_sub(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  size_t start = PosRelat(luaL_checkinteger(L, 2), l);
  size_t end = PosRelat(luaL_optinteger(L, 3, -1), l);
  // After clamping, sub(2, -2) on "hello" has start 2 and end 4 and yields "ell". A start beyond
  // the end yields the empty string.
  if (start < 1) start = 1;
  if (end > l) end = l;
  if (start <= end)
    lua_pushlstring(L, s + start - 1, end - start + 1);
  else
    lua_pushliteral(L, "");
  return 1;
}

int str_reverse(lua_State* L) {
  size_t l;
  luaL_Buffer b;
  const char* s = luaL_checklstring(L, 1, &l);
  char* p = luaL_buffinitsize(L, &b, l);
  for (size_t i = 0; i < l; i++) p[i] = s[l - i - 1];
  luaL_pushresultsize(&b, l);
  return 1;
}

int CaseMap(lua_State* L, int (*f)(int)) {
  size_t l;
  luaL_Buffer b;
  const char* s = luaL_checklstring(L, 1, &l);
  char* p = luaL_buffinitsize(L, &b, l);
  for (size_t i = 0; i < l; i++) {
    // The cast keeps the value in 0..255; a negative char would index before the class table.
    p[i] = static_cast<char>(f(static_cast<unsigned char>(s[i])));
  }
  luaL_pushresultsize(&b, l);
  return 1;
}
// ASCII cases differ by 32. Bytes from 128 up have no class bits, so UTF-8 sequences pass through
// unchanged.
int AsciiLower(int c) { return (kClasses.bits[c] & kUpper) ? c + 32 : c; }
int AsciiUpper(int c) { return (kClasses.bits[c] & kLower) ? c - 32 : c; }
int str_lower(lua_State* L) { return CaseMap(L, AsciiLower); }
int str_upper(lua_State* L) { return CaseMap(L, AsciiUpper); }

int str_rep(lua_State* L) {
  size_t l, lsep;
  const char* s = luaL_checklstring(L, 1, &l);
  lua_Integer n = luaL_checkinteger(L, 2);
  const char* sep = luaL_optlstring(L, 3, "", &lsep);
  // Also guarantees that n is positive for the division below.
  if (n <= 0 || l + lsep == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  // The first test catches a wrapped sum. The second divides the limit instead of multiplying the
  // length, so the product cannot overflow before it is checked.
  if (l + lsep < l || l + lsep > static_cast<size_t>(INT_MAX) / static_cast<lua_Unsigned>(n))
    return luaL_error(L, "resulting string too large");
  size_t total = static_cast<size_t>(n) * l + static_cast<size_t>(n - 1) * lsep;
  luaL_Buffer b;
  char* p = luaL_buffinitsize(L, &b, total);
  // The last copy is left for after the loop so that no separator trails it. For "ab", 3 and ",",
  // two passes write "ab,ab," and the final copy completes the 8 bytes of total.
  while (n-- > 1) {
    std::memcpy(p, s, l);
    p += l;
    if (lsep > 0) {
      std::memcpy(p, sep, lsep);
      p += lsep;
    }
  }
  std::memcpy(p, s, l);
  luaL_pushresultsize(&b, total);
  return 1;
}

int str_byte(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  lua_Integer pi = luaL_optinteger(L, 2, 1);
  size_t posi = PosRelat(pi, l);
  // The default end is the start as already resolved, so one byte is returned. With start 0 both
  // are 0; raising posi to 1 then leaves an empty range and no results.
  size_t pose = PosRelat(luaL_optinteger(L, 3, static_cast<lua_Integer>(posi)), l);
  if (posi < 1) posi = 1;
  if (pose > l) pose = l;
  if (posi > pose) return 0;
  if (pose - posi >= static_cast<size_t>(INT_MAX)) return luaL_error(L, "string slice too long");
  int n = static_cast<int>(pose - posi) + 1;
  luaL_checkstack(L, n, "string slice too long");
  for (int i = 0; i < n; i++) lua_pushinteger(L, static_cast<unsigned char>(s[posi + i - 1]));
  return n;
}

int str_char(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  char* p = luaL_buffinitsize(L, &b, static_cast<size_t>(n));
  for (int i = 1; i <= n; i++) {
    lua_Integer c = luaL_checkinteger(L, i);
    // The unsigned cast turns negative values into huge ones, so one comparison covers both ends
    // of the range.
    luaL_argcheck(L, static_cast<lua_Unsigned>(c) <= 255u, i, "value out of range");
    p[i - 1] = static_cast<char>(static_cast<unsigned char>(c));
  }
  luaL_pushresultsize(&b, static_cast<size_t>(n));
  return 1;
}

// ---- Pattern matching ----

struct MatchState {
  // Nesting still allowed. Match lowers it on entry and raises it again on return.
  int matchdepth;
  // Start of the whole subject, not of the current attempt; position captures and the frontier
  // test are measured from it.
  const char* src_init;
  const char* src_end;
  const char* p_end;
  lua_State* L;
  // Number of captures opened so far, closed or not. Entries from this index on are stale.
  int level;
  struct {
    const char* init;
    ptrdiff_t len;
  } capture[kMaxCaptures];
};

const char* Match(MatchState* ms, const char* s, const char* p);

// l arrives as the digit character. '0' becomes -1 and is rejected, as is a reference to a capture
// still open, as in "(a%1)".
int CheckCapture(MatchState* ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
    return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
  return l;
}

// Searches from the newest capture down, so a ')' closes the innermost open group: in "((a)b)" the
// first one closes index 1, the second index 0.
int CaptureToClose(MatchState* ms) {
  int level = ms->level;
  for (level--; level >= 0; level--)
    if (ms->capture[level].len == kCapUnfinished) return level;
  return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just after one single-character item: a plain character, an escape pair or
// a bracket set. A repetition suffix, if present, stands there.
const char* ClassEnd(MatchState* ms, const char* p) {
  switch (*p++) {
    case kEsc:
      if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') p++;
      // One character is consumed before ']' is looked for, so in "[]a]" the first ']' is a member
      // of the set. An escaped character is skipped together with its '%', so "%]" does not close
      // the set.
      do {
        if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
        if (*(p++) == kEsc && p < ms->p_end) p++;
      } while (*p != ']');
      return p + 1;
    default:
      return p;
  }
}


// The class bits a class letter names (its lower-case form); 0 for a letter that is no class.
constexpr uint16_t ClassOfLetter(int lower) {
  switch (lower) {
    case 'a': return kAlpha;
    case 'c': return kCntrl;
    case 'd': return kDigit;
    case 'g': return kGraph;
    case 'l': return kLower;
    case 'p': return kPunct;
    case 's': return kSpace;
    case 'u': return kUpper;
    case 'w': return kAlpha | kDigit;
    case 'x': return kXDigit;
    default: return 0;
  }
}

bool MatchClass(int c, int cl) {
  int lower = cl | 0x20;
  bool res;
  if (lower == 'z' && (cl == 'z' || cl == 'Z')) {
    res = c == 0;
  } else {
    uint16_t bits = (cl >= 'A' && cl <= 'z') ? ClassOfLetter(lower) : 0;
    // An escaped character that names no class stands for itself, so "%." matches a dot.
    if (bits == 0 || !(kClasses.bits[cl] & kAlpha)) return cl == c;
    res = (kClasses.bits[c] & bits) != 0;
  }
  // An upper-case letter inverts the class: "%D" on 'a' finds no digit bit and so returns true.
  return (kClasses.bits[cl] & kUpper) ? !res : res;
}

// p points at the '[' and ec at the closing ']'. The result is sig on a hit and its opposite
// otherwise, which is how '^' negates the set.
bool MatchBracketClass(int c, const char* p, const char* ec) {
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;
  }
  while (++p < ec) {
    if (*p == kEsc) {
      p++;
      if (MatchClass(c, static_cast<unsigned char>(*p))) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      // A range needs an end before the ']', so in "[a-]" the '-' is literal. Moving p to the
      // upper end lets the loop step past the whole range.
      p += 2;
      if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
    } else if (static_cast<unsigned char>(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

bool SingleMatch(MatchState* ms, const char* s, const char* p, const char* ep) {
  // The end of the subject matches no item, not even '.', which is also what stops MaxExpand's
  // counting loop.
  if (s >= ms->src_end) return false;
  int c = static_cast<unsigned char>(*s);
  switch (*p) {
    case '.': return true;
    case kEsc: return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[': return MatchBracketClass(c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
  }
}

const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
  if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
  if (s >= ms->src_end || *s != *p) return nullptr;
  int b = *p, e = *(p + 1), cont = 1;
  while (++s < ms->src_end) {
    // The closing character is tested first so that equal delimiters work: "%b''" ends at the next
    // quote. For "%b()" on "(a(b)c)d", cont runs 1, 2, 1, 0 and the result points at 'd'.
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr;
}

const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
  ptrdiff_t i = 0;
  while (SingleMatch(ms, s + i, p, ep)) i++;
  // Tries the longest run first and gives back one character at a time. For "a*ab" on "aaab" i
  // starts at 3, where "ab" fails, and succeeds at 2. The index is signed because the loop ends at
  // -1.
  while (i >= 0) {
    const char* res = Match(ms, s + i, ep + 1);
    if (res) return res;
    i--;
  }
  return nullptr;
}

const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    // The rest of the pattern is tried before another character is taken, which makes '-' match
    // the shortest run.
    const char* res = Match(ms, s, ep + 1);
    if (res != nullptr) return res;
    if (SingleMatch(ms, s, p, ep))
      s++;
    else
      return nullptr;
  }
}

const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
  int level = ms->level;
  if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
  ms->capture[level].init = s;
  ms->capture[level].len = what;
  ms->level = level + 1;
  const char* res = Match(ms, s, p);
  // Undoes the capture when the rest fails, so that a caller trying another alternative sees the
  // earlier state.
  if (res == nullptr) ms->level--;
  return res;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p) {
  int l = CaptureToClose(ms);
  ms->capture[l].len = s - ms->capture[l].init;
  const char* res = Match(ms, s, p);
  // Reopens the capture for the same reason: another ')' position may still be tried for it.
  if (res == nullptr) ms->capture[l].len = kCapUnfinished;
  return res;
}

const char* MatchCapture(MatchState* ms, const char* s, int l) {
  l = CheckCapture(ms, l);
  // A position capture's marker becomes a huge size_t here, so a back reference to it fails the
  // length test and does not match.
  size_t len = static_cast<size_t>(ms->capture[l].len);
  if (static_cast<size_t>(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
    return s + len;
  return nullptr;
}

// Matches the pattern from p at s and returns the end of the match, or nullptr. Plain items
// advance inside the loop, while captures and repetitions recurse through the helpers above so
// that a failure can be undone and another choice tried.
const char* Match(MatchState* ms, const char* s, const char* p) {
  if (ms->matchdepth-- == 0) luaL_error(ms->L, "pattern too complex");
  for (;;) {
    if (p == ms->p_end) break;
    switch (*p) {
      case '(':
        s = (*(p + 1) == ')') ? StartCapture(ms, s, p + 2, kCapPosition)
                              : StartCapture(ms, s, p + 1, kCapUnfinished);
        goto done;
      case ')':
        s = EndCapture(ms, s, p + 1);
        goto done;
      case '$':
        // '$' anchors just as the last pattern character; elsewhere it is an ordinary one.
        if (p + 1 != ms->p_end) goto dflt;
        s = (s == ms->src_end) ? s : nullptr;
        goto done;
      case kEsc:
        switch (*(p + 1)) {
          case 'b':
            s = MatchBalance(ms, s, p + 2);
            if (s != nullptr) {
              // Skips "%b" and its two delimiters.
              p += 4;
              continue;
            }
            goto done;
          case 'f': {
            p += 2;
            if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
            const char* ep = ClassEnd(ms, p);
            // The places before the first and after the last byte count as a zero byte, so
            // "%f[%w]" matches at the start of "word" and "%f[%W]" at its end.
            int prev = (s == ms->src_init) ? 0 : static_cast<unsigned char>(*(s - 1));
            int cur = (s < ms->src_end) ? static_cast<unsigned char>(*s) : 0;
            if (!MatchBracketClass(prev, p, ep - 1) && MatchBracketClass(cur, p, ep - 1)) {
              p = ep;
              continue;
            }
            s = nullptr;
            goto done;
          }
          case '0': case '1': case '2': case '3': case '4':
          case '5': case '6': case '7': case '8': case '9':
            s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
            if (s != nullptr) {
              p += 2;
              continue;
            }
            goto done;
          default:
            goto dflt;
        }
      default:
      dflt: {
        // At the end of the pattern ep points at the terminating zero of the Lua string, so
        // reading a suffix there finds none.
        const char* ep = (*p != kEsc && *p != '[') ? p + 1 : ClassEnd(ms, p);
        if (!SingleMatch(ms, s, p, ep)) {
          // These suffixes allow zero repetitions, so the item is skipped. '+' is absent because
          // it needs one match.
          if (*ep == '*' || *ep == '?' || *ep == '-') {
            p = ep + 1;
            continue;
          }
          s = nullptr;
        } else {
          switch (*ep) {
            case '?': {
              // The optional character is taken first; if the rest then fails, matching goes on
              // without it.
              const char* res = Match(ms, s + 1, ep + 1);
              if (res != nullptr) {
                s = res;
              } else {
                p = ep + 1;
                continue;
              }
              break;
            }
            case '+':
              // SingleMatch has already accepted the first repetition, so expansion starts one
              // character later.
              s = MaxExpand(ms, s + 1, p, ep);
              break;
            case '*':
              s = MaxExpand(ms, s, p, ep);
              break;
            case '-':
              s = MinExpand(ms, s, p, ep);
              break;
            default:
              s++;
              p = ep;
              continue;
          }
        }
        goto done;
      }
    }
  }
done:
  ms->matchdepth++;
  return s;
}

const char* LMemFind(const char* s1, size_t l1, const char* s2, size_t l2) {
  if (l2 == 0) return s1;
  if (l2 > l1) return nullptr;
  const char* init;
  l2--;
  // l1 becomes the number of start positions where all of s2 still fits: 5 bytes searched for 2
  // leave 4. memchr finds the first byte and memcmp checks the rest.
  l1 = l1 - l2;
  while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
    init++;
    if (std::memcmp(init, s2 + 1, l2) == 0) return init - 1;
    l1 -= static_cast<size_t>(init - s1);
    s1 = init;
  }
  return nullptr;
}

// Pushes capture i (or the whole match s..e when there are no captures and i is 0).
void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
  if (i >= ms->level) {
    if (i == 0)
      lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
    else
      luaL_error(ms->L, "invalid capture index %%%d", i + 1);
    return;
  }
  ptrdiff_t l = ms->capture[i].len;
  if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
  if (l == kCapPosition)
    lua_pushinteger(ms->L, (ms->capture[i].init - ms->src_init) + 1);
  else
    lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

int PushCaptures(MatchState* ms, const char* s, const char* e) {
  // str_find passes a null s, so a pattern without captures adds nothing to its two positions; the
  // other callers get the whole match.
  int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
  luaL_checkstack(ms->L, nlevels, "too many captures");  // plus the auxiliary 20
  for (int i = 0; i < nlevels; i++) PushOneCapture(ms, i, s, e);
  return nlevels;
}

bool NoSpecials(const char* p, size_t l) {
  size_t upto = 0;
  do {
    if (std::strpbrk(p + upto, kSpecials)) return false;
    // strpbrk stops at a zero byte, so the scan resumes after each one until the full length is
    // covered.
    upto += std::strlen(p + upto) + 1;
  } while (upto <= l);
  return true;
}

void PrepState(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
  ms->L = L;
  ms->matchdepth = kMaxDepth;
  ms->src_init = s;
  ms->src_end = s + ls;
  ms->p_end = p + lp;
  ms->level = 0;
}

int StrFindAux(lua_State* L, bool find) {
  size_t ls, lp;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  size_t init = PosRelat(luaL_optinteger(L, 3, 1), ls);
  if (init < 1) init = 1;
  // A start just past the last byte is allowed, because an empty match can still succeed there.
  if (init > ls + 1) {
    lua_pushnil(L);
    return 1;
  }
  if (find && (lua_toboolean(L, 4) || NoSpecials(p, lp))) {
    const char* s2 = LMemFind(s + init - 1, ls - init + 1, p, lp);
    if (s2) {
      lua_pushinteger(L, (s2 - s) + 1);
      lua_pushinteger(L, static_cast<lua_Integer>((s2 - s) + static_cast<ptrdiff_t>(lp)));
      return 2;
    }
  } else {
    MatchState ms;
    const char* s1 = s + init - 1;
    bool anchor = (*p == '^');
    // The '^' is removed before matching, since Match would treat it as an ordinary character. It
    // then limits the loop to one attempt.
    if (anchor) {
      p++;
      lp--;
    }
    PrepState(&ms, L, s, ls, p, lp);
    do {
      ms.level = 0;
      const char* res = Match(&ms, s1, p);
      if (res != nullptr) {
        if (find) {
          lua_pushinteger(L, (s1 - s) + 1);
          // The offset just past the match equals the one-based position of its last byte. An
          // empty match therefore ends one before its start.
          lua_pushinteger(L, res - s);
          return PushCaptures(&ms, nullptr, nullptr) + 2;
        }
        return PushCaptures(&ms, s1, res);
      }
    } while (s1++ < ms.src_end && !anchor);
  }
  lua_pushnil(L);
  return 1;
}

int str_find(lua_State* L) { return StrFindAux(L, true); }
int str_match(lua_State* L) { return StrFindAux(L, false); }

// The upvalues are the subject, the pattern and the offset where the next search begins. A leading
// '^' is not stripped here, so it matches a literal '^'.
int GmatchAux(lua_State* L) {
  size_t ls, lp;
  const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
  const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
  MatchState ms;
  PrepState(&ms, L, s, ls, p, lp);
  for (const char* src = s + lua_tointeger(L, lua_upvalueindex(3)); src <= ms.src_end; src++) {
    ms.level = 0;
    const char* e = Match(&ms, src, p);
    if (e != nullptr) {
      lua_Integer newstart = e - s;
      // An empty match must move on by one, or the next call would find it again without end.
      // After one at the end of the subject, the offset passes src_end and the iteration stops.
      if (e == src) newstart++;
      lua_pushinteger(L, newstart);
      lua_replace(L, lua_upvalueindex(3));
      return PushCaptures(&ms, src, e);
    }
  }
  return 0;
}

int str_gmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  // Drops extra arguments so that the closure's three upvalues are the two strings and the offset.
  lua_settop(L, 2);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, GmatchAux, 3);
  return 1;
}

void AddString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  size_t l;
  const char* news = lua_tolstring(ms->L, 3, &l);
  for (size_t i = 0; i < l; i++) {
    if (news[i] != kEsc) {
      luaL_addchar(b, news[i]);
    } else {
      i++;
      if (i >= l || !std::isdigit(static_cast<unsigned char>(news[i]))) {
        if (i >= l || news[i] != kEsc) luaL_error(ms->L, "invalid use of '%c' in replacement string", kEsc);
        luaL_addchar(b, news[i]);
      } else if (news[i] == '0') {
        luaL_addlstring(b, s, static_cast<size_t>(e - s));
      } else {
        // With no captures in the pattern, "%1" gives the whole match, through PushOneCapture's
        // index 0 case.
        PushOneCapture(ms, news[i] - '1', s, e);
        // A position capture is a number, so a text form is pushed and the original removed from
        // beneath it. That leaves one value on top for luaL_addvalue.
        luaL_tolstring(ms->L, -1, nullptr);
        lua_remove(ms->L, -2);
        luaL_addvalue(b);
      }
    }
  }
}

void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
  lua_State* L = ms->L;
  switch (tr) {
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = PushCaptures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      // The key is the first capture, or the whole match when the pattern has none.
      PushOneCapture(ms, 0, s, e);
      lua_gettable(L, 3);
      break;
    default:
      AddString(ms, b, s, e);
      return;
  }
  // A false or nil result keeps the matched text unchanged.
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushlstring(L, s, static_cast<size_t>(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

int str_gsub(lua_State* L) {
  size_t srcl, lp;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checklstring(L, 2, &lp);
  int tr = lua_type(L, 3);
  // The default is no real limit: srcl + 1 is the number of places where an empty match can occur,
  // the end included.
  lua_Integer max_s = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
  bool anchor = (*p == '^');
  lua_Integer n = 0;
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  if (anchor) {
    p++;
    lp--;
  }
  MatchState ms;
  PrepState(&ms, L, src, srcl, p, lp);
  while (n < max_s) {
    // A successful match leaves its captures in place, so they are cleared before the next
    // attempt.
    ms.level = 0;
    const char* e = Match(&ms, src, p);
    if (e != nullptr) {
      n++;
      AddValue(&ms, &b, src, e, tr);
    }
    // After an empty match or none, one byte is copied so that the loop advances. Replacing "x*"
    // by "-" in "ab" gives "-a-b-" with a count of 3.
    if (e != nullptr && e > src) {
      src = e;
    } else if (src < ms.src_end) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchor) break;
  }
  // Copies what was not scanned, for instance when max_s was reached or the pattern was anchored.
  luaL_addlstring(&b, src, static_cast<size_t>(ms.src_end - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

const luaL_Reg str_funcs[] = {
    {"byte", str_byte},     {"char", str_char},     {"find", str_find},       {"format", str_format},
    {"gmatch", str_gmatch}, {"gsub", str_gsub},     {"len", str_len},         {"lower", str_lower},
    {"match", str_match},   {"rep", str_rep},       {"reverse", str_reverse}, {"sub", str_sub},
    {"upper", str_upper},   {"pack", str_pack},     {"packsize", str_packsize}, {"unpack", str_unpack},
    {nullptr, nullptr}};
}  // namespace

int luaopen_string(lua_State* L) {
  luaL_newlib(L, str_funcs);
  lua_createtable(L, 0, 1);
  // Strings share one metatable, so setting it through a single string value reaches them all.
  lua_pushliteral(L, "");
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  // Pointing __index at the library table makes method calls such as s:upper() work. The library
  // table stays on the stack as the result.
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  return 1;
}

}  // namespace Kestro::Lua
