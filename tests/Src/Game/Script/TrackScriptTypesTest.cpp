// The track script types as tables of calls: the join point's values, copies, orientation rows,
// comparisons and text; script locations walked over a rail circuit with their pass callbacks;
// selections over a chain of committed sections.
#include "Src/Game/Script/JoinPointScriptType.h"
#include "Src/Game/Script/LuaTrackLocation.h"
#include "Src/Game/Script/TrackScriptObjects.h"
#include "tests/Src/Game/Track/TrackHolderFakes.h"
#include "tests/Src/Game/Track/TrackLocationFixture.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/binding/LuaBinding.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Game::TrackLib::JoinPointData;
namespace TS = Game::LuaScript::API::TrackScript;

// Adds to the script world two helpers that carry values across the Lua border through globals.
// PublishJoinPoint sends a C++ join point in under a name; GlobalBlock brings back the raw address
// of what a script stored, so that a test can compare floats directly instead of through text.
class TrackScriptTypes : public ParkScriptWorld
{
protected:
    void PublishJoinPoint(const JoinPointData& point, const char* name)
    {
        // The push leaves the new value on top of the stack and lua_setglobal pops it, so the
        // stack ends level. Publishing equal points twice makes two boxes, which the identity
        // cases for p and same depend on.
        TS::PushJoinPoint(L, point);
        Kestro::Lua::lua_setglobal(L, name);
    }
    const void* GlobalBlock(const char* name)
    {
        Kestro::Lua::lua_getglobal(L, name);
        // The address comes back untyped, so the caller must cast it to the type that the script
        // call produced.
        const void* p = ::LuaScript::ToObjectPointer(L, -1);
        // Popping does not endanger the address, because the global still refers to the block. It
        // stays good until that global is cleared or reassigned and a collection runs.
        Kestro::Lua::lua_pop(L, 1);
        return p;
    }
};

// Lua helpers loaded before the cases that use them. near is a strict comparison with 1e-5 as the
// default tolerance, and a NaN on either side makes it false, so a NaN result fails a case. nearv
// hands its optional e on, and nil there falls back to the same default.
const char kTrackCaseHelpers[] =
    "V = Vector3 or require('Vector3')\n"
    "vector3 = function(x, y, z) return V:new(x, y, z) end\n"
    "function near(a, b, e) return math.abs(a - b) < (e or 1e-5) end\n"
    "function nearv(a, x, y, z, e) return near(V.X(a), x, e) and near(V.Y(a), y, e) and near(V.Z(a), z, e) end\n";

// The last four arguments are floats that fill the aggregate by position, so two swapped angles
// would still compile.
JoinPointData MakeJoinPoint(float x, float y, float z, float heading, float slope, float bank, float twist)
{
    return JoinPointData{{x, y, z}, heading, slope, bank, twist};
}
} // namespace

// p sits unturned at (1, 2, 3) for cases with exact expected rows, same repeats its values in
// another box, and q has a different non-zero value in each field, so a copy that loses or mixes
// up a field shows.
TEST_F(TrackScriptTypes, JoinPointsAreValuesWithCopiesOrientationAndText)
{
    ASSERT_EQ(Run(kTrackCaseHelpers), "");
    PublishJoinPoint(MakeJoinPoint(1, 2, 3, 0, 0, 0, 0), "p");
    PublishJoinPoint(MakeJoinPoint(1, 2, 3, 0, 0, 0, 0), "same");
    PublishJoinPoint(MakeJoinPoint(-4, 5, 6, 0.7f, 0.2f, -0.4f, 0.05f), "q");
    // Each entry is a Lua expression that must come out true. The limits are bracketed from both
    // sides: pi/2 is about 1.5708, so slope 1.53 is 0.041 short of vertical and passes, while 1.52
    // is 0.051 short and does not. Likewise banks of 0.006 and -0.006 are 0.012 apart, just over
    // the 0.01 allowed, and a bank of 2 pi wraps to 0 and matches.
    const std::vector<std::string> truths = {
        // Copies keep what they do not replace; bad arguments read as zeros.
        "nearv(q:WithPos():GetPos(), 0, 0, 0) and near(q:WithPos():GetHeading(), 0.7) and near(q:WithPos():GetTwist(), 0.05)",
        "nearv(q:WithPos(vector3(7, 8, 9)):GetPos(), 7, 8, 9) and near(q:WithPos(vector3(7, 8, 9)):GetBank(), -0.4)",
        "near(q:WithHeading('1.5'):GetHeading(), 1.5) and q:WithHeading({}):GetHeading() == 0",
        "near(q:WithSlope(0.3):GetSlope(), 0.3) and near(q:WithBank(-1):GetBank(), -1) and near(q:WithTwist(2):GetTwist(), 2)",
        "nearv(q:WithYawPitchRoll(vector3(1, 2, 3)):GetYawPitchRoll(), 1, 2, 3) and nearv(q:WithYawPitchRoll(5):GetYawPitchRoll(), 0, 0, 0)",
        "nearv(q:GetPos(), -4, 5, 6) and near(q:GetHeading(), 0.7)",
        // Reversing twice is heading + 2 pi, not the start; the forward axis flips.
        "(function() local r = q:Reversed():Reversed() return near(r:GetHeading(), 0.7 + 2 * math.pi, 1e-5) and near(r:GetSlope(), 0.2)"
        "  and near(r:GetBank(), -0.4) and near(r:GetTwist(), 0.05) and nearv(r:GetPos(), -4, 5, 6) end)()",
        "(function() local f, g = q:GetF(), q:Reversed():GetF() return nearv(g, -V.X(f), -V.Y(f), -V.Z(f)) end)()",
        // Rows of the unturned point and of a slope alone: positive slope points forward down.
        "nearv(p:GetR(), 1, 0, 0) and nearv(p:GetU(), 0, 1, 0) and nearv(p:GetF(), 0, 0, 1)",
        "nearv(p:WithSlope(0.3):GetF(), 0, -math.sin(0.3), math.cos(0.3))",
        "nearv(p:WithHeading(math.pi / 2):GetF(), 1, 0, 0)",
        // Identity of boxes, not values.
        "p == p and p ~= same and q ~= q:WithTwist(q:GetTwist())",
        // Vertical slopes, with the true floor for negative ones.
        "p:WithSlope(math.pi / 2):IsNearlyVertical() and p:WithSlope(-math.pi / 2):IsNearlyVertical()",
        "p:WithSlope(1.53):IsNearlyVertical() and not p:WithSlope(1.52):IsNearlyVertical()",
        "not p:IsNearlyVertical() and p:WithSlope(3 * math.pi / 2):IsNearlyVertical()",
        // Compatibility: slopes and wrapped banks within 0.01; a missing other point is not.
        "p:IsSlopeBankCompatable(p:WithBank(2 * math.pi)) and p:IsSlopeBankCompatable(p:WithSlope(0.009))",
        "not p:IsSlopeBankCompatable(p:WithSlope(0.011)) and not p:WithBank(0.006):IsSlopeBankCompatable(p:WithBank(-0.006))",
        "p:IsSlopeBankCompatable(q:WithSlope(0):WithBank(0)) and not p:IsSlopeBankCompatable() and not p:IsSlopeBankCompatable(5)",
        // Text form and the inspector's view.
        "p:ToString() == 'Game::TrackLib::JoinPointData: pos=(1.00,2.00,3.00) heading=0.000000, slope=0.000000, "
        "bank=0.000000, twist=0.000000' and tostring(p) == p:ToString()",
        "(function() local t, f, n = q:__viz() return t == q:ToString() and nearv(f['Pos()'], -4, 5, 6)"
        "  and nearv(f['YPR()'], 0.7, 0.2, -0.4) and near(f['Twist()'], 0.05) and n == 'Game::TrackLib::JoinPointData' end)()",
        "select('#', q:GetPos()) == 1 and select('#', q:__viz()) == 3",
    };
    // Each pair is a script that must fail and the message expected from it. The dot call puts the
    // argument where the colon call would put the object, so 5 or a table arrives in place of the
    // join point.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"p.GetPos(5)", "JoinPointData::GetPos - called without its object"},
        {"p.Reversed({})", "JoinPointData::Reversed - called without its object"},
    };
    RunCases(truths, errors);
}

// Points a and b differ in twist alone, so equal transforms, rotations and quaternions show that
// twist takes no part in orientation. The script results are also held against the C++ functions
// for the same point.
TEST_F(TrackScriptTypes, JoinPointOrientationIgnoresTheTwistAndMatchesTheTrackMaths)
{
    ASSERT_EQ(Run(kTrackCaseHelpers), "");
    // Heading, slope and bank are all non-zero and different, so leaving out or exchanging one of
    // them would change the rows.
    const JoinPointData a = MakeJoinPoint(3, -1, 2, 0.9f, -0.3f, 0.25f, 0.0f);
    PublishJoinPoint(a, "a");
    // The results stay in globals because the C++ side reads their memory below; as temporaries
    // they could be collected first.
    ASSERT_EQ(Run("b = a:WithTwist(0.7)\n"
                  "ta, tb = a:GetTransform(), b:GetTransform()\n"
                  "ra, rb = a:GetRotation(), b:GetRotation()\n"
                  "qa, qb = a:GetTransformQ(), b:GetTransformQ()"),
              "");
    // These casts are unchecked, so each type has to match the method that filled the global:
    // GetTransform, GetRotation and GetTransformQ in turn.
    const auto* ta = static_cast<const fTransform*>(GlobalBlock("ta"));
    const auto* tb = static_cast<const fTransform*>(GlobalBlock("tb"));
    const auto* ra = static_cast<const fRotation*>(GlobalBlock("ra"));
    const auto* rb = static_cast<const fRotation*>(GlobalBlock("rb"));
    const auto* qa = static_cast<const fTransformQ*>(GlobalBlock("qa"));
    const auto* qb = static_cast<const fTransformQ*>(GlobalBlock("qb"));
    ASSERT_TRUE(ta && tb && ra && rb && qa && qb);
    const fTransform expected = JoinPointData::GetTransform(a);
    const fQuaternion q = JoinPointData::GetQuaternion(a);
    // Exact equality is meant here: the script result must match the C++ one bit for bit, and not
    // merely come close.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ta->R[i], expected.R[i]);
        EXPECT_EQ(ta->F[i], expected.F[i]);
        EXPECT_EQ(ta->P[i], a.pos[i]);
        EXPECT_EQ(ra->U[i], expected.U[i]);
        EXPECT_EQ(ta->R[i], tb->R[i]);
        EXPECT_EQ(ta->U[i], tb->U[i]);
        EXPECT_EQ(ta->F[i], tb->F[i]);
        EXPECT_EQ(ra->F[i], rb->F[i]);
        EXPECT_EQ(qa->position[i], a.pos[i]);
        EXPECT_EQ(qa->position[i], qb->position[i]);
    }
    // X and W are read from a's quaternion, Y and Z from b's, each against the one computed from
    // a, so both results are tied to it.
    EXPECT_EQ(qa->orientation.X(), q.X());
    EXPECT_EQ(qa->orientation.W(), q.W());
    EXPECT_EQ(qb->orientation.Y(), q.Y());
    EXPECT_EQ(qb->orientation.Z(), q.Z());
    // The forward row is the closed form of heading and slope.
    EXPECT_NEAR(ta->F[0], std::sin(0.9f) * std::cos(-0.3f), 1e-5f);
    // With slope -0.3 this is about +0.296: a negative slope points forward up. The other two
    // components are about 0.748 and 0.594.
    EXPECT_NEAR(ta->F[1], -std::sin(-0.3f), 1e-5f);
    EXPECT_NEAR(ta->F[2], std::cos(0.9f) * std::cos(-0.3f), 1e-5f);
    // From here on the block pointers above must not be used, since the collection that follows
    // may free what they point to.
    Run("a, b, ta, tb, ra, rb, qa, qb = nil");
    Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
}

namespace
{
using Game::LuaScript::API::LuaTrackLocation;

// A script location at t along the rail of the circuit, facing along it or against it.
LuaTrackLocation* LocationOnRail(TrackTest::Circuit& circuit, int rail, float t, bool reversed, const char* name)
{
    Game::TrackLib::TrackLocationObject seed;
    Game::TrackLib::PlaceAtRailEnd(circuit.Rail(rail), seed.Location(), 0, false);
    // t is written directly, so InsertSorted has to follow to give the location its place in the
    // rail's order by t.
    seed.Location().t = t;
    Game::TrackLib::InsertSorted(seed.Location());
    Game::TrackLib::TrackLocationObject facing;
    // The last flag sets the facing of the copy; the seed itself is placed the same way for both.
    Game::TrackLib::CopyFrom(facing.Location(), seed.Location(), true, reversed);
    return new LuaTrackLocation(facing.Location(), fStringA(name), LuaRef(), LuaRef());
}

// Folds a distance into the range from 0 up to length. fmod keeps the sign of s, so for length 40
// an s of -10 gives -10 and then 30, while 40 itself gives 0.
double Wrapped(double s, double length)
{
    const double w = std::fmod(s, length);
    return w < 0.0 ? w + length : w;
}
} // namespace

// Runs the same moves on a closed circuit, where they wrap, and on an open one, where the track
// ends. Each circuit has four 10 m rails, and both seeds start 5 m along rail 0.
TEST_F(TrackScriptTypes, LocationsStepOverRailEndsAndComeBackFromOpenEnds)
{
    ASSERT_EQ(Run(kTrackCaseHelpers), "");
    TrackTest::Circuit circuit(4, 40.0f);
    TrackTest::Circuit open(4, 40.0f, false);
    LuaTrackLocation* seed = LocationOnRail(circuit, 0, 0.5f, false, "seed");
    LuaTrackLocation* openSeed = LocationOnRail(open, 0, 0.5f, false, "open");
    Game::LuaScript::API::TrackScript::PushLocation(L, seed);
    Kestro::Lua::lua_setglobal(L, "seed");
    Game::LuaScript::API::TrackScript::PushLocation(L, openSeed);
    Kestro::Lua::lua_setglobal(L, "openSeed");
    // Once pushed, the script's box holds the single reference, so the raw pointer is good only
    // while the script keeps the location, and the test must not delete it.
    EXPECT_EQ(seed->RefCount(), 1);

    // (count, result, boundary index reached from the middle of rail 0 on the closed circuit).
    struct SectionCase
    {
        int count;
        bool result;
        int boundary;
    };
    // A count of n from zero up stops at boundary n + 1, because reaching the end of the current
    // section takes a step of its own: 0 gives boundary 1 and 3 gives 4, which is 0 again on the
    // closed circuit. Going back, -1 reaches the start of the current section and -2 wraps to
    // boundary 3.
    const SectionCase cases[] = {{0, true, 1}, {2, true, 3}, {-1, true, 0}, {-2, true, 3}, {3, true, 0}};
    for (const SectionCase& c : cases)
    {
        // Every case takes a fresh copy of the seed, so the moves do not add up from one case to
        // the next.
        const std::string code = "l = seed:CopyLocation('l') r = l:MoveLocationSections(" + std::to_string(c.count) +
                                 ") assert(r == " + (c.result ? "true" : "false") + ")";
        ASSERT_EQ(Run(code.c_str()), "") << c.count;
        Kestro::Lua::lua_getglobal(L, "l");
        auto* l = static_cast<LuaTrackLocation*>(::LuaScript::ToObjectPointer(L, -1));
        Kestro::Lua::lua_pop(L, 1);
        ASSERT_TRUE(l && l->Location().OnTrack()) << c.count;
        const double expected = c.boundary == 4 ? 0.0 : double(circuit.starts[c.boundary % 4]);
        // Both sides are wrapped because the join of the circuit can read as 0 or as the full
        // length.
        EXPECT_NEAR(Wrapped(circuit.S(l->Location()), circuit.length), Wrapped(expected, circuit.length), 1e-3) << c.count;
    }
    EXPECT_TRUE(circuit.Sorted());

    // The open run: the fourth forward step would leave the track, so it stays at the last boundary.
    ASSERT_EQ(Run("o = openSeed:CopyLocation() assert(o:MoveLocationSections(3) == false)"), "");
    Kestro::Lua::lua_getglobal(L, "o");
    auto* o = static_cast<LuaTrackLocation*>(::LuaScript::ToObjectPointer(L, -1));
    Kestro::Lua::lua_pop(L, 1);
    ASSERT_TRUE(o && o->Location().OnTrack());
    // Boundaries 1, 2 and 3 are passed through before the failing step, so the location rests at
    // 30 m. A false result therefore does not mean that nothing moved.
    EXPECT_NEAR(open.S(o->Location()), open.starts[3], 1e-3);
    // A move off the open end, a zero move and a NaN all leave it where it was.
    const double before = open.S(o->Location());
    ASSERT_EQ(Run("o:MoveLocation(1000) o:MoveLocation(0) o:MoveLocation(0/0) o:MoveLocation('x')"), "");
    ASSERT_TRUE(o->Location().OnTrack());
    EXPECT_NEAR(open.S(o->Location()), before, 1e-4);
    // A move back must still work after the refused ones, which shows that the location is
    // properly on its rail: 30 m less 2.5 m is 27.5 m.
    ASSERT_EQ(Run("o:MoveLocation(-2.5)"), "");
    EXPECT_NEAR(open.S(o->Location()), before - 2.5, 1e-3);

    // select('#') counts the returned values, which tells no result from a nil one. Off the track
    // GetLocationTransform returns nothing, and a section move of 0 still reports true while -1
    // reports false.
    const std::vector<std::string> truths = {
        "select('#', seed:GetLocationTransform()) == 1",
        "(function() local c = seed:CopyLocation() c:SetLocationOffTrack() return select('#', c:GetLocationTransform()) == 0"
        "  and c:MoveLocationSections(0) == true and c:MoveLocationSections(-1) == false end)()",
        "seed == seed and seed ~= seed:CopyLocation('seed')",
        "select('#', seed:MoveLocation(1)) == 0 and select('#', seed:MoveLocation(-1)) == 0",
    };
    // In the second case a vector stands in for the location, so having some object as the first
    // argument is not enough.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"seed.MoveLocation(5, 1)", "LuaTrackLocation::MoveLocation - called without its object"},
        {"seed.GetLocationTransform(vector3(1, 2, 3))", "LuaTrackLocation::GetLocationTransform - called without its object"},
    };
    RunCases(truths, errors);

    // Facing against the rail turns R and F round about U.
    Game::LuaScript::API::TrackScript::PushLocation(L, LocationOnRail(circuit, 1, 0.4f, true, "against"));
    Kestro::Lua::lua_setglobal(L, "against");
    Game::LuaScript::API::TrackScript::PushLocation(L, LocationOnRail(circuit, 1, 0.4f, false, "along"));
    Kestro::Lua::lua_setglobal(L, "along");
    ASSERT_EQ(Run("ta, tb = against:GetLocationTransform(), along:GetLocationTransform()"), "");
    const auto* ta = static_cast<const fTransform*>(GlobalBlock("ta"));
    const auto* tb = static_cast<const fTransform*>(GlobalBlock("tb"));
    ASSERT_TRUE(ta && tb);
    // Taken from the rail's own curve at the same t, so the location facing along it can be
    // compared exactly.
    const fTransform rail = circuit.curves[1]->GetTransform(0.4f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(tb->R[i], rail.R[i]);
        EXPECT_EQ(tb->F[i], rail.F[i]);
        EXPECT_EQ(ta->R[i], -tb->R[i]);
        EXPECT_EQ(ta->F[i], -tb->F[i]);
        EXPECT_EQ(ta->U[i], tb->U[i]);
        EXPECT_EQ(ta->P[i], tb->P[i]);
    }
    // The circuits are locals and go before the Lua state does, so the locations linked into their
    // rails must be released and collected first.
    Run("seed, openSeed, l, o, against, along, ta, tb = nil");
    Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
    EXPECT_TRUE(circuit.Sorted() && open.Sorted());
    // An empty list shows that the script locations and the temporaries from LocationOnRail have
    // all left rail 0.
    EXPECT_EQ(circuit.Rail(0).First(), nullptr);
}

// Callbacks append to one shared log, and the finished log is compared with the expected list
// entry by entry, so the order of calls counts as much as their arguments.
TEST_F(TrackScriptTypes, LocationCallbacksFireInPassOrderWithTheirNames)
{
    ASSERT_EQ(Run(kTrackCaseHelpers), "");
    TrackTest::Circuit circuit(4, 40.0f);
    Game::LuaScript::API::TrackScript::PushLocation(L, LocationOnRail(circuit, 0, 0.1f, false, "seed"));
    Kestro::Lua::lua_setglobal(L, "seed");
    Game::LuaScript::API::TrackScript::PushLocation(L, LocationOnRail(circuit, 0, 0.3f, true, "facing back"));
    Kestro::Lua::lua_setglobal(L, "back");
    // rec looks up the global log at call time, so replacing the table drops what the set-up moves
    // recorded. The first flag in an entry is true when the mover goes backwards; the second is
    // false for the location facing the other way. Unnamed locations give an empty string, not
    // nil, hence the double or trailing space in the expected text. The move of -3.9 stops at 1.1
    // m, short of the seed at 1 m, and so passes it neither way.
    ASSERT_EQ(Run("log = {}\n"
                  "function rec(kind) return function(other, a, b, own)"
                  " log[#log + 1] = table.concat({kind, other, tostring(a), tostring(b), own}, ' ') end end\n"
                  "m = seed:CopyLocation('M', rec('pass'), rec('passedM'))\n"
                  "b = seed:CopyLocation(nil, nil, rec('passedB'))\n"
                  "b:MoveLocation(1.5)\n"
                  "c = b:CopyLocation('C', rec('passC'))\n"
                  "c:MoveLocation(1)\n"
                  "log = {'moves'}\n"
                  "m:MoveLocation(4)\n"
                  "m:MoveLocation(0)\n"
                  "log[#log + 1] = 'back'\n"
                  "m:MoveLocation(-3.9)\n"
                  "log[#log + 1] = 'others'\n"
                  "bad = seed:CopyLocation('bad', 5, 'x')\n"
                  "bad:MoveLocation(4)\n"
                  "err = seed:CopyLocation('err', function() error('callback fails') end)\n"
                  "err:MoveLocation(3.8)\n"),
              "");
    // Checked after the failing callback too: an error in a script must not leave the rail's list
    // out of order.
    EXPECT_TRUE(circuit.Sorted());
    // m (at 1 m) passes b (2.5 m, unnamed, on-passed only), the location facing back (3 m) and
    // c (3.5 m) in order, then back over them; the others pass m (now 1.1 m) and b, and a failing
    // callback leaves the move and the other callbacks going.
    ASSERT_EQ(Run("local want = {\n"
                  "  'moves',\n"
                  "  'pass  false true M', 'passedB M false true ',\n"
                  "  'pass facing back false false M',\n"
                  "  'pass C false true M',\n"
                  "  'back',\n"
                  "  'pass C true true M',\n"
                  "  'pass facing back true false M',\n"
                  "  'pass  true true M', 'passedB M true true ',\n"
                  "  'others',\n"
                  "  'passedM bad false true M', 'passedB bad false true ',\n"
                  "  'passedM err false true M', 'passedB err false true ',\n"
                  "}\n"
                  "assert(#log == #want, table.concat(log, ' | '))\n"
                  "for i = 1, #want do assert(log[i] == want[i], i .. ': ' .. log[i] .. ' ~= ' .. want[i]) end"),
              "");
    // Clears the locations while the circuit they are linked into still exists.
    Run("seed, back, m, b, c, bad, err, log = nil");
    Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
    EXPECT_TRUE(circuit.Sorted());
}

// Puts the victim at 3 m and sends a mover from 1 m to 5 m over it. The mover's callback runs
// first and the victim's second, so the victim has to outlast the loss of its last script
// reference between the two.
TEST_F(TrackScriptTypes, ALocationDroppedByACallbackMidMoveLivesUntilTheMoveEnds)
{
    ASSERT_EQ(Run(kTrackCaseHelpers), "");
    TrackTest::Circuit circuit(4, 40.0f);
    Game::LuaScript::API::TrackScript::PushLocation(L, LocationOnRail(circuit, 0, 0.1f, false, "seed"));
    Kestro::Lua::lua_setglobal(L, "seed");
    // The mover's callback drops the only reference to the location it is passing and collects;
    // the passed location's own notification still comes, and it goes once the move is over.
    ASSERT_EQ(Run("log = {}\n"
                  "victim = seed:CopyLocation('V', nil, function(other) log[#log + 1] = 'passed by ' .. other end)\n"
                  "victim:MoveLocation(2)\n"
                  "m = seed:CopyLocation('M', function(other) victim = nil collectgarbage() log[#log + 1] = 'dropped ' .. other end)\n"
                  "m:MoveLocation(4)\n"
                  "assert(table.concat(log, ', ') == 'dropped V, passed by M', table.concat(log, ', '))\n"
                  "collectgarbage()"),
              "");
    uint32_t onRail = 0;
    // Walks the rail's list up to its tail, an end marker that is not a location and is not
    // counted. First gives null on an empty rail, which the loop condition also covers.
    for (const Game::TrackLib::TrackLocation* l = circuit.Rail(0).First(); l && l != &circuit.Rail(0).tail; l = l->next)
        ++onRail;
    EXPECT_EQ(onRail, 2u) << "seed and the mover stay; the dropped location is gone";
    Run("seed, m, log = nil");
    Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
    EXPECT_TRUE(circuit.Sorted());
}

// Selections, sections and the holder are compared by the object they stand for: pushing one
// selection twice gives equal values, while two selections over the same sections are unequal.
TEST_F(TrackScriptTypes, SelectionsHandOutTheirSectionsJoinPointsAndHolder)
{
    using namespace Game::TrackLib;
    namespace TS = Game::LuaScript::API::TrackScript;
    ASSERT_EQ(Run(kTrackCaseHelpers), "");
    TrackTest::HolderFixture f;
    std::vector<TrackSectionBaseRef> chain;
    for (int i = 0; i < 4; ++i)
    {
        // Four straight sections end to end along z: 0 to 4, 4 to 8, 8 to 12 and 12 to 16.
        chain.push_back(TrackTest::StraightSection(4.0f * float(i), 4.0f * float(i + 1), 0.0f, 0));
        f.holder->SetSectionState(*chain.back(), kSectionCommitted, kNoEntity);
    }
    TrackSelectionRef all = TrackSelection::Create(f.holder.Get(), chain[0].Get(), 0, 4);
    // Starts at the second section, so its section 1 is section 2 of the full selection, and there
    // is track before its start to be connected to.
    TrackSelectionRef inner = TrackSelection::Create(f.holder.Get(), chain[1].Get(), 0, 2);
    TrackSelectionRef again = TrackSelection::Create(f.holder.Get(), chain[0].Get(), 0, 4);
    // Without a first section the selection has length 0 whatever count is asked for, yet it still
    // knows its holder.
    TrackSelectionRef empty = TrackSelection::Create(f.holder.Get(), nullptr, 0, 4);
    const std::pair<TrackSelection*, const char*> published[] = {
        {all.Get(), "all"}, {all.Get(), "allAgain"}, {inner.Get(), "inner"}, {again.Get(), "again"}, {empty.Get(), "empty"}};
    for (const auto& [selection, name] : published)
    {
        TS::PushSelection(L, selection);
        Kestro::Lua::lua_setglobal(L, name);
    }
    TS::PushSection(L, chain[1].Get());
    Kestro::Lua::lua_setglobal(L, "second");
    TS::PushHolder(L, f.holder.Get());
    Kestro::Lua::lua_setglobal(L, "holder");

    // Indices count from 1, so with four sections 0, 5 and a missing index give nil, while the
    // string '2' is read as a number. Section 2 of inner is the third in the chain, which is why
    // its join point lies at z = 8.
    const std::vector<std::string> truths = {
        "all:GetLength() == 4 and inner:GetLength() == 2 and empty:GetLength() == 0",
        "all == allAgain and all ~= again and all:GetSection(1) == again:GetSection(1)",
        "all:GetSection(2) == second and inner:GetSection(1) == second and all:GetSection('2') == second",
        "all:GetSection(0) == nil and all:GetSection(5) == nil and all:GetSection() == nil and empty:GetSection(1) == nil",
        "all:GetJoinPoint(0) == nil and all:GetJoinPoint(5, true) == nil",
        "all:GetTrack() == holder and empty:GetTrack() == holder",
        "not all:IsStartConnected() and inner:IsStartConnected() and not empty:IsStartConnected()",
        // Into and out of the section: same place, heading a half turn apart, slope and bank negated.
        "(function() local i, o = all:GetJoinPoint(1, true), all:GetJoinPoint(1, false)\n"
        "  return nearv(i:GetPos(), 0, 0, 0) and nearv(o:GetPos(), 0, 0, 0) and near(math.abs(i:GetHeading() - o:GetHeading()), math.pi)\n"
        "    and near(i:GetSlope(), -o:GetSlope()) and near(i:GetBank(), -o:GetBank()) end)()",
        "all:GetJoinPoint(1, 1):ToString() == all:GetJoinPoint(1):ToString()",
        "nearv(inner:GetJoinPoint(2, true):GetPos(), 0, 0, 8) and nearv(all:GetJoinPoint(1, true):GetF(), 0, 0, 1)",
    };
    // Here the first argument is a real track object of the wrong kind, so these calls show that
    // the type is checked and not just its presence.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"all.GetLength(second)", "Game::TrackLib::TrackSelection::GetLength - called without its object"},
        {"all.GetSection(holder, 1)", "Game::TrackLib::TrackSelection::GetSection - called without its object"},
    };
    RunCases(truths, errors);
    Run("all, allAgain, inner, again, empty, second, holder = nil");
    Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
    // Back to the test's own reference: both pushes of this selection, all and allAgain, have let
    // go. The globals must be cleared and collected first, or the count would still include the
    // script's share.
    EXPECT_EQ(all->RefCount(), 1);
}
