// Vector2 and Vector3: operations and edge cases, text forms, argument checks in their order, and
// the class tables as the metatables of every vector.
#include "ValueTestSupport.h"

// Runs Lua tables of cases against the two vector classes, with Cases passing each chunk to the
// started script manager. An operation case holds a name, the computed value and the expected one,
// and a loop hands them to check, which raises on a mismatch. The computed values are worked out
// while the table is built, so a call that raises there ends the chunk before any case is checked.
// Error cases hold functions instead, which expecterrors calls one at a time under pcall.
TEST_F(ValueClassTest, Vector2OperationsAndEdgeCases)
{
    // Cases marked exact compare with ==, and a failed one cannot fall through to near, since the
    // second half of the condition needs exact to be unset. Components are single precision: 1e20
    // squared is beyond its range, so the length is infinite and 1e20 / inf gives 0, while 1e-30
    // squared underflows to 0 and takes the zero vector's answer (0, 1). SafeNormalised replaces
    // component by component: for (inf, 1), inf / inf is NaN and takes the fallback's 7, while 1 /
    // inf is 0 and stays.
    Cases(R"lua(
        local V = Vector2
        local v = function(x, y) return V:new(x, y) end
        local pi = math.pi
        local cases = {
            {'new()', V:new(), v(0, 0)},
            {'new with a numeric string', V:new(3, '4'), v(3, 4)},
            {'constants', V.Zero + V.XAxis * 2 + V.YAxis * 3, v(2, 3)},
            {'X', v(1, 2):X(), 1}, {'GetY', v(1, 2):GetY(), 2},
            {'Length', v(3, 4):Length(), 5}, {'LengthSq', v(3, 4):GetLengthSq(), 25},
            {'Normalised', v(3, 4):Normalised(), v(0.6, 0.8)},
            {'zero Normalised', v(0, 0):Normalised(), v(0, 1), exact = true},
            {'zero WithLength', v(0, 0):WithLength(2), v(0, 2), exact = true},
            {'WithLength', v(3, 4):WithLength(10), v(6, 8)},
            {'zero SafeNormalised', v(0, 0):SafeNormalised(V.XAxis), v(1, 0), exact = true},
            {'overflowing length', v(1e20, 0):Normalised(), v(0, 0), exact = true},
            {'underflowing length', v(1e-30, 0):Normalised(), v(0, 1), exact = true},
            {'infinite component', v(math.huge, 1):SafeNormalised(v(7, 8)), v(7, 0), exact = true},
            {'Rotated clockwise', v(1, 0):Rotated(pi / 2), v(0, -1)},
            {'Rotated', v(0, 1):Rotated(pi / 2), v(1, 0)},
            {'Cross', v(1, 0):Cross(v(0, 1)), 1}, {'Dot', v(1, 2):Dot(v(3, 4)), 11},
            {'Perpendicular', v(2, 3):Perpendicular(), v(3, -2), exact = true},
            {'WithX', v(1, 2):WithX(5), v(5, 2)}, {'WithY', v(1, 2):WithY(5), v(1, 5)},
            {'PlusX', v(1, 2):PlusX(5), v(6, 2)}, {'PlusY', v(1, 2):PlusY(5), v(1, 7)},
            {'constant from a value', v(1, 2).XAxis, v(1, 0), exact = true},
            {'new from a value', v(1, 2):new(4, 5), v(4, 5), exact = true},
        }
        for _, c in ipairs(cases) do
            check(c[1], c.exact and c[2] == c[3] or not c.exact and near(c[2], c[3]), c[2])
        end
        check('IsFinite', v(1, 2):IsFinite() and not v(math.huge, 0):IsFinite() and not v(0, 0/0):IsFinite(), 0)
        check('ToString', v(1, 2):ToString() == '(1.000,2.000)', v(1, 2):ToString())
        check('tostring', tostring(v(1, -2.5)) == '(1.000,-2.500)', tostring(v(1, -2.5)))
        check('class table', getmetatable(v(1, 2)) == V and V.__index == V and getmetatable(V) == V, 0)
    )lua");
}

// A call with two faulty arguments shows which check comes first, so a change of order in a
// binding fails here even if it still rejects the call. WithY(5) reports the missing number before
// the bad self, while WithX(5) reports the self, so neither order can be assumed from the other.
TEST_F(ValueClassTest, Vector2ReportsTheFirstFailingCheck)
{
    // The count in the messages of new leaves out the self slot: V:new(1) passes two values and
    // reports 1, V.new(1, 2) does too because its 1 sits in the self slot, and V.new() reports 0 -
    // 1 = -1. Those cases set find and need only contain the text, while the rest must equal the
    // argerror text in full. A missing argument reads as none, an explicit nil as nil.
    Cases(R"lua(
        local V, v = Vector2, Vector2:new(1, 2)
        expecterrors {
            {function() return V:new(1) end, 'Vector2:new expects zero or two parameters; 1 received.', find = true},
            {function() return V.new(1, 2) end, 'Vector2:new expects zero or two parameters; 1 received.', find = true},
            {function() return V.new() end, 'Vector2:new expects zero or two parameters; -1 received.', find = true},
            {function() return V:new(1, {}) end, argerror('number', 'table')},
            {function() return V:new({}, {}) end, argerror('number', 'table')},
            {function() return V:new('x', 1) end, argerror('number', 'string')},
            {function() return V.WithY(5) end, argerror('number', 'none')},
            {function() return V.WithY({}, 5) end, argerror('vector2', 'table')},
            {function() return V.WithX(5) end, argerror('vector2', 'number')},
            {function() return v:WithX() end, argerror('number', 'none')},
            {function() return V.WithLength(3) end, argerror('number', 'none')},
            {function() return V.SafeNormalised(1, 2) end, argerror('vector2', 'number')},
            {function() return V.Rotated(Vector3.XAxis) end, argerror('number', 'none')},
            {function() return V.Dot(1, {}) end, argerror('vector2', 'number')},
            {function() return v:Cross(Vector3.XAxis) end, argerror('vector2', 'vector3')},
            {function() return V.Length(V) end, argerror('vector2', 'table')},
            {function() return V.ToString() end, argerror('vector2', 'none')},
            {function() return V.PlusY(v, nil) end, argerror('number', 'nil')},
        }
    )lua");
}

// The zero vector normalises to unit z here, where Vector2 gives unit y, and WithLength scales
// that same direction. A NaN component makes the length NaN, so every quotient is NaN and
// SafeNormalised returns the whole fallback (7, 8, 9), unlike the infinite Vector2 case, which
// replaces just one component. In the two-letter setters the letters name the targets of the
// argument's components in turn: WithYX of (7, 8) puts 7 in y and 8 in x.
TEST_F(ValueClassTest, Vector3OperationsAndEdgeCases)
{
    // Perpendicular goes by the component of largest size, with x winning ties and then y: (1, 1,
    // 1) gives (-1, 0, 1) / sqrt(2), and (0, 2, -2) counts as y and gives (1, 0, 0). Zero and NaN
    // input give unit z. The accessor case packs three reads into one number, 1 * 100 + 2 * 10 + 3
    // = 123, so swapped components show. In the closing loop x can be as large as i, so the bound
    // on the dot product scales with the length of p, as rounding errors do.
    Cases(R"lua(
        local V = Vector3
        local v = function(x, y, z) return V:new(x, y, z) end
        local w = function(x, y) return Vector2:new(x, y) end
        local pi, r = math.pi, 1 / math.sqrt(2)
        local cases = {
            {'new()', V:new(), v(0, 0, 0), exact = true},
            {'constants', V.XAxis + V.YAxis * 2 + V.ZAxis * 3 + V.Zero, v(1, 2, 3), exact = true},
            {'X Y Z', v(1, 2, 3):X() * 100 + v(1, 2, 3):GetY() * 10 + v(1, 2, 3):Z(), 123},
            {'XY', v(1, 2, 3):XY(), w(1, 2), exact = true},
            {'YZ', v(1, 2, 3):YZ(), w(2, 3), exact = true},
            {'XZ', v(1, 2, 3):XZ(), w(1, 3), exact = true},
            {'WithXY', v(1, 2, 3):WithXY(w(7, 8)), v(7, 8, 3), exact = true},
            {'WithYX', v(1, 2, 3):WithYX(w(7, 8)), v(8, 7, 3), exact = true},
            {'WithXZ', v(1, 2, 3):WithXZ(w(7, 8)), v(7, 2, 8), exact = true},
            {'WithZX', v(1, 2, 3):WithZX(w(7, 8)), v(8, 2, 7), exact = true},
            {'WithYZ', v(1, 2, 3):WithYZ(w(7, 8)), v(1, 7, 8), exact = true},
            {'WithZY', v(1, 2, 3):WithZY(w(7, 8)), v(1, 8, 7), exact = true},
            {'WithX', v(1, 2, 3):WithX(9), v(9, 2, 3), exact = true},
            {'WithY', v(1, 2, 3):WithY(9), v(1, 9, 3), exact = true},
            {'WithZ', v(1, 2, 3):WithZ(9), v(1, 2, 9), exact = true},
            {'PlusX', v(1, 2, 3):PlusX(1), v(2, 2, 3), exact = true},
            {'PlusY', v(1, 2, 3):PlusY(1), v(1, 3, 3), exact = true},
            {'PlusZ', v(1, 2, 3):PlusZ(1), v(1, 2, 4), exact = true},
            {'LengthXZ', v(3, 9, 4):LengthXZ(), 5}, {'LengthXZSq', v(3, 9, 4):GetLengthXZSq(), 25},
            {'Length', v(2, 3, 6):GetLength(), 7}, {'LengthSq', v(2, 3, 6):LengthSq(), 49},
            {'zero Normalised', v(0, 0, 0):Normalised(), v(0, 0, 1), exact = true},
            {'zero WithLength', v(0, 0, 0):WithLength(2), v(0, 0, 2), exact = true},
            {'Normalised', v(2, 3, 6):Normalised(), v(2 / 7, 3 / 7, 6 / 7)},
            {'overflowing length', v(1e20, 1, 0):Normalised(), v(0, 0, 0), exact = true},
            {'NaN component', v(0 / 0, 1, 0):SafeNormalised(v(7, 8, 9)), v(7, 8, 9), exact = true},
            {'RotatedAround z', v(1, 0, 0):RotatedAround(V.ZAxis, pi / 2), v(0, 1, 0)},
            {'RotatedAround x', v(0, 1, 0):RotatedAround(V.XAxis, pi / 2), v(0, 0, 1)},
            {'RotatedAround keeps the axis part', v(1, 1, 5):RotatedAround(V.ZAxis, pi), v(-1, -1, 5)},
            {'RotatedAround a long axis', v(1, 0, 0):RotatedAround(v(0, 0, 2), 0), v(1, 0, 0)},
            {'Cross', v(1, 0, 0):Cross(v(0, 1, 0)), v(0, 0, 1), exact = true},
            {'Dot', v(1, 2, 3):Dot(v(4, 5, 6)), 32},
            {'Lerp extrapolates', V.Lerp(v(0, 0, 0), v(1, 1, 1), 2), v(2, 2, 2), exact = true},
            {'Perpendicular x', v(1, 0, 0):Perpendicular(), v(0, 0, 1), exact = true},
            {'Perpendicular y', v(0, 1, 0):Perpendicular(), v(1, 0, 0), exact = true},
            {'Perpendicular z', v(0, 0, 2):Perpendicular(), v(0, 1, 0), exact = true},
            {'Perpendicular tie x', v(1, 1, 1):Perpendicular(), v(-r, 0, r)},
            {'Perpendicular tie y over z', v(0, 2, -2):Perpendicular(), v(1, 0, 0), exact = true},
            {'Perpendicular zero', v(0, 0, 0):Perpendicular(), v(0, 0, 1), exact = true},
            {'Perpendicular NaN', v(0 / 0, 1, 0):Perpendicular(), v(0, 0, 1), exact = true},
            {'constant from a value', v(1, 2, 3).ZAxis, v(0, 0, 1), exact = true},
        }
        for _, c in ipairs(cases) do
            check(c[1], c.exact and c[2] == c[3] or not c.exact and near(c[2], c[3]), c[2])
        end
        check('IsFinite', v(1, 2, 3):IsFinite() and not v(1, 2, -math.huge):IsFinite(), 0)
        check('ToString', v(1, 2, 3):ToString() == '(1.000,2.000,3.000)', v(1, 2, 3):ToString())
        check('tostring', tostring(v(0.5, -1, 2)) == '(0.500,-1.000,2.000)', tostring(v(0.5, -1, 2)))
        check('class table', getmetatable(v(1, 2, 3)) == V and getmetatable(Vector2.XAxis) == Vector2, 0)
        -- Perpendicular is a unit vector at right angles over a spread of inputs.
        for i = 1, 200 do
            local p = v(math.sin(i) * i, math.cos(i * 3), (i % 7) - 3)
            local q = p:Perpendicular()
            check('perpendicular ' .. i, near(q:Length(), 1) and math.abs(q:Dot(p)) <= 1e-4 * p:Length(), q)
        end
    )lua");
}

// The order differs between methods: RotatedAround(1, 2) reports the missing angle ahead of two
// bad vectors, but Lerp(v, 1, 'a') reports the bad vector ahead of the bad number. WithZY checks
// its self first, since otherwise the 1 would be reported as a wrong vector2.
TEST_F(ValueClassTest, Vector3ReportsTheFirstFailingCheck)
{
    // In new, y is checked before x: with ({}, true, 1) the boolean is reported and the table is
    // not. Cases that break one argument alone, such as Lerp(v, v), fix the wording but say
    // nothing of order. expecterrors names a failing case by its position in this list, so adding
    // one in the middle renumbers those after it.
    Cases(R"lua(
        local V, v = Vector3, Vector3:new(1, 2, 3)
        expecterrors {
            {function() return V:new(1, 2) end, 'Vector3:new expects zero or three parameters; 2 received.', find = true},
            {function() return V.new() end, 'Vector3:new expects zero or three parameters; -1 received.', find = true},
            {function() return V:new(1, 2, {}) end, argerror('number', 'table')},
            {function() return V:new({}, true, 1) end, argerror('number', 'boolean')},
            {function() return V.WithX(1) end, argerror('vector3', 'number')},
            {function() return v:WithXY(v) end, argerror('vector2', 'vector3')},
            {function() return V.WithZY(Vector2.XAxis, 1) end, argerror('vector3', 'vector2')},
            {function() return V.WithLength(Vector2.XAxis) end, argerror('number', 'none')},
            {function() return V.SafeNormalised(v, 1) end, argerror('vector3', 'number')},
            {function() return V.RotatedAround(1, 2) end, argerror('number', 'none')},
            {function() return V.RotatedAround(1, 2, 3) end, argerror('vector3', 'number')},
            {function() return V.RotatedAround(1, v, 3) end, argerror('vector3', 'number')},
            {function() return V.Lerp(v, v) end, argerror('number', 'none')},
            {function() return V.Lerp(v, 1, 'a') end, argerror('vector3', 'number')},
            {function() return V.Cross(v, {}) end, argerror('vector3', 'table')},
            {function() return V.Perpendicular(print) end, argerror('vector3', 'cfunction')},
            {function() return V.ToString() end, argerror('vector3', 'none')},
        }
    )lua");
}
