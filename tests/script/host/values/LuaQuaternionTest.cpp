// Quaternion and Rotation: operations and edge cases, round trips over seeded random inputs,
// argument checks in their order, wrong selves, and the blocks of collected values.
#include "ValueTestSupport.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/LuaAllocator.h"
#include "script/host/LuaBlockPool.h"

using namespace Kestro::Lua;

// Rows pair a result with its expected value, and a fourth entry of 0 asks near for an exact match
// where the arithmetic has no rounding. Zero quaternions have fixed answers, so no division by
// zero reaches a script: Normalised gives the identity, SafeNormalised gives its argument, and
// Inverted gives zero again. Otherwise the inverse is the conjugate over the squared length: (1,
// 2, 3, 4) has 1 + 4 + 9 + 16 = 30, hence -1/30, -2/30, -3/30 and 4/30.
TEST_F(ValueClassTest, QuaternionOperationsAndEdgeCases)
{
    // Inputs are used as given, not normalised first. BetweenDirections takes the cross product
    // and 1 plus the dot product, so (2, 0, 0) and (0, 2, 0) give (0, 0, 4, 1) before normalising,
    // where unit vectors would give (0, 0, 1, 1). A w of 2 makes the R row 2 * 4 - 1 = 7 long.
    // Angles above pi come back unwrapped: 5 stays 5 about the same axis. In a:ToWorld(b), b
    // applies first. Quaternions with equal components in separate boxes compare unequal, so the
    // last check shows that a value reaches the same Identity box as the class.
    Cases(R"lua(
        local Q, V = Quaternion, Vector3
        local v = function(x, y, z) return V:new(x, y, z) end
        local pi, a = math.pi, 0.7
        local ya = Q.FromAxisAngle(V.YAxis, a)
        local b = Q.FromYawPitchRoll(v(0.3, -0.4, 1.1))
        local axis, angle = Q.Identity:ToAxisAngle()
        check('Identity axis', axis == V.ZAxis and angle == 0, angle)
        axis, angle = quat(0, 0, 0, -1):ToAxisAngle()
        check('-1 angle', angle == 0, angle)
        for _, t in ipairs {0.1, 1, 3, 5, 6.2} do
            axis, angle = Q.FromAxisAngle(V.YAxis, t):ToAxisAngle()
            check('axis angle ' .. t, near(axis, V.YAxis) and near(angle, t, 1e-3), angle)
        end
        local cases = {
            {'packed zero', Q.FromPackedAxisAngle(V.Zero), quat(0, 0, 0, 1)},
            {'packed tiny', Q.FromPackedAxisAngle(v(1e-7, 0, 0)), quat(0, 0, 0, 1)},
            {'packed', Q.FromPackedAxisAngle(v(0, 0, 2 * a)), quat(0, 0, math.sin(a), math.cos(a))},
            {'yaw', Q.FromYawPitchRoll(v(a, 0, 0)), quat(0, math.sin(a / 2), 0, math.cos(a / 2))},
            {'pitch', Q.FromYawPitchRoll(v(0, a, 0)), quat(math.sin(a / 2), 0, 0, math.cos(a / 2))},
            {'roll', Q.FromYawPitchRoll(v(0, 0, a)), quat(0, 0, math.sin(a / 2), math.cos(a / 2))},
            {'Normalised zero', quat(0, 0, 0, 0):Normalised(), quat(0, 0, 0, 1), 0},
            {'Normalised', quat(0, 3, 0, 4):Normalised(), quat(0, 0.6, 0, 0.8)},
            {'SafeNormalised zero', quat(0, 0, 0, 0):SafeNormalised(quat(1, 2, 3, 4)), quat(1, 2, 3, 4), 0},
            {'Inverted zero', quat(0, 0, 0, 0):Inverted(), quat(0, 0, 0, 0), 0},
            {'Inverted', quat(0, 0, 0, 2):Inverted(), quat(0, 0, 0, 0.5), 0},
            {'Inverted general', quat(1, 2, 3, 4):Inverted(), quat(-1 / 30, -2 / 30, -3 / 30, 4 / 30)},
            {'Conjugated', Q.Conjugated(quat(1, 2, 3, 4)), quat(-1, -2, -3, 4), 0},
            {'opposite directions', Q.BetweenDirections(V.XAxis, -V.XAxis), quat(0, 0, -1, 0), 0},
            {'opposite y', Q.BetweenDirections(V.YAxis, -V.YAxis), quat(-1, 0, 0, 0), 0},
            {'same direction', Q.BetweenDirections(b:F(), b:F()), quat(0, 0, 0, 1)},
            {'long directions', Q.BetweenDirections(v(2, 0, 0), v(0, 2, 0)), quat(0, 0, 4, 1):Normalised()},
            {'RotationBetween self', Q.RotationBetween(b, b), quat(0, 0, 0, 1)},
            {'ToWorld ToLocal', b:ToWorld(b:ToLocal(ya)), ya},
            {'RotationBetween turns a into b', Q.RotationBetween(ya, b):ToWorld(ya), b},
            {'Lerp 0', Q.Lerp(ya, b, 0), ya}, {'Lerp 1 shorter path', Q.Lerp(ya, quat(-b:X(), -b:Y(), -b:Z(), -b:W()), 1), b},
            {'SLerp ends', Q.SLerp(ya, b, 1), b}, {'SLerp start', Q.SLerp(ya, b, 0), ya},
            {'SLerp half', Q.SLerp(Q.Identity, Q.FromAxisAngle(V.ZAxis, 1), 0.5), Q.FromAxisAngle(V.ZAxis, 0.5)},
            {'RotatedAroundX', Q.Identity:RotatedAroundX(a), Q.FromAxisAngle(V.XAxis, a)},
            {'RotatedAroundY', ya:RotatedAroundY(a), Q.FromAxisAngle(V.YAxis, 2 * a)},
            {'RotatedAroundZ applies after', ya:RotatedAroundZ(a), Q.FromAxisAngle(V.ZAxis, a):ToWorld(ya)},
            {'RotatedAroundF', ya:RotatedAroundF(a), Q.FromAxisAngle(ya:F(), a):ToWorld(ya)},
            {'RotatedAroundR', ya:RotatedAroundR(a), Q.FromAxisAngle(ya:R(), a):ToWorld(ya)},
            {'RotatedAroundU keeps U', ya:RotatedAroundU(a), Q.FromAxisAngle(V.YAxis, 2 * a)},
            {'RotatedAround', Q.Identity:RotatedAround(v(0, 0, 2), a), quat(0, 0, 2 * math.sin(a / 2), math.cos(a / 2))},
            {'FromRotation', Q.FromRotation(Rotation.FromQuaternion(ya)), ya},
        }
        for _, c in ipairs(cases) do
            check(c[1], near(c[2], c[3], c[4]), c[2])
        end
        local values = {
            {'ToWorldPos', Q.FromAxisAngle(V.YAxis, pi / 2):ToWorldPos(V.ZAxis), V.XAxis},
            {'GetF', Q.FromAxisAngle(V.YAxis, pi / 2):GetF(), V.XAxis},
            {'ToLocalPos', ya:ToLocalPos(ya:ToWorldPos(v(1, 2, 3))), v(1, 2, 3)},
            {'R', b:R(), b:ToWorldPos(V.XAxis)}, {'U', b:GetU(), b:ToWorldPos(V.YAxis)},
            {'non-unit rows use 2w^2 - 1', quat(0, 0, 0, 2):R(), v(7, 0, 0)},
            {'packed', Q.FromAxisAngle(V.XAxis, 2):ToPackedAxisAngle(), v(2, 0, 0)},
            {'yaw pitch roll', b:ToYawPitchRoll(), v(0.3, -0.4, 1.1)},
            {'Dot', Q.Dot(quat(1, 2, 3, 4), quat(5, 6, 7, 8)), 70},
            {'Length', quat(1, 2, 2, 4):Length(), 5}, {'LengthSq', quat(1, 2, 2, 4):GetLengthSq(), 25},
            {'X..W', quat(1, 2, 3, 4):GetX() + quat(1, 2, 3, 4):Y() * 10 + quat(1, 2, 3, 4):Z() * 100 +
                      quat(1, 2, 3, 4):W() * 1000, 4321},
        }
        for _, c in ipairs(values) do
            check(c[1], near(c[2], c[3], 1e-4), c[2])
        end
        check('IsNormalised', quat(0, 0, 0, 1.00009):IsNormalised() and not quat(0, 0, 0, 1.0002):IsNormalised(), 0)
        check('IsFinite', Q.Identity:IsFinite() and not quat(0, math.huge, 0, 1):IsFinite() and
              not quat(0, 0, 0 / 0, 1):IsFinite(), 0)
        check('text', tostring(Q.Identity) == 'fQuaternion: X=0.00 Y=0.00 Z=0.00 W=1.00', tostring(Q.Identity))
        check('ToString', quat(0.5, -1, 2, 3):ToString() == 'fQuaternion: X=0.50 Y=-1.00 Z=2.00 W=3.00', 0)
        local text, t, name = Q.__viz(quat(1, 2, 3, 4))
        local keys = 0
        for k in pairs(t) do keys = keys + 1 end
        check('viz', text == tostring(quat(1, 2, 3, 4)) and name == 'fQuaternion' and keys == 4 and
              t['X()'] == 1 and t['Y()'] == 2 and t['Z()'] == 3 and t['W()'] == 4, text)
        check('equality', Q.Identity == Q.Identity and Q.Identity ~= quat(0, 0, 0, 1), 0)
        check('Identity from a value', ya.Identity == Q.Identity, 0)
    )lua");
}

// The FromXY constructors keep the direction of the first axis and bend the second until it is
// perpendicular: FromRU with (1, 0, 0) and (1, 1, 0) drops the x part of the second and leaves U
// at (0, 1, 0). One-axis constructors choose a seed for the missing axis. FromR((2, 1, 0)) takes y
// less its part along R, (-0.4, 0.8, 0), which normalises like (-1, 2, 0). FromF uses x, but
// switches to z when F itself lies along x, since a parallel seed would leave nothing to
// normalise.
TEST_F(ValueClassTest, RotationOperationsAndEdgeCases)
{
    // Zero and parallel inputs still give three unit axes, though not always the identity: FromR
    // of zero yields R = z, U = x, F = y. A packed vector holds the axis as its direction and the
    // angle as its length; about 1.2e-7 counts as no turn, while 1e-3 must still tilt R to (1,
    // 0.001, 0). The unnormalised axis (0, 2, 0) stretches the result: with a = 0.7, U has y = 2 *
    // 0.4703 + 2 * 0.8824 - 1, about 1.71. Turning about an own axis leaves that axis in place, as
    // the RotatedAroundR row checks.
    Cases(R"lua(
        local R, Q, V = Rotation, Quaternion, Vector3
        local v = function(x, y, z) return V:new(x, y, z) end
        local pi, a = math.pi, 0.7
        local I = R.Identity
        local function rows(r, x, y, z) return near(r:R(), x) and near(r:U(), y) and near(r:F(), z) end
        local ya = R.FromAxisAngle(V.YAxis, a)
        local b = R.FromYawPitchRoll(v(0.3, -0.4, 1.1))
        local axis, angle = I:ToAxisAngle()
        check('Identity axis', axis == V.ZAxis and angle == 0, angle)
        local cases = {
            {'packed zero', rows(R.FromPackedAxisAngle(V.Zero), V.XAxis, V.YAxis, V.ZAxis)},
            {'packed tiny', rows(R.FromPackedAxisAngle(v(1.1920929e-7, 0, 0)), V.XAxis, V.YAxis, V.ZAxis)},
            {'packed small', near(R.FromPackedAxisAngle(v(0, 0, 1e-3)):R(), v(1, 1e-3, 0), 1e-6)},
            {'axis not normalised', near(R.FromAxisAngle(v(0, 2, 0), a):U(), v(0, 2 * (4 * math.sin(a / 2) ^ 2) + 2 * math.cos(a / 2) ^ 2 - 1, 0), 1e-4)},
            {'FromRU parallel', rows(R.FromRU(V.XAxis, v(3, 0, 0)), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromR zero', rows(R.FromR(V.Zero), V.ZAxis, V.XAxis, V.YAxis)},
            {'FromF zero', rows(R.FromF(V.Zero), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromR seed y', rows(R.FromR(v(2, 1, 0)), v(2, 1, 0):Normalised(), v(-1, 2, 0):Normalised(), V.ZAxis)},
            {'FromRU', rows(R.FromRU(V.XAxis, v(1, 1, 0)), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromU seed z', rows(R.FromU(V.YAxis), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromF seed x', rows(R.FromF(v(0, 0, 5)), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromF seed z', rows(R.FromF(V.XAxis), V.ZAxis, v(0, -1, 0), V.XAxis)},
            {'FromRF', rows(R.FromRF(V.XAxis, v(1, 0, 1)), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromUR', rows(R.FromUR(v(0, 3, 0), v(1, 1, 0)), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromUF', rows(R.FromUF(V.YAxis, v(0, 1, 1)), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromFR', rows(R.FromFR(V.ZAxis, v(1, 0, 1)), V.XAxis, V.YAxis, V.ZAxis)},
            {'FromFU', rows(R.FromFU(V.ZAxis, v(0, 1, 1)), V.XAxis, V.YAxis, V.ZAxis)},
            {'yaw turns F', near(R.FromYawPitchRoll(v(a, 0, 0)):F(), v(math.sin(a), 0, math.cos(a)))},
            {'RotatedAround zero', rows(b:RotatedAround(V.Zero), b:R(), b:U(), b:F())},
            {'RotatedAround', near(I:RotatedAround(v(0, 0, pi / 2)), R.FromAxisAngle(V.ZAxis, pi / 2))},
            {'RotatedAroundZ', near(I:RotatedAroundZ(pi / 2):R(), V.YAxis)},
            {'RotatedAroundX', near(I:RotatedAroundX(pi / 2):U(), V.ZAxis)},
            {'RotatedAroundY', near(I:RotatedAroundY(pi / 2):F(), V.XAxis)},
            {'RotatedAroundR', near(b:RotatedAroundR(a):R(), b:R()) and near(b:RotatedAroundR(pi / 2):U(), b:F())},
            {'RotatedAroundU', near(b:RotatedAroundU(pi / 2):F(), b:R())},
            {'RotatedAroundF', near(b:RotatedAroundF(pi / 2):R(), b:U())},
            {'ToWorld inverse', near(R.ToWorld(b:Inverted(), b), I)},
            {'ToLocal self', near(b:ToLocal(b), I)},
            {'ToWorld ToLocal', near(b:ToWorld(b:ToLocal(ya)), ya)},
            {'Lerp 0', near(R.Lerp(ya, b, 0), ya)}, {'Lerp 1', near(R.Lerp(ya, b, 1), b)},
            {'Lerp 1 opposite', near(R.Lerp(I, R.FromAxisAngle(V.YAxis, 2 * pi - 0.1), 1), R.FromAxisAngle(V.YAxis, -0.1))},
            {'SLerp half', near(R.SLerp(I, R.FromAxisAngle(V.ZAxis, 1), 0.5), R.FromAxisAngle(V.ZAxis, 0.5))},
            {'Dot', near(R.Dot(I, I), 1)},
            {'ToPackedAxisAngle', near(R.FromAxisAngle(V.XAxis, 2):ToPackedAxisAngle(), v(2, 0, 0), 1e-4)},
            {'ToWorldPos', near(ya:ToWorldPos(v(1, 2, 3)), Q.FromAxisAngle(V.YAxis, a):ToWorldPos(v(1, 2, 3)))},
            {'ToLocalPos', near(ya:ToLocalPos(ya:ToWorldPos(v(1, 2, 3))), v(1, 2, 3))},
            {'FromQuaternion non-unit', near(R.FromQuaternion(quat(0, 0, 0, 2)):R(), v(7, 0, 0))},
        }
        for _, c in ipairs(cases) do check(c[1], c[2], 0) end
        check('text', tostring(I) == 'fRotation: F=(0.00,0.00,1.00) U=(0.00,1.00,0.00) R=(1.00,0.00,0.00)', tostring(I))
        local text, t, name = R.__viz(b)
        local keys = 0
        for k in pairs(t) do keys = keys + 1 end
        check('viz', text == b:ToString() and name == 'fRotation' and keys == 3 and t['R()'] == b:R() and
              t['U()'] == b:U() and t['F()'] == b:F(), text)
        check('equality', I == I and I ~= R.FromR(V.XAxis), 0)
    )lua");
}

// The ranges keep each round trip unique. Pitch stays within 1.5, short of pi / 2 (about 1.571),
// where yaw and roll turn about the same line and cannot be told apart. Yaw and roll stay within
// 3.1, short of pi, so an angle cannot come back shifted by a full turn. Widening either range
// would make correct conversions fail the comparison.
TEST_F(ValueClassTest, RotationRoundTripsOverRandomInputs)
{
    // The fixed seed repeats the same inputs on each run, so the index in a failed check's name
    // leads back to its values. A quaternion and its negation describe the same turn, and going
    // through a Rotation loses the sign; back is therefore negated when its w and x parts point
    // against those of q, before the components are compared. The last check turns a point both
    // ways, which does not depend on the sign at all.
    Cases(R"lua(
        local R, Q, V = Rotation, Quaternion, Vector3
        math.randomseed(28)
        local function r(lo, hi) return lo + (hi - lo) * math.random() end
        for i = 1, 3000 do
            local ypr = V:new(r(-3.1, 3.1), r(-1.5, 1.5), r(-3.1, 3.1))
            check('yaw pitch roll ' .. i, near(R.FromYawPitchRoll(ypr):ToYawPitchRoll(), ypr, 2e-3), ypr)
            check('quaternion yaw pitch roll ' .. i, near(Q.FromYawPitchRoll(ypr):ToYawPitchRoll(), ypr, 2e-3), ypr)
            local q = quat(r(-1, 1), r(-1, 1), r(-1, 1), r(-1, 1)):Normalised()
            local back = Q.FromRotation(R.FromQuaternion(q))
            if back:W() * q:W() + back:X() * q:X() < 0 then back = quat(-back:X(), -back:Y(), -back:Z(), -back:W()) end
            check('quaternion round trip ' .. i, near(back, q, 1e-4), back)
            local p = V:new(r(-10, 10), r(-10, 10), r(-10, 10))
            check('same turn ' .. i, near(R.FromQuaternion(q):ToWorldPos(p), q:ToWorldPos(p), 1e-4), p)
        end
    )lua");
}

// Several calls pass more than one bad argument, because the message then shows which check ran
// first. FromAxisAngle(1, 'x') complains about the string although the axis is wrong too, so the
// angle is checked before the axis. Dot goes the other way: Dot(1, {}) names the number, its first
// argument. Changing the order in which a binding reads its arguments changes these messages.
TEST_F(ValueClassTest, QuaternionAndRotationReportTheFirstFailingCheck)
{
    // Each argerror names the wanted type and then the one found. A box of another class is
    // reported as plain 'userdata', the class table as 'table', and an absent argument as 'none'.
    // Vectors are told apart by size, so a Vector2 where three components are needed gives
    // 'vector2'.
    Cases(R"lua(
        local Q, R, V = Quaternion, Rotation, Vector3
        local q, r = Q.Identity, R.Identity
        expecterrors {
            {function() return Q.FromRotation(q) end, argerror('Rotation', 'userdata')},
            {function() return Q.FromAxisAngle(1, 'x') end, argerror('number', 'string')},
            {function() return Q.FromAxisAngle(1, 2) end, argerror('vector3', 'number')},
            {function() return Q.FromPackedAxisAngle() end, argerror('vector3', 'none')},
            {function() return Q.WithX(q) end, argerror('number', 'none')},
            {function() return q:SafeNormalised(r) end, argerror('Quaternion', 'userdata')},
            {function() return q:ToLocal(Q) end, argerror('Quaternion', 'table')},
            {function() return q:ToWorldPos(Vector2.XAxis) end, argerror('vector3', 'vector2')},
            {function() return Q.Lerp(1, q, {}) end, argerror('number', 'table')},
            {function() return Q.Lerp(1, 2, 0) end, argerror('Quaternion', 'number')},
            {function() return Q.Lerp(1, q, 0) end, argerror('Quaternion', 'number')},
            {function() return Q.SLerp(q, q) end, argerror('number', 'none')},
            {function() return q:RotatedAround(1, {}) end, argerror('number', 'table')},
            {function() return q:RotatedAround(1, 2) end, argerror('vector3', 'number')},
            {function() return q:RotatedAroundR() end, argerror('number', 'none')},
            {function() return Q.Dot(1, {}) end, argerror('Quaternion', 'number')},
            {function() return Q.Dot(q) end, argerror('Quaternion', 'none')},
            {function() return Q.Conjugated(r) end, argerror('Quaternion', 'userdata')},
            {function() return Q.RotationBetween(q, 1) end, argerror('Quaternion', 'number')},
            {function() return Q.BetweenDirections(V.XAxis, q) end, argerror('vector3', 'userdata')},
            {function() return R.FromAxisAngle({}, 'x') end, argerror('number', 'string')},
            {function() return R.FromQuaternion(r) end, argerror('Quaternion', 'userdata')},
            {function() return R.FromRU(V.XAxis, 1) end, argerror('vector3', 'number')},
            {function() return R.FromFU(1, V.XAxis) end, argerror('vector3', 'number')},
            {function() return R.SLerp(r, q, 1) end, argerror('Rotation', 'userdata')},
            {function() return R.Lerp(r, r, {}) end, argerror('number', 'table')},
            {function() return R.Dot(q, r) end, argerror('Rotation', 'userdata')},
            {function() return R.Dot(r) end, argerror('Rotation', 'none')},
            {function() return r:RotatedAroundX('a') end, argerror('number', 'string')},
            {function() return r:RotatedAround(1) end, argerror('vector3', 'number')},
            {function() return r:ToWorld(q) end, argerror('Rotation', 'userdata')},
            {function() return r:ToLocalPos() end, argerror('vector3', 'none')},
            {function() return r:ToWorldTrans(r) end, argerror('Transform', 'userdata')},
        }
    )lua");
}

// Methods are ordinary functions in the class table, so a script can call them with a dot and pass
// anything as self. The test walks the table instead of a list of names, so a function added later
// is covered without an edit here. The From constructors and BetweenDirections are left out
// because they take no self.
TEST_F(ValueClassTest, QuaternionAndRotationRefuseEveryWrongSelf)
{
    // Light userdata has the type name 'userdata', like a real box, but is only a pointer with no
    // block of its own. A check that looked at the type name alone would accept it. The test
    // object's address serves merely as some non-null pointer.
    lua_pushlightuserdata(L, this);
    lua_setglobal(L, "light");
    // The global's name must be 'empty' followed by the class name, because the script looks it up
    // as _G['empty' .. class]; under another name the lookup would yield nil and the empty box
    // would go untested.
    SetEmptyBox<fQuaternion>("emptyQuaternion");
    SetEmptyBox<fRotation>("emptyRotation");
    // The two Identity arguments give functions that need a second or third value something to
    // read after self. The count guards against a loop that finds nothing and passes: with eight
    // selves for each function, more than 200 checks means at least 26 functions were reached.
    Cases(R"lua(
        for _, class in ipairs {'Quaternion', 'Rotation'} do
            local C = _G[class]
            local other = class == 'Quaternion' and Rotation.Identity or Quaternion.Identity
            local selves = {[1] = 1, [2] = {}, [3] = C, [4] = other, [5] = light, [6] = _G['empty' .. class],
                            [7] = Vector3.XAxis, [8] = 'text'}
            local count = 0
            for name, f in pairs(C) do
                if type(f) == 'function' and not name:find('^From') and name ~= 'BetweenDirections' and
                   name ~= '__gc' and name ~= '__eq' then
                    for i = 1, 8 do
                        local e = fails(f, selves[i], C.Identity, C.Identity)
                        check(class .. '.' .. name .. ' self ' .. i, e and e:find('Argument error', 1, true), e)
                        count = count + 1
                    end
                end
            end
            check(class .. ' functions', count > 200, count)
        end
    )lua");
}

// Blocks in use are compared for each size class before and after a million iterations. A box that
// kept its block would raise a count, and one that returned it twice could lower it, so the
// comparison is for equality and not for an upper limit.
TEST_F(ValueClassTest, CollectedValuesReturnTheirBlocks)
{
    LuaAllocator* allocator = Kestro::LuaManager::Allocator();
    // Each pass makes one new box of each of the four classes and drops it on the next pass. The
    // iteration count arrives as the chunk's argument. A full collection every 20000 passes bounds
    // the garbage at about 80000 boxes, where the long run makes four million.
    const char* loop = R"lua(
        local n = ...
        local q, r, t, tq = Quaternion.Identity, Rotation.Identity, Transform.Identity, TransformQ.Identity
        local v = Vector3:new(1, 2, 3)
        for i = 1, n do
            local a = q:WithX(i)
            local b = r:RotatedAroundX(i)
            local c = t:WithPos(v)
            local d = tq:AddDeltaPos(v)
            -- The manager's collection slices do not run here.
            if i % 20000 == 0 then collectgarbage() end
        end
    )lua";
    // Each call compiles the chunk afresh and leaves the stack as it found it, since lua_pcall
    // removes the function and its argument and asks for no results. The lambda returns nothing,
    // which ASSERT_EQ requires of the function it is used in.
    auto runLoop = [&](int n) {
        ASSERT_EQ(luaL_loadstring(L, loop), 0);
        lua_pushinteger(L, n);
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0) << lua_tostring(L, -1);
    };
    // A first short run leaves the state's own caches at their working size.
    runLoop(1000);
    // Finalised boxes are freed by the cycle after the one that ran their __gc.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // One count is kept for each size class, so that a block lost in one class cannot be hidden by
    // a block released in another.
    uint64_t before[LuaAllocator::kClassCount];
    for (uint32_t c = 0; c < LuaAllocator::kClassCount; ++c)
        before[c] = allocator->Pool(c).BlocksInUse();
    runLoop(1000000);
    // The last boxes are still waiting for their finalisers when the loop ends, so the same pair
    // of collections as before the baseline is needed for the two counts to be comparable.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (uint32_t c = 0; c < LuaAllocator::kClassCount; ++c)
        EXPECT_EQ(allocator->Pool(c).BlocksInUse(), before[c]) << "class " << c;
}

// A script can reach a class's __gc and call it on a live box: the box is emptied, so every
// function refuses it afterwards and the collector does not give its block back a second time.
TEST_F(ValueClassTest, ABoxWhoseCollectHandlerAScriptCalledIsRefusedAndFreedOnce)
{
    LuaAllocator* allocator = Kestro::LuaManager::Allocator();
    // Garbage left from setting up the state has to go before the counts are taken. If it were
    // collected later, the final counts would fall below these and the comparison would fail.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    uint64_t before[LuaAllocator::kClassCount];
    for (uint32_t c = 0; c < LuaAllocator::kClassCount; ++c)
        before[c] = allocator->Pool(c).BlocksInUse();
    // Each value comes from an operation that returns a new box, because emptying a shared
    // Identity would break every later use of it. The second __gc call meets a box that is already
    // empty and must do nothing. ToString and Inverted then stand for a function that reads the
    // value and one that builds a new value from it. The boxes are reachable only from locals, so
    // they become garbage when the chunk returns.
    Cases(R"lua(
        local made = {Quaternion = quat(1, 2, 3, 4), Rotation = Rotation.Identity:RotatedAroundX(1),
                      Transform = Transform.Identity:WithPos(Vector3:new(1, 2, 3)),
                      TransformQ = TransformQ.Identity:AddDeltaPos(Vector3:new(1, 2, 3))}
        for class, value in pairs(made) do
            local C = _G[class]
            C.__gc(value)
            C.__gc(value)
            local e = fails(C.ToString, value)
            check(class .. ' emptied box', e and e:find('Argument error', 1, true), e)
            e = fails(C.Inverted, value)
            check(class .. ' emptied box', e and e:find('Argument error', 1, true), e)
        end
    )lua");
    // The collector now calls __gc on the emptied boxes once more. The counts below match the
    // baseline only if that call releases nothing further and the boxes themselves are freed.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (uint32_t c = 0; c < LuaAllocator::kClassCount; ++c)
        EXPECT_EQ(allocator->Pool(c).BlocksInUse(), before[c]) << "class " << c;
}
