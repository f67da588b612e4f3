-- Operators, precedence, coercions and constant folding (integers wrap, floats are 32-bit).
print(1 + 2, 7 - 10, 6 * 7, 7 / 2, 7 // 2, -7 // 2, 7 % 3, -7 % 3, 7 % -3, 2 ^ 10)
print(7.5 // 2, -7.5 // 2, 5.5 % 2, -5.5 % 2, 1 / 2 * 4, 2 ^ 0.5)
print(3 | 5, 3 & 5, 3 ~ 5, ~0, 1 << 62, 1 << 63, 1 << 64, -1 >> 1, 256 >> 4, 2 << -1)
print(0x7fffffffffffffff + 1, type(math))
print(9223372036854775807, 9223372036854775808, 18446744073709551617, -9223372036854775808)
print(0xffffffffffffffff, 0x10, 0xA.8p1, 0x.1p4, 1e2, .5, 3., 0x1p-2)
print("10" + 1, "3" * "4", "0x10" + 0, "1e1" * 1, 10 .. 20, 1.5 .. "|")
print(2^2, 7 // 2, 2^53 == 2^53, 1 == 1.0, "1" == 1, 0.1 + 0.2 == 0.3)
print(-0.0, 0.0, -0, 0.5 - 0.5, 3 % -0.0 ~= 3 % -0.0)
print(1 / 0, -1 / 0, 1e39, -1e39, 1e-50, 16777217.0, 16777217)
print(pcall(function() return 1 // 0 end))
print(pcall(function() return 1 % 0 end))
print(1 // 0.0, -1 // 0.0, 0.0 // 1)
print(3 & 1.0, pcall(function() return 3 & 1.5 end))
print(pcall(function() return "a" + 1 end))
print(pcall(function() return 1 | "x" end))
print(pcall(function() return 2^64 | 0 end))

-- precedence and associativity
print(2 + 3 * 4 ^ 2 / 8, -2 ^ 2, not nil == true, 1 .. 2 .. 3, 2 ^ 3 ^ 2)
print(1 < 2 == true, "a" < "b", "abc" < "abd", "Z" < "a", "" < "a", 1 <= 1.0, 2 > 1.5, 3 >= 4)
print(1 | 2 ~ 3 & 4 << 1, 5 - 3 - 1, 100 // 10 // 3, #"abc" + 1, -#"ab")

-- logical operators keep their operands and short-circuit
local calls = 0
local function side(v) calls = calls + 1 return v end
print(nil and side(1), false or side(2), 1 and 2, nil or false, false and nil, 0 or 1, "" and "s")
print(side(nil) and side(1), calls)
print(not 0, not "", not not nil, not (1 == 2))
local x = 5
print(x > 3 and "big" or "small", x > 9 and "big" or "small", x == 5 and false or "fallback")

-- comparisons mixing integers and floats beyond 2^24
print(16777217 == 16777216.0, 16777216 == 16777216.0, 2^63 == 9223372036854775807, 2^63 == -(-2^63), 1 < 1.5, -1 > -1.5)
print(9007199254740993 < 9007199254740992.0, 9007199254740993 > 2^53)

-- length and concatenation
local s = "x"
for i = 1, 3 do s = s .. s end
print(#s, s, #{1, 2, 3, nil, 5} >= 3)
print(pcall(function() return {} .. "x" end))
print(pcall(function() return #5 end))
print(pcall(function() return 1 < "2" end))
print(pcall(function() return {} < {} end))
