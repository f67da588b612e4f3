-- Malformed source: load returns nil and the compiler's message.
local cases = {
  "x = = 1",
  "local vec2_const = 1",
  "local t = {} t.vec3_const = 1",
  "local v = vec3_const(1, 2)",
  "local v = vec2_const(x, 1)",
  "local v = vec2_const(+1, 1)",
  "local v = vec2_const((1), 1)",
  "local v = vec2_const(- -1, 1)",
  "local v = vec2_const 1, 2",
  "local v = vec2_const(1, 2).x",
  "f(vec2_const(1, 2).x)",
  "x = 3 .. 2 ..",
  "x = 0x",
  "x = 1..2",
  "x = 12ab",
  "x = 1e",
  "x = 'unfinished",
  "x = \"line\nbreak\"",
  "x = [==[ never closed",
  "--[[ never closed",
  "x = [==x",
  "x = '\\q'",
  "x = '\\x4g'",
  "x = '\\256'",
  "x = '\\u{110000}'",
  "x = '\\u123'",
  "x = '\\u{12'",
  "x = \128",
  "for i do end",
  "for i = 1 do end",
  "function f(a, 1) end",
  "function f(...) return ... end return ...",
  "function f() return ... end",
  "x = }",
  "local function end",
  "a.b:c = 1",
  "x + 1",
  "f() = 1",
  "if x then",
  "while true do\n\n  x = 1\n",
  "do local x = 1",
  "t = {1, 2",
  "x = (1 + 2",
  "break",
  "goto nowhere",
  "do goto l1 end ::l1:: ::l1::",
  "::a:: ::a::",
  "goto ahead; local x = 1; ::ahead:: print(x)",
  "repeat goto cont; local x ::cont:: until x",
  "local a <const> = 1",
  "return return",
  "x = 1 y = 2 z",
  "f:g",
  "x = #",
}
for i, src in ipairs(cases) do
  local f, msg = load(src, "=src")
  print(i, type(f), msg)
end

-- limits: registers, locals, upvalues, nesting depth
local function rep(s, n) local t = {} for i = 1, n do t[i] = s end return t end
local function join(t, sep) local r = "" for i = 1, #t do r = r .. (i > 1 and sep or "") .. t[i] end return r end
local names = {}
for i = 1, 201 do names[i] = "v" .. i end
print(load("local " .. join(names, ", "), "=locals"))
print(load("x = 1\nfunction g()\n local " .. join(names, ", ") .. " end", "=locals2"))
local deep = "x = " .. join(rep("(", 300), "") .. "1" .. join(rep(")", 300), "")
print(load(deep, "=deep"))
local manyregs = "return f(" .. join(rep("1", 260), ", ") .. ")"
print(load(manyregs, "=regs"))
local outer, middle, uses = {}, {}, {}
for i = 1, 150 do outer[i] = "a" .. i; middle[i] = "b" .. i; uses[i] = "a" .. i .. " + b" .. i end
print(load("local " .. join(outer, ", ") .. "\nlocal function m()\n local " .. join(middle, ", ") ..
           "\n return function() return " .. join(uses, " + ") .. " end end", "=upvalues"))
local const300 = {}
for i = 1, 300 do const300[i] = "x" .. i .. " = " .. i .. ".5" end
print(load(join(const300, "\n") .. "\nreturn x300 + x1") ~= nil, (load(join(const300, "\n") .. "\nreturn x300 + x1"))())

-- messages carry the chunk name and the line of the error
print(load("\n\n  x = = 2", "@file.lua"))
print(load("x = 1\r\ny = = 2", "=crlf"))
print(load("x = 1\n\ry = = 2", "=lfcr"))
print(load("x = \"abc", "some text chunk that is quite long and goes on"))
print(load("x ="))
print(type(load(function() return nil end)), type(load(function() return "" end)))
print(load(function() return {} end))
local pieces = {"return ", "1 ", "+ 41"}
local pi = 0
print(load(function() pi = pi + 1 return pieces[pi] end)())
print(load("return 1", "=mode", "b"))
print(load("\27Lua", "=bin", "t"))
