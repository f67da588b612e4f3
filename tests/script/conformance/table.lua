-- Table library: insert, remove, move, pack, unpack, concat, maxn and sort with its errors.
local t = {1, 2, 3}
table.insert(t, 4)
table.insert(t, 1, 0)
print(table.concat(t, ","))
print(pcall(table.insert, t, 0, 1))
print(pcall(table.insert, t, 7, 1))
print(pcall(table.insert, t, 1, 2, 3))
print(table.remove(t), table.remove(t, 1), table.concat(t, ","))
print(pcall(table.remove, t, 7))
local e = {}
e[0] = "zero"
print(table.remove(e), e[0])
print(table.unpack({1, 2, 3}))
print(select("#", table.unpack({1, 2, 3}, 1, 0)))
print(table.unpack({1, 2, 3}, 2, 3))
print(unpack == table.unpack)
print(pcall(table.unpack, {}, 1, 1e8))
print(table.maxn({1, 2, [2.5] = 1, x = "10"}))
print(table.maxn({}))
local p = table.pack()
print(p.n, #p)
p = table.pack(1, nil, 3)
print(p.n, p[1], p[2], p[3])
local m = {1, 2, 3}
table.move(m, 1, 3, 2)
print(table.concat(m, ","))
local d = table.move({1, 2, 3}, 1, 3, 1, {})
print(table.concat(d, ","))
print(pcall(table.move, {}, 1, math.maxinteger, 2))
print(table.concat({}, "x"), table.concat({1, 2.5, "a"}, "-"), table.concat({1, 2, 3}, "", 2, 3))
print(pcall(table.concat, {1, {}, 3}))

local s = {5, 3, 8, 1, 9, 2, 7, 4, 6, 0}
table.sort(s)
print(table.concat(s, " "))
table.sort(s, function(a, b) return a > b end)
print(table.concat(s, " "))
local words = {"pear", "apple", "fig", "banana"}
table.sort(words)
print(table.concat(words, " "))
local three = {3, 1, 2}
table.sort(three, function(a, b) return true end)
print(#three)
local big = {}
for i = 1, 200 do big[i] = (i * 37) % 101 end
print(pcall(table.sort, big, function(a, b) return true end))
print(#big)
print(pcall(table.sort, {1, "x", 2}))
print(pcall(table.sort, {1, 2}, 3))

-- metamethod-backed sequences go through __index, __newindex and __len
local store = {30, 10, 20}
local proxy = setmetatable({}, {
  __index = function(_, k) return store[k] end,
  __newindex = function(_, k, v) store[k] = v end,
  __len = function() return #store end})
table.sort(proxy)
print(table.concat(store, ","))
table.insert(proxy, 40)
print(table.concat(proxy, ","))
print(rawlen(proxy))
