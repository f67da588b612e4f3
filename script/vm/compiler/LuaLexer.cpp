// Lexer of script text. Every name and string literal is interned through the scanner table so
// equal texts share one string object for the whole compilation.
#include "script/vm/compiler/LuaLexer.h"

#include <clocale>

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaDebug.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/compiler/LuaParser.h"

namespace Kestro::Lua {

namespace {
const char* const kTokens[] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if", "in", "local", "nil",
    "not", "or", "repeat", "return", "then", "true", "until", "while", "vec2_const", "vec3_const", "//", "..",
    "...", "==", ">=", "<=", "~=", "<<", ">>", "::", "<eof>", "<number>", "<integer>", "<name>", "<string>"};

constexpr size_t MAX_SIZE = (size_t(1) << 62) - 1;

bool lislalpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool lisdigit(int c) { return c >= '0' && c <= '9'; }
bool lislalnum(int c) { return lislalpha(c) || lisdigit(c); }
bool lisxdigit(int c) { return lisdigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool lisspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool currIsNewline(LexState* ls) { return ls->current == '\n' || ls->current == '\r'; }

void next(LexState* ls) { ls->current = zgetc(ls->z); }

[[noreturn]] void lexerror(LexState* ls, const char* msg, int token);

void save(LexState* ls, int c) {
  Mbuffer* b = ls->buff;
  if (b->n + 1 > b->buffsize) {
    if (b->buffsize >= MAX_SIZE / 2 || b->buffsize >= MAX_SIZE) lexerror(ls, "lexical element too long", 0);
    luaZ_resizebuffer(ls->L, b, b->buffsize * 2);
  }
  b->buffer[b->n++] = static_cast<char>(c);
}

void save_and_next(LexState* ls) {
  save(ls, ls->current);
  next(ls);
}

const char* txtToken(LexState* ls, int token) {
  switch (token) {
    case TK_NAME: case TK_STRING: case TK_FLT: case TK_INT:
      save(ls, '\0');
      return luaO_pushfstring(ls->L, "'%s'", ls->buff->buffer);
    default: return luaX_token2str(ls, token);
  }
}

void lexerror(LexState* ls, const char* msg, int token) {
  msg = luaG_addinfo(ls->L, msg, ls->source, ls->linenumber);
  if (token) luaO_pushfstring(ls->L, "%s near %s", msg, txtToken(ls, token));
  luaD_throw(ls->L, LUA_ERRSYNTAX);
}

// Consumes one line break; \n\r and \r\n count as one.
void inclinenumber(LexState* ls) {
  int old = ls->current;
  next(ls);
  if (currIsNewline(ls) && ls->current != old) next(ls);
  if (++ls->linenumber >= 2147483647) lexerror(ls, "chunk has too many lines", 0);
}

bool check_next1(LexState* ls, int c) {
  if (ls->current != c) return false;
  next(ls);
  return true;
}

bool check_next2(LexState* ls, const char* set) {
  if (ls->current != set[0] && ls->current != set[1]) return false;
  save_and_next(ls);
  return true;
}

void buffreplace(LexState* ls, char from, char to) {
  if (from == to) return;
  for (size_t n = ls->buff->n; n-- > 0;)
    if (ls->buff->buffer[n] == from) ls->buff->buffer[n] = to;
}

// The numeral text goes through the value converter; a failure retries with the locale's radix.
int read_numeral(LexState* ls, SemInfo* seminfo) {
  TValue obj;
  const char* expo = "Ee";
  int first = ls->current;
  save_and_next(ls);
  if (first == '0' && check_next2(ls, "xX")) expo = "Pp";
  for (;;) {
    if (check_next2(ls, expo)) check_next2(ls, "-+");
    if (lisxdigit(ls->current)) save_and_next(ls);
    else if (ls->current == '.') save_and_next(ls);
    else break;
  }
  save(ls, '\0');
  buffreplace(ls, '.', ls->decpoint);
  if (luaO_str2num(ls->buff->buffer, &obj) == 0) {
    char old = ls->decpoint;
    const char* lc = std::localeconv()->decimal_point;
    ls->decpoint = lc ? lc[0] : '.';
    buffreplace(ls, old, ls->decpoint);
    if (luaO_str2num(ls->buff->buffer, &obj) == 0) {
      buffreplace(ls, ls->decpoint, '.');
      lexerror(ls, "malformed number", TK_FLT);
    }
  }
  if (ttisinteger(&obj)) {
    seminfo->i = ivalue(&obj);
    return TK_INT;
  }
  seminfo->r = fltvalue(&obj);
  return TK_FLT;
}

// Reads '[' '='* and returns the count of '='s when a second '[' follows, -1 for a lone '[',
// or -(count) - 1 otherwise. Works for ']' the same way.
int skip_sep(LexState* ls) {
  int count = 0;
  int s = ls->current;
  save_and_next(ls);
  while (ls->current == '=') {
    save_and_next(ls);
    count++;
  }
  return ls->current == s ? count : (-count) - 1;
}

void read_long_string(LexState* ls, SemInfo* seminfo, int sep) {
  int line = ls->linenumber;
  save_and_next(ls);
  if (currIsNewline(ls)) inclinenumber(ls);
  for (;;) {
    switch (ls->current) {
      case EOZ: {
        const char* what = seminfo ? "string" : "comment";
        const char* msg = luaO_pushfstring(ls->L, "unfinished long %s (starting at line %d)", what, line);
        lexerror(ls, msg, TK_EOS);
      }
      case ']':
        if (skip_sep(ls) == sep) {
          save_and_next(ls);
          if (seminfo)
            seminfo->ts = luaX_newstring(ls, ls->buff->buffer + (2 + sep), ls->buff->n - 2 * (2 + sep));
          return;
        }
        break;
      case '\n':
      case '\r':
        save(ls, '\n');
        inclinenumber(ls);
        if (!seminfo) ls->buff->n = 0;
        break;
      default:
        if (seminfo) save_and_next(ls);
        else next(ls);
    }
  }
}

void esccheck(LexState* ls, bool c, const char* msg) {
  if (!c) {
    if (ls->current != EOZ) save_and_next(ls);
    lexerror(ls, msg, TK_STRING);
  }
}

int gethexa(LexState* ls) {
  save_and_next(ls);
  esccheck(ls, lisxdigit(ls->current), "hexadecimal digit expected");
  return luaO_hexavalue(ls->current);
}

int readhexaesc(LexState* ls) {
  int r = gethexa(ls);
  r = (r << 4) + gethexa(ls);
  ls->buff->n -= 2;
  return r;
}

unsigned long readutf8esc(LexState* ls) {
  int i = 4;
  save_and_next(ls);
  esccheck(ls, ls->current == '{', "missing '{'");
  unsigned long r = static_cast<unsigned long>(gethexa(ls));
  while ((save_and_next(ls), lisxdigit(ls->current))) {
    i++;
    r = (r << 4) + static_cast<unsigned long>(luaO_hexavalue(ls->current));
    esccheck(ls, r <= 0x10FFFF, "UTF-8 value too large");
  }
  esccheck(ls, ls->current == '}', "missing '}'");
  next(ls);
  ls->buff->n -= static_cast<size_t>(i);
  return r;
}

void utf8esc(LexState* ls) {
  char buff[UTF8BUFFSZ];
  int n = luaO_utf8esc(buff, readutf8esc(ls));
  for (; n > 0; n--) save(ls, buff[UTF8BUFFSZ - n]);
}

int readdecesc(LexState* ls) {
  int i, r = 0;
  for (i = 0; i < 3 && lisdigit(ls->current); i++) {
    r = 10 * r + ls->current - '0';
    save_and_next(ls);
  }
  esccheck(ls, r <= 255, "decimal escape too large");
  ls->buff->n -= static_cast<size_t>(i);
  return r;
}

void read_string(LexState* ls, int del, SemInfo* seminfo) {
  save_and_next(ls);
  while (ls->current != del) {
    switch (ls->current) {
      case EOZ: lexerror(ls, "unfinished string", TK_EOS);
      case '\n':
      case '\r': lexerror(ls, "unfinished string", TK_STRING);
      case '\\': {
        int c;
        save_and_next(ls);  // keeps the backslash for error messages
        switch (ls->current) {
          case 'a': c = '\a'; goto read_save;
          case 'b': c = '\b'; goto read_save;
          case 'f': c = '\f'; goto read_save;
          case 'n': c = '\n'; goto read_save;
          case 'r': c = '\r'; goto read_save;
          case 't': c = '\t'; goto read_save;
          case 'v': c = '\v'; goto read_save;
          case 'x': c = readhexaesc(ls); goto read_save;
          case 'u': utf8esc(ls); goto no_save;
          case '\n':
          case '\r':
            inclinenumber(ls);
            c = '\n';
            goto only_save;
          case '\\':
          case '\"':
          case '\'': c = ls->current; goto read_save;
          case EOZ: goto no_save;
          case 'z': {
            ls->buff->n -= 1;
            next(ls);
            while (lisspace(ls->current)) {
              if (currIsNewline(ls)) inclinenumber(ls);
              else next(ls);
            }
            goto no_save;
          }
          default: {
            esccheck(ls, lisdigit(ls->current), "invalid escape sequence");
            c = readdecesc(ls);
            goto only_save;
          }
        }
      read_save:
        next(ls);
      only_save:
        ls->buff->n -= 1;  // drop the backslash
        save(ls, c);
      no_save:
        break;
      }
      default: save_and_next(ls);
    }
  }
  save_and_next(ls);
  seminfo->ts = luaX_newstring(ls, ls->buff->buffer + 1, ls->buff->n - 2);
}

int llex(LexState* ls, SemInfo* seminfo) {
  ls->buff->n = 0;
  for (;;) {
    switch (ls->current) {
      case '\n':
      case '\r': inclinenumber(ls); break;
      case ' ':
      case '\f':
      case '\t':
      case '\v': next(ls); break;
      case '-': {
        next(ls);
        if (ls->current != '-') return '-';
        next(ls);
        if (ls->current == '[') {
          int sep = skip_sep(ls);
          ls->buff->n = 0;
          if (sep >= 0) {
            read_long_string(ls, nullptr, sep);
            ls->buff->n = 0;
            break;
          }
        }
        while (!currIsNewline(ls) && ls->current != EOZ) next(ls);
        break;
      }
      case '[': {
        int sep = skip_sep(ls);
        if (sep >= 0) {
          read_long_string(ls, seminfo, sep);
          return TK_STRING;
        }
        if (sep != -1) lexerror(ls, "invalid long string delimiter", TK_STRING);
        return '[';
      }
      case '=': next(ls); return check_next1(ls, '=') ? int(TK_EQ) : '=';
      case '<':
        next(ls);
        if (check_next1(ls, '=')) return TK_LE;
        return check_next1(ls, '<') ? int(TK_SHL) : '<';
      case '>':
        next(ls);
        if (check_next1(ls, '=')) return TK_GE;
        return check_next1(ls, '>') ? int(TK_SHR) : '>';
      case '/': next(ls); return check_next1(ls, '/') ? int(TK_IDIV) : '/';
      case '~': next(ls); return check_next1(ls, '=') ? int(TK_NE) : '~';
      case ':': next(ls); return check_next1(ls, ':') ? int(TK_DBCOLON) : ':';
      case '"':
      case '\'': read_string(ls, ls->current, seminfo); return TK_STRING;
      case '.': {
        save_and_next(ls);
        if (check_next1(ls, '.')) return check_next1(ls, '.') ? TK_DOTS : TK_CONCAT;
        if (!lisdigit(ls->current)) return '.';
        return read_numeral(ls, seminfo);
      }
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return read_numeral(ls, seminfo);
      case EOZ: return TK_EOS;
      default: {
        if (lislalpha(ls->current)) {
          do save_and_next(ls);
          while (lislalnum(ls->current));
          TString* ts = luaX_newstring(ls, ls->buff->buffer, ls->buff->n);
          seminfo->ts = ts;
          if (ts->tt == LUA_TSHRSTR && ts->extra > 0) return ts->extra - 1 + FIRST_RESERVED;
          return TK_NAME;
        }
        int c = ls->current;
        next(ls);
        return c;
      }
    }
  }
}
}  // namespace

void luaX_init(lua_State* L) {
  TString* e = luaS_new(L, "_ENV");
  luaC_fix(L, obj2gco(e));
  for (int i = 0; i < NUM_RESERVED; i++) {
    TString* ts = luaS_new(L, kTokens[i]);
    luaC_fix(L, obj2gco(ts));
    ts->extra = static_cast<lu_byte>(i + 1);
  }
  luaD_settextparser(&luaY_parser);
}

const char* luaX_token2str(LexState* ls, int token) {
  if (token < FIRST_RESERVED) return luaO_pushfstring(ls->L, "'%c'", token);
  const char* s = kTokens[token - FIRST_RESERVED];
  if (token < TK_EOS) return luaO_pushfstring(ls->L, "'%s'", s);
  return s;
}

void luaX_syntaxerror(LexState* ls, const char* msg) { lexerror(ls, msg, ls->t.token); }

TString* luaX_newstring(LexState* ls, const char* str, size_t l) {
  lua_State* L = ls->L;
  TString* ts = luaS_newlstr(L, str, l);
  setsvalue(L->top, ts);  // anchored while the table may grow
  L->top++;
  TValue* o = luaH_set(L, ls->h, L->top - 1);
  if (ttisnil(o)) {
    setbvalue(o, 1);
    luaC_checkGC(L);
  } else {
    // The value slot is the first field of its node; the key that owns it is the shared string.
    ts = tsvalue(gkey(reinterpret_cast<Node*>(o)));
  }
  L->top--;
  return ts;
}

void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source, int firstchar) {
  ls->t.token = 0;
  ls->L = L;
  ls->current = firstchar;
  ls->lookahead.token = TK_EOS;
  ls->z = z;
  ls->fs = nullptr;
  ls->linenumber = 1;
  ls->lastline = 1;
  ls->source = source;
  ls->envn = luaS_new(L, "_ENV");
  ls->decpoint = '.';
  luaZ_resizebuffer(ls->L, ls->buff, LUA_MINBUFFER);
}

void luaX_next(LexState* ls) {
  ls->lastline = ls->linenumber;
  if (ls->lookahead.token != TK_EOS) {
    ls->t = ls->lookahead;
    ls->lookahead.token = TK_EOS;
  } else {
    ls->t.token = llex(ls, &ls->t.seminfo);
  }
}

int luaX_lookahead(LexState* ls) {
  ls->lookahead.token = llex(ls, &ls->lookahead.seminfo);
  return ls->lookahead.token;
}

}  // namespace Kestro::Lua
