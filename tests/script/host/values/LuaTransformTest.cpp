// Transform and TransformQ: operations and edge cases, round trips over seeded random inputs,
// argument checks in their order, and wrong selves.
#include "ValueTestSupport.h"

#include "kestro/src/core/kestromath/fRotation.h"

using namespace Kestro::Lua;

// Unlike quaternions, transforms compare by value: WithPos with the same position makes a
// different box, as rawequal shows, yet == and Equals accept it. The comparison has no tolerance,
// so a shift of 0.001 in z is enough to differ, and a NaN position is unequal even to another NaN.
// Rows that use == therefore demand identical components, while those that go through rotation
// arithmetic use near.
TEST_F(ValueClassTest, TransformOperationsAndEdgeCases)
{
    // A missing argument to the point and direction methods counts as the zero vector:
    // ToWorldPos() is the position itself, ToWorldDir() is zero, and ToLocalPos() is the negated
    // position turned into local axes. In t:ToWorld(quarter), quarter applies first and t second.
    // A quarter turn about y carries F from z to x and R from x to -z. A rotation's ToWorldTrans
    // turns the position along with the axes, so a transform at (0, 0, 1) ends up at (1, 0, 0).
    Cases(R"lua(
        local T, R, V = Transform, Rotation, Vector3
        local v = function(x, y, z) return V:new(x, y, z) end
        local pi, I = math.pi, Transform.Identity
        local p = v(1, 2, 3)
        local t = T.FromRotPos(R.FromYawPitchRoll(v(0.3, -0.4, 1.1)), v(4, -5, 6))
        local quarter = T.FromPosRotY(p, pi / 2)
        local cases = {
            {'FromPosRotY 0', near(T.FromPosRotY(p, 0), I:WithPos(p)) and T.FromPosRotY(p, 0) == I:WithPos(p)},
            {'FromPosRotY quarter', near(quarter:R(), v(0, 0, -1)) and near(quarter:F(), v(1, 0, 0))},
            {'ToWorld inverse', near(t:ToWorld(t:Inverted()), I)},
            {'ToLocal self', near(t:ToLocal(t), I)},
            {'ToLocalPos ToWorldPos', near(t:ToLocalPos(t:ToWorldPos(p)), p, 1e-4)},
            {'Dir ignores position', near(t:ToWorldPos(p) - t:ToWorldDir(p), t:Pos(), 1e-4)},
            {'ToLocalDir', near(t:ToLocalDir(t:ToWorldDir(p)), p, 1e-4)},
            {'ToWorldPos without an argument', t:ToWorldPos() == t:GetPos()},
            {'ToWorldDir without an argument', t:ToWorldDir() == V.Zero and t:ToLocalDir() == V.Zero},
            {'ToLocalPos without an argument', near(t:ToLocalPos(), t:ToLocalDir(-t:Pos()))},
            {'ToWorld composes', near(t:ToWorld(quarter):ToWorldPos(p), t:ToWorldPos(quarter:ToWorldPos(p)), 1e-4)},
            {'WithPos equal', t == t:WithPos(t:GetPos()) and t:Equals(t:WithPos(t:GetPosition())) and
                              not rawequal(t, t:WithPos(t:GetPos()))},
            {'unequal', t ~= t:WithPos(t:Pos() + v(0, 0, 1e-3)) and not I:WithPos(v(0 / 0, 0, 0)):Equals(I:WithPos(v(0 / 0, 0, 0)))},
            {'Rot', near(t:Rot(), R.FromYawPitchRoll(v(0.3, -0.4, 1.1))) and near(t:GetRotation():F(), t:GetForwardVector())},
            {'WithRot', near(I:WithPos(p):WithRot(quarter:GetRot()), quarter)},
            {'axes', t:R() == t:RightVector() and t:U() == t:GetUpVector() and t:GetF() == t:ForwardVector() and
                     t:GetR() == t:GetRightVector() and t:GetU() == t:UpVector() and t:F() == t:GetForwardVector()},
            {'rotation turns the transform', near(R.FromAxisAngle(V.YAxis, pi / 2):ToWorldTrans(I:WithPos(V.ZAxis)), quarter:WithPos(V.XAxis))},
            {'ToLocalTrans', near(t:Rot():ToLocalTrans(t:Rot():ToWorldTrans(quarter)), quarter, 1e-4)},
        }
        for _, c in ipairs(cases) do check(c[1], c[2], 0) end
        check('text', tostring(I) == 'fTransform: pos=(0.00,0.00,0.00) F=(0.00,0.00,1.00) U=(0.00,1.00,0.00) R=(1.00,0.00,0.00)', tostring(I))
        local text, viz, name = T.__viz(t)
        local keys = 0
        for k in pairs(viz) do keys = keys + 1 end
        check('viz', text == t:ToString() and name == 'fTransform' and keys == 2 and near(viz['Rot()'], t:Rot()) and
              viz['Pos()'] == t:Pos(), text)
    )lua");
}

// The orientation is kept as given until NormaliseOr is called. With w = 2 a direction is scaled
// by 2 * 4 - 1 = 7, so (1, 2, 3) becomes (7, 14, 21); NormaliseOr brings w back to 1, and turns a
// zero orientation into the identity while keeping the position.
TEST_F(ValueClassTest, TransformQOperationsAndEdgeCases)
{
    // Equality looks at components, not at the turn they describe: negating the whole orientation
    // makes the transform unequal to t although it moves points to the same places. AddDeltaPos
    // adds its vector along world axes, without turning it by the orientation first, and leaves
    // the orientation untouched. A point goes through the orientation and then gains the position;
    // a direction skips that last step.
    Cases(R"lua(
        local T, Q, V = TransformQ, Quaternion, Vector3
        local v = function(x, y, z) return V:new(x, y, z) end
        local I = T.Identity
        local p = v(1, 2, 3)
        local q = Q.FromYawPitchRoll(v(0.3, -0.4, 1.1))
        local t = T.FromOrPos(q, v(4, -5, 6))
        local cases = {
            {'FromOrPos identity', tostring(T.FromOrPos(Q.Identity, p)) == 'fTransformQ: pos=(1.00,2.00,3.00) or=(0.00,0.00,0.00,1.00)'},
            {'axes of identity', I:R() == V.XAxis and I:GetU() == V.YAxis and I:F() == V.ZAxis},
            {'axes', near(t:R(), q:R()) and near(t:GetU(), q:U()) and near(t:GetF(), q:F())},
            {'ToWorld inverse', near(t:ToWorld(t:Inverted()), I)},
            {'ToLocal self', near(t:ToLocal(t), I)},
            {'ToLocalPos ToWorldPos', near(t:ToLocalPos(t:ToWorldPos(p)), p, 1e-4)},
            {'ToWorldPos', near(t:ToWorldPos(p), q:ToWorldPos(p) + t:Pos(), 1e-4)},
            {'Dir ignores position', near(t:ToWorldPos(p) - t:ToWorldDir(p), t:Pos(), 1e-4)},
            {'ToLocalDir', near(t:ToLocalDir(t:ToWorldDir(p)), p, 1e-4)},
            {'ToWorldPos without an argument', t:ToWorldPos() == t:GetPos()},
            {'AddDeltaPos', t:AddDeltaPos(p):GetPosition() == t:Pos() + p and t:AddDeltaPos(p):Or():ToString() == q:ToString()},
            {'flipped orientation', t:WithOr(quat(-q:X(), -q:Y(), -q:Z(), -q:W())) ~= t and
                                    near(t:WithOr(quat(-q:X(), -q:Y(), -q:Z(), -q:W())):ToWorldPos(p), t:ToWorldPos(p))},
            {'equal', t == t:WithPos(t:Pos()) and t:Equals(t:WithOr(t:GetOrientation()))},
            {'NormaliseOr zero', near(T.FromOrPos(quat(0, 0, 0, 0), p):NormaliseOr(), T.FromOrPos(Q.Identity, p), 0)},
            {'NormaliseOr', near(T.FromOrPos(quat(0, 0, 0, 2), p):NormaliseOr(), T.FromOrPos(Q.Identity, p), 0)},
            {'non-unit scales', T.FromOrPos(quat(0, 0, 0, 2), V.Zero):ToWorldDir(p) == p * 7},
            {'ToWorld composes', near(t:ToWorld(I:WithPos(p)):Pos(), t:ToWorldPos(p), 1e-4)},
        }
        for _, c in ipairs(cases) do check(c[1], c[2], 0) end
        check('text', tostring(I) == 'fTransformQ: pos=(0.00,0.00,0.00) or=(0.00,0.00,0.00,1.00)', tostring(I))
        local text, viz, name = T.__viz(t)
        local keys = 0
        for k in pairs(viz) do keys = keys + 1 end
        check('viz', text == t:ToString() and name == 'fTransformQ' and keys == 2 and near(viz['Or()'], q) and
              viz['Pos()'] == t:Pos(), text)
    )lua");
}

// One loop body serves both classes because the metatable of a value is its class table, so
// getmetatable(t).Identity finds the identity that matches t. Both transforms are built from the
// same quaternion and position. The point check allows 1e-3, ten times the slack of the inverse
// check, since coordinates up to 50 are turned, shifted and brought back in turn.
TEST_F(ValueClassTest, TransformRoundTripsOverRandomInputs)
{
    Cases(R"lua(
        math.randomseed(117)
        local function r(lo, hi) return lo + (hi - lo) * math.random() end
        local V = Vector3
        for i = 1, 3000 do
            local q = quat(r(-1, 1), r(-1, 1), r(-1, 1), r(-1, 1)):Normalised()
            local pos = V:new(r(-50, 50), r(-50, 50), r(-50, 50))
            local p = V:new(r(-50, 50), r(-50, 50), r(-50, 50))
            for _, t in ipairs {Transform.FromRotPos(Rotation.FromQuaternion(q), pos), TransformQ.FromOrPos(q, pos)} do
                check('inverse ' .. i, near(t:ToWorld(t:Inverted()), getmetatable(t).Identity, 1e-4), t)
                check('point ' .. i, near(t:ToLocalPos(t:ToWorldPos(p)), p, 1e-3), p)
            end
        end
    )lua");
}

// Where two arguments are wrong, the later one is reported: FromRotPos(5, 7) asks for a vector3,
// and only with a valid position does the bad rotation show. FromPosRotY likewise checks the angle
// before the position.
TEST_F(ValueClassTest, TransformsReportTheFirstFailingCheck)
{
    // WithPos, AddDeltaPos and ToLocal refuse a missing argument, unlike the point and direction
    // methods, which read it as zero. Comparing a TransformQ with a Transform by == raises an
    // error instead of giving false. A numeric string such as '1' is not converted.
    Cases(R"lua(
        local T, TQ, V = Transform, TransformQ, Vector3
        local t, tq = T.Identity, TQ.Identity
        expecterrors {
            {function() return T.FromRotPos(5, 7) end, argerror('vector3', 'number')},
            {function() return T.FromRotPos(5, V.XAxis) end, argerror('Rotation', 'number')},
            {function() return T.FromRotPos(t, V.XAxis) end, argerror('Rotation', 'userdata')},
            {function() return T.FromPosRotY(5, 'x') end, argerror('number', 'string')},
            {function() return T.FromPosRotY(5, 1) end, argerror('vector3', 'number')},
            {function() return t:WithPos() end, argerror('vector3', 'none')},
            {function() return t:WithRot(Quaternion.Identity) end, argerror('Rotation', 'userdata')},
            {function() return t:ToWorld(tq) end, argerror('Transform', 'userdata')},
            {function() return t:ToLocal() end, argerror('Transform', 'none')},
            {function() return t:ToWorldPos(Vector2.XAxis) end, argerror('vector3', 'vector2')},
            {function() return t:ToLocalDir({}) end, argerror('vector3', 'table')},
            {function() return t:Equals(tq) end, argerror('Transform', 'userdata')},
            {function() return TQ.FromOrPos(5, 7) end, argerror('vector3', 'number')},
            {function() return TQ.FromOrPos(5, V.XAxis) end, argerror('Quaternion', 'number')},
            {function() return tq:WithPos(1) end, argerror('vector3', 'number')},
            {function() return tq:AddDeltaPos() end, argerror('vector3', 'none')},
            {function() return tq:WithOr(Rotation.Identity) end, argerror('Quaternion', 'userdata')},
            {function() return tq:ToLocal(t) end, argerror('TransformQ', 'userdata')},
            {function() return tq:ToWorldDir(1) end, argerror('vector3', 'number')},
            {function() return tq:ToLocalPos('1') end, argerror('vector3', 'string')},
            {function() return tq == t end, argerror('TransformQ', 'userdata')},
        }
    )lua");
}

// The metamethods in the class table are tested as well, __eq among them; only __gc and the From
// constructors are skipped. Each of the two classes is also handed the other's Identity, so a
// check that accepted either kind of transform would be caught.
TEST_F(ValueClassTest, TransformsRefuseEveryWrongSelf)
{
    lua_pushlightuserdata(L, this);
    lua_setglobal(L, "light");
    // Empty boxes have the right class but hold no value, so they pass a check of the class alone
    // and are refused only if the function also looks for a value.
    SetEmptyBox<fTransform>("emptyTransform");
    SetEmptyBox<fTransformQ>("emptyTransformQ");
    // More than 150 checks with eight selves each means at least 19 functions per class were
    // found, so an empty walk over the class table cannot pass.
    Cases(R"lua(
        for _, class in ipairs {'Transform', 'TransformQ'} do
            local C = _G[class]
            local other = class == 'Transform' and TransformQ.Identity or Transform.Identity
            local selves = {1, {}, C, other, light, _G['empty' .. class], Vector3.XAxis, Quaternion.Identity}
            local count = 0
            for name, f in pairs(C) do
                if type(f) == 'function' and not name:find('^From') and name ~= '__gc' then
                    for i = 1, #selves do
                        local e = fails(f, selves[i], C.Identity, C.Identity)
                        check(class .. '.' .. name .. ' self ' .. i, e and e:find('Argument error', 1, true), e)
                        count = count + 1
                    end
                end
            end
            check(class .. ' functions', count > 150, count)
        end
    )lua");
}

// The text forms hold every component whole, even at the widest finite floats.
TEST_F(ValueClassTest, TextFormsOfTheLargestComponentsAreWhole)
{
    // A component of -3.4e38 prints as 43 characters: a sign, 39 digits, the point and two
    // decimals. The TransformQ text holds seven of them and reaches 331 characters, so a fixed
    // buffer sized for everyday values would cut it short. For the rotation, 9e18 squared is
    // 8.1e37, and four such products sum to 3.24e38, just inside the float range; a larger
    // quaternion would overflow to infinity and print short. The length check above 250 confirms
    // that the rotation text really is long.
    Cases(R"lua(
        local big = 3.4e38
        local wide = string.format('%.2f', -big)
        local v = Vector3:new(-big, -big, -big)
        local q = quat(-big, -big, -big, -big)
        local texts = {
            {q:ToString(), 'fQuaternion: X=' .. wide .. ' Y=' .. wide .. ' Z=' .. wide .. ' W=' .. wide},
            {Transform.Identity:WithPos(v):ToString(),
             'fTransform: pos=(' .. wide .. ',' .. wide .. ',' .. wide .. ') F=(0.00,0.00,1.00) U=(0.00,1.00,0.00) R=(1.00,0.00,0.00)'},
            {TransformQ.FromOrPos(q, v):ToString(),
             'fTransformQ: pos=(' .. wide .. ',' .. wide .. ',' .. wide .. ') or=(' .. wide .. ',' .. wide .. ',' .. wide .. ',' .. wide .. ')'},
        }
        for i, c in ipairs(texts) do check('text ' .. i, c[1] == c[2], c[1]) end
        -- Axes from a quaternion this long have six components near the float range's end.
        local r = Rotation.FromQuaternion(quat(9e18, 9e18, 9e18, 9e18))
        local rows = {r:F(), r:U(), r:R()}
        local parts = {}
        for i, row in ipairs(rows) do
            parts[i] = string.format('%.2f,%.2f,%.2f', row:X(), row:Y(), row:Z())
        end
        local expected = 'fRotation: F=(' .. parts[1] .. ') U=(' .. parts[2] .. ') R=(' .. parts[3] .. ')'
        check('rotation text', #expected > 250 and r:ToString() == expected, r:ToString())
        check('vector texts', Vector3.ToString(v) == '(' .. string.format('%1.3f', -big):rep(3, ',') .. ')' and
              Vector2.ToString(Vector2:new(-big, -big)) == '(' .. string.format('%1.3f', -big):rep(2, ',') .. ')', 0)
    )lua");
}
