-- Package library: require through preload, Lua-file and native searchers, error texts,
-- module/seeall, searchpath, loadlib and the fixed configuration.
local function replace(s, from, to)
  local i, j = s:find(from, 1, true)
  while i do
    s = s:sub(1, i - 1) .. to .. s:sub(j + 1)
    i, j = s:find(from, i + #to, true)
  end
  return s
end
local function clean(s) return replace(replace(tostring(s), CONFORMANCE_DIR, "<conf>"), NATIVE_DIR, "<native>") end
print(package.config == "/\n;\n?\n!\n-\n", package.loaders == package.searchers, #package.searchers)
print(package.loaded == debug.getregistry()._LOADED, package.preload == debug.getregistry()._PRELOAD)
print(package.loaded.string == string, package.loaded._G == _G)
print(type(package.path), type(package.cpath), package.path:find("!", 1, true))

-- preload
package.preload.pre = function(name, extra) return {name = name, extra = extra} end
local pre = require("pre")
print(pre.name, pre.extra, require("pre") == pre, package.loaded.pre == pre)

-- Lua file searcher
package.path = CONFORMANCE_DIR .. "/modules/?.lua"
local m = require("luamod")
print(m.name, m.file, m.value, loads, require("luamod") == m, loads)
print(require("silent"), silent_ran, package.loaded.silent)
-- The chunk name in the message is cut to a fixed width, so a long checkout path shows only its
-- tail; the directory is replaced whole.
local brokenMsg = clean(select(2, pcall(require, "broken")))
print((brokenMsg:gsub("\t[^\n]*/modules/broken%.lua:", "\t<conf>/modules/broken.lua:")))
print(pcall(require, "failing"))
print(package.loaded.failing)

-- missing module lists every searcher's message
package.cpath = NATIVE_DIR .. "/?.so;" .. NATIVE_DIR .. "/sub/?.so"
print(clean(select(2, pcall(require, "nosuch.mod"))))

-- native searchers
local nm = require("nativemod")
print(nm.name, nm.add(2, 3))
local sub = require("nativemod.sub")
print(sub.name, sub.add(10, 20))
print(clean(select(2, pcall(require, "nativemod.other"))))
local hy = require("v-nativemod")
print(hy.name, hy.add(1, 1))

-- loadlib
local lib = NATIVE_DIR .. "/nativemod.so"
print(package.loadlib(lib, "*"))
local open = package.loadlib(lib, "luaopen_nativemod")
print(type(open), open().name)
local f, msg, where = package.loadlib(lib, "no_such_symbol")
print(f, type(msg), where)
f, msg, where = package.loadlib(NATIVE_DIR .. "/absent.so", "luaopen_x")
print(f, type(msg), where)

-- searchpath
print(clean(package.searchpath("luamod", CONFORMANCE_DIR .. "/modules/?.lua")))
print(package.searchpath("a.b", "?.x;;other/?.y"))
print(package.searchpath("a.b", "?.x", ""))
print(package.searchpath("a.b", "?.x", ".", "+"))

-- searchers must be a table; paths must be strings
local saved = package.searchers
package.searchers = nil
print(pcall(require, "zzz"))
package.searchers = saved
package.path = nil
print(pcall(require, "zzz2"))

-- module and seeall: the calling Lua function's environment becomes the module table
local chunk = load("local t = module('my.mod', package.seeall); inside = 1; return t, print ~= nil")
local mod, seesGlobals = chunk()
print(mod._NAME, mod._PACKAGE, mod._M == mod, my.mod == mod, package.loaded["my.mod"] == mod)
print(getmetatable(mod).__index == _G, seesGlobals, mod.inside, inside)
local plain = load("local t = module('plainmod'); return t, print")()
print(plain._NAME, plain._PACKAGE, plainmod == plain)
local fromNative = pcall(module, "nativecaller")
print(fromNative, nativecaller._NAME, print ~= nil)
my = 1
print(pcall(module, "my.other"))
print(pcall(package.seeall, 1))
print(pcall(require))
