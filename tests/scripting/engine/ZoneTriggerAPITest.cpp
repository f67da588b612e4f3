// api.zonetrigger: the shape and cone tests at their edges, the once-per-dispatch pushes, the
// order of the callbacks, zone sets per world (kept over a switch, gone with their world), and a
// brute-force model of random registrations, pushes and dispatches whose callbacks unregister
// their own and other zones, with the tests on eight workers.
#include "SceneScriptFixture.h"

#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/kestromath/fMathApprox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
using ZoneTrigger = Kestro::LuaScript::API::ZoneTrigger;

// Points and directions here carry a fourth component of zero.
fVector3 ZoneV3(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}

fTransform ZoneTransformOf(const fTransformQ& q)
{
    fTransform t;
    fTransform::FromTransformQ(q, t);
    return t;
}

class ZoneScripts : public SceneScripts
{
protected:
    // The body runs as the main task with the given workers; the zone tests run on them.
    template <typename Body>
    void OnWorkers(uint32_t workers, Body body)
    {
        // The zone calls are made from the main task. With 0 workers no other thread exists to run
        // the tests.
        RunAsMainTask(workers, false, [&] {
            body();
            // Waits for the zone tests still in flight before the body's run ends, so that none
            // outlives the workers or the locals of the test.
            zones().WaitForZoneTasks();
        });
    }
    ZoneTrigger& zones() { return set->zonetrigger; }
    // `log` is a script table the callbacks append to; read back as lines.
    std::vector<std::string> TakeLog()
    {
        // Returns the lines logged since the last call and empties the table, so each expectation
        // covers its own stretch of the test.
        std::vector<std::string> out;
        Kestro::Lua::lua_getglobal(L, "log");
        if (Kestro::Lua::lua_istable(L, -1))
            for (Kestro::Lua::lua_Integer i = 1; i <= Kestro::Lua::lua_Integer(Kestro::Lua::lua_rawlen(L, -1)); ++i)
            {
                // Each element is pushed, copied into a std::string and popped, which keeps the
                // table at index -1 for the next turn. An entry with no text form becomes '?'.
                Kestro::Lua::lua_rawgeti(L, -1, i);
                out.push_back(Kestro::Lua::lua_tostring(L, -1) ? Kestro::Lua::lua_tostring(L, -1) : "?");
                Kestro::Lua::lua_pop(L, 1);
            }
        Kestro::Lua::lua_pop(L, 1);
        EXPECT_EQ(Run("log = {}"), "");
        return out;
    }
    void SetUp() override
    {
        SceneScripts::SetUp();
        // `at` prints nine significant digits, enough to tell any two floats apart, and
        // ZoneCallText uses the same format. `note` gives a zone both callbacks, so a test has to
        // call it for each zone whose changes it wants to see in the log.
        ASSERT_EQ(Run("log = {}\n"
                      "V = require('Vector3')\n"
                      "function at(p) return string.format('%.9g %.9g %.9g', V.X(p), V.Y(p), V.Z(p)) end\n"
                      "function note(id) api.zonetrigger.OnEnterCallback(id, function(p) log[#log + 1] = 'enter ' .. id .. ' ' .. at(p) end)\n"
                      "  api.zonetrigger.OnLeaveCallback(id, function() log[#log + 1] = 'leave ' .. id end) end\n"),
                  "");
    }
};

TEST(ZoneCone, AtASineOfZeroTheConeIsTheRayWhateverTheDirectionsComponents)
{
    // A centre on the ray's line ahead meets it for any radius; off the line only within the
    // radius; behind the apex only within the radius of the apex.
    const fVector3 apex = ZoneV3(0, 0, 0);
    // The directions are of unit length, so a factor of 10 or 2 below is also the distance from
    // the apex.
    for (const fVector3& d : {ZoneV3(0, 0, 1), ZoneV3(0.6f, 0, 0.8f), ZoneV3(0, 1, 0), ZoneV3(0.48f, 0.6f, 0.64f)})
    {
        const fVector3 ahead = ZoneV3(10 * d.X(), 10 * d.Y(), 10 * d.Z());
        // With a radius of zero there is no slack: rounding in the direction's components must not
        // push the centre off the ray.
        EXPECT_TRUE(ZoneTrigger::SphereMeetsCone(ahead, 0.0f, apex, d, 0.0f));
        // One unit off the line, sideways: a perpendicular of d.
        const fVector3 side = std::fabs(d.Z()) > 0.5f ? ZoneV3(d.Z(), 0, -d.X()) : ZoneV3(d.Y(), -d.X(), 0);
        // The perpendicular can be shorter than one: (0.48, 0.6, 0.64) gives (0.64, 0, -0.48), of
        // length 0.8. Dividing by the length puts the centre exactly one unit off the line,
        // between the radii 0.9 and 1.1.
        const float len = std::sqrt(side.X() * side.X() + side.Y() * side.Y() + side.Z() * side.Z());
        const fVector3 off = ZoneV3(ahead.X() + side.X() / len, ahead.Y() + side.Y() / len, ahead.Z() + side.Z() / len);
        EXPECT_FALSE(ZoneTrigger::SphereMeetsCone(off, 0.9f, apex, d, 0.0f));
        EXPECT_TRUE(ZoneTrigger::SphereMeetsCone(off, 1.1f, apex, d, 0.0f));
        // Two units behind the apex, the nearest point of the ray is the apex itself, so the radii
        // 1.9 and 2.1 fall on either side of the answer.
        const fVector3 behind = ZoneV3(-2 * d.X(), -2 * d.Y(), -2 * d.Z());
        EXPECT_FALSE(ZoneTrigger::SphereMeetsCone(behind, 1.9f, apex, d, 0.0f));
        EXPECT_TRUE(ZoneTrigger::SphereMeetsCone(behind, 2.1f, apex, d, 0.0f));
    }
    // A small angle agrees with the geometry: within the half angle of the axis, or not.
    const float angle = 0.3f;
    const fVector3 d = ZoneV3(0, 0, 1);
    // At 10 units ahead the cone is tan(0.3) * 10, about 3.09, wide to each side. The two centres
    // lie just inside and just outside that edge.
    EXPECT_TRUE(ZoneTrigger::SphereMeetsCone(ZoneV3(std::tan(angle) * 10 - 0.01f, 0, 10), 0.0f, apex, d, angle));
    EXPECT_FALSE(ZoneTrigger::SphereMeetsCone(ZoneV3(std::tan(angle) * 10 + 0.05f, 0, 10), 0.0f, apex, d, angle));
    EXPECT_FALSE(ZoneTrigger::SphereMeetsCone(ZoneV3(0, 0, -1), 0.0f, apex, d, angle));
    EXPECT_TRUE(ZoneTrigger::SphereMeetsCone(ZoneV3(0, 0, -1), 1.0f, apex, d, angle)) << "the apex lies in the sphere";
    // Ties the zero-angle cases above to a sine of exactly zero and not merely a very small one.
    EXPECT_EQ(fSin(fVector1(0.0f)).X(), 0.0f);
}

// How far the sphere is from meeting the cone the test reads (its sine and |cosine|), worked
// exactly in double from angles: at most 0 when they meet. A negative sine asks for the sphere
// wholly inside the cone of the opposite angle.
double ZoneConeMargin(const fVector3& centre, float radius, const fVector3& apex, const fVector3& direction, float s,
                      float c)
{
    // The first operand is widened before the subtraction, so the offset from the apex is worked
    // in double and not rounded to float.
    const double x[3] = {double(centre.X()) - apex.X(), double(centre.Y()) - apex.Y(), double(centre.Z()) - apex.Z()};
    const double d[3] = {direction.X(), direction.Y(), direction.Z()};
    // Dividing by the length lets directions of other lengths through. A zero direction would
    // divide by zero, so callers must leave it out.
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double along = (x[0] * d[0] + x[1] * d[1] + x[2] * d[2]) / len;
    const double l = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    double off = 0;
    // Sums the squared part of the offset that is perpendicular to the axis, to go with `along`,
    // the part that runs down it.
    for (int i = 0; i < 3; ++i)
        off += (x[i] - along * d[i] / len) * (x[i] - along * d[i] / len);
    // The angle between the axis and the centre, from 0 straight ahead to pi straight behind.
    // Taking it from both parts with atan2 keeps it accurate for very small angles, where an arc
    // cosine would lose its digits.
    const double phi = std::atan2(std::sqrt(off), along);
    // The absolute cosine folds an obtuse angle onto its supplement: 2.5 becomes about 0.64. The
    // sign of the sine is kept and picks the branch below.
    const double theta = std::atan2(double(s), std::fabs(double(c)));
    const double halfPi = std::acos(-1.0) / 2;
    // The sphere fits when its radius is at most the depth of its centre below the cone's side.
    // With theta -0.4 and a centre on the axis 10 units out, the depth is 10 * sin(0.4), about
    // 3.89, so a radius of 3 gives a margin of about -0.89. The clamp makes the distance that of
    // the apex once the centre is more than a right angle past the side.
    if (theta < 0)
        return radius - l * std::sin(std::max(-theta - phi, -halfPi));
    // Three cases: inside the cone the distance is zero, a right angle or more past the side the
    // nearest point is the apex, and between them it is the perpendicular to the side. With theta
    // 0.3, phi 0.5 and l 10, that is 10 * sin(0.2), about 1.99.
    const double distance = phi <= theta ? 0.0 : phi - theta >= halfPi ? l : l * std::sin(phi - theta);
    return distance - radius;
}

// The cone test as first written (the apex moved back by radius / sin), in double, where it is
// well conditioned for ordinary angles.
bool ZoneConeByShiftedApex(const fVector3& centre, float radius, const fVector3& apex, const fVector3& d, double s,
                           double c)
{
    // Moving the apex back by this much pushes the cone's sides out by the radius: a radius of 1
    // and a sine of 0.5 move it 2 units. The sine must not be zero and the direction must have
    // unit length.
    const double back = radius / s;
    const double u[3] = {apex.X() - back * d.X(), apex.Y() - back * d.Y(), apex.Z() - back * d.Z()};
    const double cu[3] = {centre.X() - u[0], centre.Y() - u[1], centre.Z() - u[2]};
    const double cv[3] = {double(centre.X()) - apex.X(), double(centre.Y()) - apex.Y(), double(centre.Z()) - apex.Z()};
    // Compares squared cosines to avoid a square root. Squaring loses the sign, so a > 0 is needed
    // to turn away centres behind the moved apex.
    const double a = d.X() * cu[0] + d.Y() * cu[1] + d.Z() * cu[2];
    if (!(a > 0 && (cu[0] * cu[0] + cu[1] * cu[1] + cu[2] * cu[2]) * c * c <= a * a))
        return false;
    // Positive when the centre lies behind the real apex, the region where the widened cone
    // reaches too far.
    const double w = -(d.X() * cv[0] + d.Y() * cv[1] + d.Z() * cv[2]);
    const double A = cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2];
    // A centre that is not behind the apex passes. Behind it, the sphere passes while the cone's
    // side is still the nearest part. Where the apex is nearest, the sphere has to contain the
    // apex.
    return w <= 0 || A * s * s > w * w || A <= double(radius) * radius;
}

TEST(ZoneCone, TinySubnormalAndOrdinaryAnglesMatchTheExactGeometry)
{
    // Returns the sine and writes the cosine through the reference, so the exact geometry works
    // from the rounded float values and not from the ideal angle.
    const auto sineOf = [](float angle, float& c) {
        fVector1 cosine;
        const float s = fSinCos(cosine, fVector1(angle)).X();
        c = cosine.X();
        return s;
    };
    float c = 0;
    const float subnormal = 1e-40f;
    // Makes sure that the sine of this angle really is subnormal. If it were flushed to zero, the
    // cases below would only repeat the angle of zero.
    ASSERT_EQ(std::fpclassify(sineOf(subnormal, c)), FP_SUBNORMAL);
    // The apex is away from the origin, so the centres below read as offsets from (1, 2, 3): a
    // centre of (1, 2.4, 13) is 0.4 off the axis and 10 ahead.
    const fVector3 apex = ZoneV3(1, 2, 3), axis = ZoneV3(0, 0, 1);
    struct Case
    {
        float angle;
        fVector3 centre;
        float radius;
        bool meets;
    } const cases[] = {
        {1e-5f, ZoneV3(1.5f, 2, 13), 0.1f, false},   // half a metre off the axis, 10 m ahead
        {1e-5f, ZoneV3(1.05f, 2, 13), 0.1f, true},   // near the axis
        {1e-5f, ZoneV3(1, 2.3f, 2.8f), 0.25f, false}, // behind, beside the apex
        {1e-4f, ZoneV3(1, 2.2f, 23), 0.1f, false},   // a fifth of a metre off the axis, 20 m ahead
        {subnormal, ZoneV3(1, 2, 13), 0.5f, true},   // on the axis
        {subnormal, ZoneV3(1, 2.4f, 13), 0.5f, true},
        {subnormal, ZoneV3(1, 2.6f, 13), 0.5f, false},
        {-subnormal, ZoneV3(1, 2, 13), 0.5f, false}, // wholly inside a cone of no width: never
        {0.3f, ZoneV3(1 + std::tan(0.3f) * 10 + 0.3f, 2, 13), 0.35f, true},
        {2.0f, ZoneV3(1, 12, 3), 0.1f, false}, // read as its supplement, about 66 degrees
    };
    // The subnormal cases show the edge: with a radius of 0.5, a centre 0.4 off the axis meets the
    // cone and one 0.6 off it does not.
    for (const Case& k : cases)
        EXPECT_EQ(ZoneTrigger::SphereMeetsCone(k.centre, k.radius, apex, axis, k.angle), k.meets)
            << "angle " << k.angle << " centre " << k.centre.X() << " " << k.centre.Y() << " " << k.centre.Z();
    // With a zero direction the apex alone counts: 10 units away is too far for a radius of 0.5,
    // and the 0.4 of the next check is within it.
    EXPECT_FALSE(ZoneTrigger::SphereMeetsCone(ZoneV3(1, 2, 13), 0.5f, apex, ZoneV3(0, 0, 0), 0.3f));
    EXPECT_TRUE(ZoneTrigger::SphereMeetsCone(ZoneV3(1, 2, 3.4f), 0.5f, apex, ZoneV3(0, 0, 0), 0.3f))
        << "without an axis the cone is its apex";

    // Random spheres within 20 m of the apex, on unit and scaled directions, every kind of angle.
    std::mt19937 rng(0x5eed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Covers the ray, angles so small that the sine nearly vanishes, obtuse angles and negative
    // ones, which ask for the sphere to lie wholly inside.
    const float angles[] = {0.0f, 1e-7f, 1e-5f, 1e-4f, 1e-3f, 0.05f, 0.7f, 1.5f, 2.5f, -0.4f, subnormal, -1e-5f};
    // Counts the samples really compared. The skips below could otherwise empty the test without a
    // failure: of 240000 tries, more than 200000 must be judged.
    int judged = 0;
    for (const float angle : angles)
    {
        const float s = sineOf(angle, c);
        for (int i = 0; i < 20000; ++i)
        {
            const fVector3 at = ZoneV3(20 * u(rng), 20 * u(rng), 20 * u(rng));
            fVector3 dir = ZoneV3(u(rng), u(rng), u(rng));
            const float len = std::sqrt(dir.X() * dir.X() + dir.Y() * dir.Y() + dir.Z() * dir.Z());
            // A very short direction is skipped, since neither the scaling nor the exact margin
            // would be well defined near zero.
            if (len < 0.1f)
                continue;
            // Two samples out of three are scaled to unit length. The third keeps its length, to
            // show that the answer does not depend on it.
            const bool unit = i % 3 != 0; // or a length up to sqrt 3
            const float scale = unit ? 1.0f / len : 1.0f;
            dir = ZoneV3(dir.X() * scale, dir.Y() * scale, dir.Z() * scale);
            const fVector3 centre = ZoneV3(at.X() + 20 * u(rng), at.Y() + 20 * u(rng), at.Z() + 20 * u(rng));
            // Maps u from [-1, 1) to radii from 0.1 to 3; a u of 0 gives 1.55.
            const float radius = 0.1f + 1.45f * (u(rng) + 1.0f);
            const double margin = ZoneConeMargin(centre, radius, at, dir, s, c);
            // The tested function works in float and the margin in double, so within a thousandth
            // of the surface the two may rightly differ.
            if (std::fabs(margin) < 1e-3)
                continue; // on the edge within float rounding
            ++judged;
            const bool meets = ZoneTrigger::SphereMeetsCone(centre, radius, at, dir, angle);
            ASSERT_EQ(meets, margin <= 0) << "angle " << angle << " sample " << i << " margin " << margin;
            // The shifted-apex form divides by the sine and takes the direction as a unit vector,
            // so it is asked only where both hold.
            if (unit && std::fabs(s) >= 1e-3f)
            {
                ASSERT_EQ(meets, ZoneConeByShiftedApex(centre, radius, at, dir, s, c))
                    << "the first form's answer for an ordinary angle " << angle << ", sample " << i;
            }
        }
    }
    EXPECT_GT(judged, 200000);
}

TEST_F(ZoneScripts, ShapesPushesAndCallbacksAtTheirEdges)
{
    SetGlobalTransform("ident", ZoneTransformOf(PlacedAt(0, 0, 0)));
    OnWorkers(2, [&] {
        // Read before the registrations, so the ids of the two zones can be worked out in C++
        // without asking the script.
        const uint32_t first = ZoneTrigger::NextZoneId();
        EXPECT_GE(first, ZoneTrigger::kFirstZoneId);
        // The ball has radius 2 and the push is at distance 2 exactly, so it stays outside. The
        // box has size 2, hence half size 1 around the transform's origin, and a push at x = 1
        // lies on its face and counts as inside. Its centre at x = 50 plays no part.
        ASSERT_EQ(Run("z = api.zonetrigger\n"
                      "ball = z.Register('cam', V:new(0, 0, 0), 2)\n"
                      "box = z.RegisterOOBB('crane', V:new(50, 0, 0), V:new(2, 2, 2), ident)\n"
                      "assert(box == ball + 1)\n"
                      "note(ball) note(box)\n"
                      "z.PushPosition('cam', V:new(2, 0, 0)) z.PushPosition('crane', V:new(1, 0, 0))\n"
                      "assert(not z.TestActive(ball), 'the sphere is strict')\n"
                      "assert(z.TestActive(box), 'the box bounds count as inside; the box ignores its centre')\n"
                      "z.DispatchCallbacks()\n"
                      "z.PushPosition('cam', V:new(1.999, 0, 0))\n"
                      "z.PushPosition('cam', V:new(0, 0, 0))\n"
                      "z.DispatchCallbacks()\n"
                      "z.PushPosition('cam', V:new(40, 0, 0))\n"
                      "z.DispatchCallbacks()\n"
                      "z.PushPosition('nobody', V:new(0, 0, 0))\n"
                      "assert(not z.TestActive(12345) and not z.TestActive())\n"
                      "z.Unregister(12345) z.MoveZone(12345, V:new(1, 1, 1)) z.OnEnterCallback(12345, print)\n"),
                  "");
        // Two registrations took two ids, and the calls with the unknown id 12345 used up none.
        EXPECT_EQ(ZoneTrigger::NextZoneId(), first + 2);
        const std::string ball = std::to_string(first), box = std::to_string(first + 1);
        // The first push of a dispatch was tested; the second before the dispatch was not.
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"enter " + box + " 1 0 0", "enter " + ball + " 1.99899995 0 0",
                                                       "leave " + ball}));
    });
}

TEST_F(ZoneScripts, LeavesRunBeforeEntersAndAnUndispatchedNameIsNeverTestedAgain)
{
    SetGlobalTransform("ident", ZoneTransformOf(PlacedAt(0, 0, 0)));
    OnWorkers(2, [&] {
        // In the third round the first push enters b, and the twenty that follow at a's centre are
        // ignored until the dispatch. The box is registered after that push, so the next one is
        // the first to test it. It is still hit at x = 0.5 after MoveZone because its shape stays
        // with the transform.
        ASSERT_EQ(Run("z = api.zonetrigger\n"
                      "a = z.Register('cam', V:new(0, 0, 0), 1)\n"
                      "b = z.Register('cam', V:new(10, 0, 0), 1)\n"
                      "note(a) note(b)\n"
                      "z.PushPosition('cam', V:new(10, 0, 0)) z.DispatchCallbacks()\n"
                      "z.PushPosition('cam', V:new(0, 0.5, 0)) z.DispatchCallbacks()\n"
                      "z.PushPosition('cam', V:new(10, 0, 0))\n"
                      "for i = 1, 20 do z.PushPosition('cam', V:new(0, 0, 0)) end\n"
                      "assert(z.TestActive(b) and not z.TestActive(a))\n"
                      "box = z.RegisterOOBB('cam', V:new(0, 0, 0), V:new(2, 2, 2), ident)\n"
                      "z.MoveZone(box, V:new(100, 0, 0))\n"
                      "z.DispatchCallbacks()\n"
                      "z.PushPosition('cam', V:new(0.5, 0, 0))\n"
                      "assert(z.TestActive(box), 'moving a box zone moves only its cone centre')\n"),
                  "");
        // Each id is read right after its push, while it is on top at index -1. The single pop
        // afterwards removes both.
        Kestro::Lua::lua_getglobal(L, "a");
        const std::string a = std::to_string(Kestro::Lua::lua_tointegerx(L, -1, nullptr));
        Kestro::Lua::lua_getglobal(L, "b");
        const std::string b = std::to_string(Kestro::Lua::lua_tointegerx(L, -1, nullptr));
        Kestro::Lua::lua_pop(L, 2);
        // The third push (many frames of pushes later, one dispatch) left a and entered b.
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"enter " + b + " 10 0 0", "leave " + b, "enter " + a + " 0 0.5 0",
                                                       "leave " + a, "enter " + b + " 10 0 0"}));
    });
}

TEST_F(ZoneScripts, AConePushWithoutAConeRadiusNeedsTheCentreWithinTheCone)
{
    OnWorkers(1, [&] {
        // The zone's sphere contains the origin, so the first four pushes turn on the cone alone.
        // With no cone radius the centre itself must lie in the cone: 1.4 radians is about 80
        // degrees, short of the 90 between the x axis and the centre. The dispatch after each
        // check frees the name for the next push.
        ASSERT_EQ(Run("z = api.zonetrigger\n"
                      "s = z.Register('eye', V:new(0, 0, 5), 10)\n"
                      "z.PushPositionCone('eye', V:new(0, 0, 0), V:new(0, 0, 1), 0.5)\n"
                      "assert(z.TestActive(s), 'ahead') z.DispatchCallbacks()\n"
                      "z.PushPositionCone('eye', V:new(0, 0, 0), V:new(0, 0, -1), 0.5)\n"
                      "assert(not z.TestActive(s), 'behind') z.DispatchCallbacks()\n"
                      "z.PushPositionCone('eye', V:new(0, 0, 0), V:new(1, 0, 0), 1.4)\n"
                      "assert(not z.TestActive(s), 'at 90 degrees off a 80 degree half angle') z.DispatchCallbacks()\n"
                      "z.PushPositionCone('eye', V:new(0, 0, 0), V:new(0, 0, 1))\n"
                      "assert(z.TestActive(s), 'no angle: the ray meets the centre') z.DispatchCallbacks()\n"
                      "z.PushPositionCone('eye', V:new(0, 0, 20), V:new(0, 0, 1), 0.5)\n"
                      "assert(not z.TestActive(s), 'outside the sphere itself')\n"),
                  "");
    });
}

TEST_F(ZoneScripts, ZonesStayWithTheirWorldAndGoWithIt)
{
    // A second world with an identity of its own, so its zones are kept apart from those of
    // `scope`.
    SceneWorldScope other;
    other.identity = &other;
    OnWorkers(2, [&] {
        ASSERT_EQ(Run("z = api.zonetrigger\n"
                      "kept = z.Register('cam', V:new(0, 0, 0), 1) note(kept)\n"),
                  "");
        set->SetContext(&other);
        // The id of `kept` means nothing while the other world is current, and a push of the same
        // name there must not reach it.
        ASSERT_EQ(Run("assert(not z.TestActive(kept)) z.PushPosition('cam', V:new(0, 0, 0)) z.DispatchCallbacks()"), "");
        EXPECT_EQ(zones().ZoneCount(), 0u);
        set->SetContext(&scope);
        EXPECT_EQ(zones().ZoneCount(), 1u) << "a world's zones come back with it";
        EXPECT_EQ(zones().SetCount(), 1u) << "the other world's empty set went";
        // This push enters the zone but is not dispatched, so a change is pending when the world
        // is destroyed below.
        ASSERT_EQ(Run("z.PushPosition('cam', V:new(0, 0, 0)) assert(z.TestActive(kept))"), "");
        // The world goes while its test may be in flight: its set (and the callbacks) go too.
        set->NotifyWorldDestroyed(&scope, World::kServiceTypeId);
        EXPECT_EQ(zones().SetCount(), 0u);
        // A new world answering at the same address starts with no zones.
        set->SetContext(&scope);
        // The set is found by more than the world's address: the destroyed world's zones must not
        // come back for a world at the same place.
        EXPECT_EQ(zones().ZoneCount(), 0u);
        ASSERT_EQ(Run("assert(not z.TestActive(kept)) z.PushPosition('cam', V:new(0, 0, 0)) z.DispatchCallbacks()"), "");
        // The `note` callbacks of the destroyed set would have logged here if anything of it had
        // been left.
        EXPECT_TRUE(TakeLog().empty());
        // Sets of worlds that are only not current stay.
        ASSERT_EQ(Run("z.Register('cam', V:new(0, 0, 0), 1)"), "");
        // Destroying the world that is current now must drop its own set and leave the one just
        // filled for `scope`.
        set->SetContext(&other);
        set->NotifyWorldDestroyed(&other, World::kServiceTypeId);
        set->SetContext(&scope);
        EXPECT_EQ(zones().ZoneCount(), 1u);
    });
}

TEST_F(ZoneScripts, CallbacksUnregisteringTheirOwnAndTheNextZoneEndTheWalkSafely)
{
    OnWorkers(2, [&] {
        // The callback of the first zone removes itself and the second, so 'two' is not heard. The
        // third removes itself and the fifth, so the walk goes on to 'four' and ends. The fourth
        // then removes itself from its leave callback, which empties the set.
        ASSERT_EQ(Run("z = api.zonetrigger\n"
                      "ids = {}\n"
                      "for i = 1, 5 do ids[i] = z.Register('cam', V:new(0, 0, 0), 1) end\n"
                      "z.OnEnterCallback(ids[1], function() log[#log + 1] = 'one' z.Unregister(ids[1]) z.Unregister(ids[2]) end)\n"
                      "z.OnEnterCallback(ids[2], function() log[#log + 1] = 'two' end)\n"
                      "z.OnEnterCallback(ids[3], function() log[#log + 1] = 'three' z.Unregister(ids[3]) z.Unregister(ids[5]) end)\n"
                      "z.OnEnterCallback(ids[4], function() log[#log + 1] = 'four' end)\n"
                      "z.OnEnterCallback(ids[5], function() log[#log + 1] = 'five' end)\n"
                      "z.PushPosition('cam', V:new(0, 0, 0))\n"
                      "z.DispatchCallbacks()\n"
                      "z.OnLeaveCallback(ids[4], function() log[#log + 1] = 'left' z.Unregister(ids[4]) end)\n"
                      "z.PushPosition('cam', V:new(9, 0, 0))\n"
                      "z.DispatchCallbacks()\n"),
                  "");
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"one", "three", "four", "left"}));
        // All five zones are gone by now, each removed from inside a callback.
        EXPECT_EQ(zones().ZoneCount(), 0u);
        // An error in a callback reaches the dispatching script; the zones after it are called
        // by the next dispatch.
        ASSERT_EQ(Run("e = z.Register('cam', V:new(0, 0, 0), 1)\n"
                      "f = z.Register('cam', V:new(0, 0, 0), 1)\n"
                      "z.OnEnterCallback(e, function() z.OnEnterCallback(e, nil) error('boom') end)\n"
                      "z.OnEnterCallback(f, function() log[#log + 1] = 'after' end)\n"
                      "z.PushPosition('cam', V:new(0, 0, 0))\n"),
                  "");
        // The callback clears itself before it raises. Its zone stays changed, so with the
        // callback still in place the next dispatch would raise again.
        EXPECT_NE(Run("z.DispatchCallbacks()").find("boom"), std::string::npos);
        EXPECT_TRUE(TakeLog().empty());
        // No push comes in between: the enter of f was kept from the dispatch that broke off.
        ASSERT_EQ(Run("z.DispatchCallbacks()"), "");
        EXPECT_EQ(TakeLog(), std::vector<std::string>{"after"});
    });
}

TEST_F(ZoneScripts, AnErrorInTheLeavePassKeepsEveryChangedZoneForTheNextDispatch)
{
    OnWorkers(2, [&] {
        // g gets the lowest id and an enter, e and f get leaves. The error in e's leave therefore
        // comes before both the leave of f and the whole enter pass.
        ASSERT_EQ(Run("z = api.zonetrigger\n"
                      "g = z.Register('cam', V:new(10, 0, 0), 1)\n"
                      "e = z.Register('cam', V:new(0, 0, 0), 1)\n"
                      "f = z.Register('cam', V:new(0, 0, 0), 1)\n"
                      "z.PushPosition('cam', V:new(0, 0, 0)) z.DispatchCallbacks()\n"
                      "z.OnLeaveCallback(e, function() z.OnLeaveCallback(e, nil) error('boom') end)\n"
                      "z.OnLeaveCallback(f, function() log[#log + 1] = 'leave f' end)\n"
                      "z.OnEnterCallback(g, function() log[#log + 1] = 'enter g' end)\n"
                      "z.PushPosition('cam', V:new(10, 0, 0))\n"),
                  "");
        EXPECT_NE(Run("z.DispatchCallbacks()").find("boom"), std::string::npos);
        EXPECT_TRUE(TakeLog().empty());
        // The enter of g, lower in id than the failing zone, waits for the next dispatch too.
        ASSERT_EQ(Run("z.DispatchCallbacks()"), "");
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"leave f", "enter g"}));
        // The retry used up the pending changes, so a further dispatch has nothing to report.
        ASSERT_EQ(Run("z.DispatchCallbacks()"), "");
        EXPECT_TRUE(TakeLog().empty());
        // The same position again leaves every zone in the state it had, and a callback follows a
        // change and not a push.
        ASSERT_EQ(Run("z.PushPosition('cam', V:new(10, 0, 0)) z.DispatchCallbacks()"), "");
        EXPECT_TRUE(TakeLog().empty()) << "nothing changed";
    });
}

// The world whose zones are being dispatched, destroyed by one of their callbacks.
SceneSet* g_zoneDestroyingSet = nullptr;
// The destroying function is a plain C function for Lua and cannot capture anything, so the set
// and the world reach it through these two globals.
SceneWorldScope* g_zoneWorldToDestroy = nullptr;

TEST_F(ZoneScripts, AWorldDestroyedByItsOwnZoneCallbackEndsTheDispatch)
{
    g_zoneDestroyingSet = set.get();
    g_zoneWorldToDestroy = &scope;
    // A lambda without captures converts to the function pointer Lua takes. It destroys the world
    // while the dispatch that called it is still running.
    Kestro::Lua::lua_pushcfunction(L, [](Kestro::Lua::lua_State*) -> int {
        g_zoneDestroyingSet->NotifyWorldDestroyed(g_zoneWorldToDestroy, World::kServiceTypeId);
        return 0;
    });
    Kestro::Lua::lua_setglobal(L, "destroyWorld");
    // From the leave pass (no enter runs) and from the enter pass (no later enter runs).
    for (const char* destroyer : {"leaving", "second"})
    {
        SCOPED_TRACE(destroyer);
        // Each turn needs the world set again, because the turn before it ended with the world's
        // set destroyed.
        set->SetContext(&scope);
        OnWorkers(2, [&] {
            // The first push and dispatch put 'leaving' inside before any callback exists, so
            // nothing is logged for it. The second push leaves that zone and enters the other
            // three, which gives one leave and three enters to cut short.
            ASSERT_EQ(Run("z = api.zonetrigger\n"
                          "leaving = z.Register('cam', V:new(0, 0, 0), 1)\n"
                          "first = z.Register('cam', V:new(10, 0, 0), 1)\n"
                          "second = z.Register('cam', V:new(10, 0, 0), 1)\n"
                          "third = z.Register('cam', V:new(10, 0, 0), 1)\n"
                          "z.PushPosition('cam', V:new(0, 0, 0)) z.DispatchCallbacks()\n"
                          "for _, name in ipairs({'leaving', 'first', 'second', 'third'}) do\n"
                          "  local function mark() log[#log + 1] = name if name == destroyer then destroyWorld() end end\n"
                          "  z.OnLeaveCallback(_G[name], mark) z.OnEnterCallback(_G[name], mark)\n"
                          "end\n"
                          "z.PushPosition('cam', V:new(10, 0, 0))\n"),
                      "");
            // `destroyer` is set in the same script as the dispatch, since `mark` reads the global
            // when it is called and not when it is made.
            ASSERT_EQ(Run((std::string("destroyer = '") + destroyer + "' z.DispatchCallbacks()").c_str()), "");
            EXPECT_EQ(zones().SetCount(), 0u);
            // Each list ends with the destroyer's own line: its callback finishes, and then the
            // walk stops.
            const std::vector<std::string> expected =
                destroyer == std::string("leaving") ? std::vector<std::string>{"leaving"}
                                                    : std::vector<std::string>{"leaving", "first", "second"};
            EXPECT_EQ(TakeLog(), expected);
            // The world that comes next, at the same address, has none of them.
            set->SetContext(&scope);
            ASSERT_EQ(Run("z.PushPosition('cam', V:new(0, 0, 0)) z.DispatchCallbacks()"), "");
            EXPECT_EQ(zones().ZoneCount(), 0u);
            EXPECT_TRUE(TakeLog().empty());
        });
    }
    // The set and the world belong to the fixture, so the pointers are cleared before they can
    // outlast it.
    g_zoneDestroyingSet = nullptr;
    g_zoneWorldToDestroy = nullptr;
}

TEST_F(ZoneScripts, ANamePushedByACallbackAndAgainAfterTheDispatchIsCalledInIdOrder)
{
    OnWorkers(2, [&] {
        // The callback's push at x = 20 enters b2 (radius 20) and misses b1, and its result waits
        // for the next dispatch, hence 'next' comes first. The later push at x = 10 lies in both
        // and is tested too, because the first dispatch had freed the name.
        ASSERT_EQ(Run("z = api.zonetrigger\n"
                      "a = z.Register('cam', V:new(0, 0, 0), 1)\n"
                      "b1 = z.Register('bird', V:new(10, 0, 0), 1) note(b1)\n"
                      "b2 = z.Register('bird', V:new(20, 0, 0), 20) note(b2)\n"
                      "z.OnEnterCallback(a, function() log[#log + 1] = 'a' z.PushPosition('bird', V:new(20, 0, 0)) end)\n"
                      "z.PushPosition('cam', V:new(0, 0, 0)) z.DispatchCallbacks()\n"
                      "log[#log + 1] = 'next'\n"
                      "z.PushPosition('bird', V:new(10, 0, 0)) z.DispatchCallbacks()\n"),
                  "");
        // The ids are needed as text for the expected lines; the one pop below clears both values.
        Kestro::Lua::lua_getglobal(L, "b1");
        const std::string b1 = std::to_string(Kestro::Lua::lua_tointegerx(L, -1, nullptr));
        Kestro::Lua::lua_getglobal(L, "b2");
        const std::string b2 = std::to_string(Kestro::Lua::lua_tointegerx(L, -1, nullptr));
        Kestro::Lua::lua_pop(L, 2);
        // b2 entered in the callback's test, b1 in the later one: one dispatch, in id order, each
        // with the last position it tested inside at.
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a", "next", "enter " + b1 + " 10 0 0", "enter " + b2 + " 10 0 0"}));
    });
}

// The zone system as a plain model: the same shapes and cone test, run at once on each push.
struct ZoneModelEntry
{
    // Picks the shape. A sphere uses `centre` and `radius`, a box uses `transform` and `half`. For
    // a cone push both use `centre` with `coneRadius`.
    bool box = false;
    std::string name;
    fVector3 centre = ZoneV3(0, 0, 0);
    float radius = 0, coneRadius = 0;
    fVector3 half = ZoneV3(0, 0, 0);
    fTransform transform{};
    // `inside` is the result of the last test. `changed` is set when a test flips it and stays set
    // until a dispatch, even if a later test flips it back.
    bool inside = false, changed = false;
    // The position of the last test that found the zone inside, which the enter line reports.
    fVector3 last = ZoneV3(0, 0, 0);
    // The ids that the zone's enter and leave callbacks unregister; the model applies them at the
    // same point of its walk as the script does.
    std::vector<uint32_t> enterKills, leaveKills;
};

bool ZoneModelShape(const ZoneModelEntry& z, const fVector3& p)
{
    // Leaves the fourth component out of the product.
    auto dot = [](const fVector3& a, const fVector3& b) { return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z(); };
    if (!z.box)
    {
        const fVector3 d = ZoneV3(p.X() - z.centre.X(), p.Y() - z.centre.Y(), p.Z() - z.centre.Z());
        // Strict, so a point exactly on the sphere is outside, while the box below counts its
        // faces as inside.
        return dot(d, d) < z.radius * z.radius;
    }
    // The offset from the box's origin, projected on its three axes, gives the point in the box's
    // own frame, where each part is compared with a half size.
    const fVector3 d = ZoneV3(p.X() - z.transform.P.X(), p.Y() - z.transform.P.Y(), p.Z() - z.transform.P.Z());
    return std::fabs(dot(z.transform.R, d)) <= z.half.X() && std::fabs(dot(z.transform.U, d)) <= z.half.Y() &&
           std::fabs(dot(z.transform.F, d)) <= z.half.Z();
}

std::string ZoneCallText(const fVector3& p)
{
    // Must keep the same format as `at` in the fixture's script, because the two texts are
    // compared as strings.
    char text[96];
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g", double(p.X()), double(p.Y()), double(p.Z()));
    return text;
}

TEST_F(ZoneScripts, ConcurrentZoneTestsOnEightWorkersMatchABruteForceModel)
{
#if defined(KESTRO_TSAN) || defined(KESTRO_ASAN)
    // Fewer steps under a sanitizer, where each one takes much longer.
    const int steps = 1500;
#else
    const int steps = 6000;
#endif
    OnWorkers(8, [&] {
        // A fixed seed repeats the same run of choices, so a step named in a failure can be
        // reached again.
        std::mt19937 rng(91);
        std::uniform_real_distribution<float> p(-20.0f, 20.0f), u(-1.0f, 1.0f), size(1.0f, 12.0f);
        std::uniform_int_distribution<int> action(0, 99);
        const char* names[] = {"cam", "guest", "ride", "bird", "boat", "kite"};
        // An ordered map: walking it gives the zones in id order, the order the callbacks are
        // expected in.
        std::map<uint32_t, ZoneModelEntry> model;
        // The names already tested since the last dispatch; further pushes of them must change
        // nothing.
        std::set<std::string> pushed;
        std::vector<std::string> expected;
        uint64_t calls = 0;
        ASSERT_EQ(Run("z = api.zonetrigger"), "");
        // Gives a random live id, or 0 when there is none. The callers that follow it with an `if`
        // rely on that 0.
        auto pick = [&]() -> uint32_t {
            if (model.empty())
                return 0;
            auto it = model.begin();
            std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng));
            return it->first;
        };
        // The height is kept within 6 units of zero, so points and zones meet more often than in a
        // full cube.
        auto pt = [&] { return ZoneV3(p(rng), p(rng) * 0.3f, p(rng)); };
        // Callbacks log and unregister the zones they were given (their own among them).
        auto setCallbacks = [&](uint32_t id, ZoneModelEntry& zone) {
            // Clears both lists, so new callbacks replace the old ones in the model just as they
            // do in the script.
            for (int k = 0; k < 2; ++k)
                (k ? zone.leaveKills : zone.enterKills) = {};
            // In about 15 of 100 cases the enter callback removes its own zone, the hardest case
            // for the walk. The picks below may name the same zone too.
            if (action(rng) < 15)
                zone.enterKills.push_back(id);
            if (action(rng) < 15)
                if (uint32_t other = pick())
                    zone.enterKills.push_back(other);
            if (action(rng) < 15)
                if (uint32_t other = pick())
                    zone.leaveKills.push_back(other);
            // Writes the ids as a Lua table, such as '{4,9,}'; Lua accepts the trailing comma, and
            // an empty list becomes '{}'.
            auto list = [](const std::vector<uint32_t>& ids) {
                std::string out = "{";
                for (uint32_t k : ids)
                    out += std::to_string(k) + ",";
                return out + "}";
            };
            // The callback logs first and unregisters afterwards, the order the model's dispatch
            // follows.
            const std::string code = "local id = " + std::to_string(id) +
                                     "\nz.OnEnterCallback(id, function(p) log[#log + 1] = 'enter ' .. id .. ' ' .. at(p)"
                                     " for _, k in ipairs(" + list(zone.enterKills) + ") do z.Unregister(k) end end)\n"
                                     "z.OnLeaveCallback(id, function() log[#log + 1] = 'leave ' .. id"
                                     " for _, k in ipairs(" + list(zone.leaveKills) + ") do z.Unregister(k) end end)\n";
            ASSERT_EQ(Run(code.c_str()), "");
        };
        for (int step = 0; step < steps; ++step)
        {
            // One roll picks the action: below 12 adds a zone, then 4 in 100 each unregister and
            // move, 6 replace callbacks, 59 push (from 60 on with a cone), 7 query and 8 dispatch.
            // With fewer than four zones the step adds one whatever the roll, so later branches
            // find the model filled.
            const int a = action(rng);
            const char* name = names[std::uniform_int_distribution<int>(0, 5)(rng)];
            if (a < 12 || model.size() < 4)
            {
                ZoneModelEntry zone;
                zone.name = name;
                zone.centre = pt();
                uint32_t id;
                if (a % 2)
                {
                    zone.radius = size(rng);
                    zone.coneRadius = a % 3 ? size(rng) * 0.5f : 0.0f;
                    id = zones().RegisterSphere(name, zone.centre, zone.radius, zone.coneRadius);
                }
                else
                {
                    zone.box = true;
                    // RegisterBox takes the full size, the model keeps half of it.
                    const fVector3 s = ZoneV3(size(rng), size(rng), size(rng));
                    zone.half = ZoneV3(s.X() * 0.5f, s.Y() * 0.5f, s.Z() * 0.5f);
                    zone.coneRadius = size(rng);
                    zone.transform = ZoneTransformOf({fQuaternion(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng)))), pt()});
                    id = zones().RegisterBox(name, zone.centre, s, zone.transform, zone.coneRadius);
                }
                ASSERT_NE(id, 0u);
                // The zone is placed before it gets callbacks, so its own id can be picked.
                // References into a std::map stay valid while others are added.
                ZoneModelEntry& placed = model[id] = zone;
                setCallbacks(id, placed);
            }
            else if (a < 16)
            {
                const uint32_t id = pick();
                zones().Unregister(id);
                model.erase(id);
            }
            else if (a < 20)
            {
                const uint32_t id = pick();
                const fVector3 c = pt();
                // Moves the centre alone; the model likewise leaves a box's transform where it
                // was.
                zones().MoveZone(id, c);
                if (model.count(id))
                    model[id].centre = c;
            }
            else if (a < 26)
            {
                if (const uint32_t id = pick())
                    setCallbacks(id, model[id]);
            }
            else if (a < 85)
            {
                const fVector3 at = pt();
                const bool cone = a >= 60;
                const fVector3 dir = fVector3(fSafeNormalise4(fVector4(u(rng), u(rng) * 0.3f, u(rng), 0.0f)).m);
                // A quarter of the rolls give an angle of zero, so the ray case is met as well.
                // Others go up to 1.2 radians.
                const float angle = a % 4 == 0 ? 0.0f : std::fabs(u(rng)) * 1.2f;
                // A push of a name without zones does not use up the name. If one is registered
                // before the dispatch, the next push must still be tested, so the name is recorded
                // only when a zone has it.
                bool hasZones = false;
                for (auto& [id, z] : model)
                    hasZones |= z.name == name;
                if (hasZones && pushed.insert(name).second)
                    for (auto& [id, z] : model)
                    {
                        if (z.name != name)
                            continue;
                        const bool now = ZoneModelShape(z, at) &&
                                         (!cone || ZoneTrigger::SphereMeetsCone(z.centre, z.coneRadius, at, dir, angle));
                        // Collected with |= so that a zone that enters and leaves between two
                        // dispatches still counts as changed.
                        z.changed |= now != z.inside;
                        z.inside = now;
                        if (now)
                            z.last = at;
                    }
                // The real push is made even when the model ignored it, which checks that the zone
                // system ignores it as well.
                if (cone)
                    zones().PushPositionCone(name, at, dir, angle);
                else
                    zones().PushPosition(name, at);
            }
            else if (a < 92)
            {
                const uint32_t id = pick();
                // Asked while tests may still run on the workers, the answer must already be that
                // of the last push. An unregistered id answers false.
                ASSERT_EQ(zones().TestActive(id), model.count(id) ? model[id].inside : false) << step;
            }
            else
            {
                // The model's dispatch: leaves in id order, then enters, each callback's
                // unregistrations applied before the walk goes on.
                for (auto it = model.begin(); it != model.end();)
                {
                    // The id is copied first: a callback may erase this entry, and the iterator
                    // with it.
                    const uint32_t id = it->first;
                    if (it->second.changed && !it->second.inside)
                    {
                        expected.push_back("leave " + std::to_string(id));
                        // Walks a copy of the list, since erasing the zone's own entry would
                        // destroy the vector being read.
                        for (uint32_t k : std::vector<uint32_t>(it->second.leaveKills))
                            model.erase(k);
                    }
                    // Looks the next zone up by id, which works whether or not the current entry
                    // still exists.
                    it = model.upper_bound(id);
                }
                for (auto it = model.begin(); it != model.end();)
                {
                    const uint32_t id = it->first;
                    // Zones that left reach this point too, still marked as changed; the leave
                    // pass did not clear them.
                    if (it->second.changed)
                    {
                        if (it->second.inside)
                        {
                            expected.push_back("enter " + std::to_string(id) + " " + ZoneCallText(it->second.last));
                            for (uint32_t k : std::vector<uint32_t>(it->second.enterKills))
                                model.erase(k);
                        }
                        // The zone may have unregistered itself. Without the check, model[id]
                        // would create it again.
                        if (model.count(id))
                            model[id].changed = false;
                    }
                    it = model.upper_bound(id);
                }
                // The dispatch frees all names for the next push.
                pushed.clear();
                ASSERT_EQ(Run("z.DispatchCallbacks()"), "");
                ASSERT_EQ(TakeLog(), expected) << "dispatch at step " << step;
                calls += expected.size();
                expected.clear();
                // Compares the counts as well, to catch a removal that went wrong without showing
                // in the log.
                ASSERT_EQ(zones().ZoneCount(), model.size());
            }
        }
        // Guards against a run in which hardly anything happened: 6000 steps must bring more than
        // 300 callbacks.
        EXPECT_GT(calls, uint64_t(steps / 20));
    });
}
} // namespace

namespace
{
// Thousands of zones per name, so each test is split over several tasks; callbacks given and taken
// away between the pushes and the dispatch and given by other callbacks during it.
struct ManyZoneModel : ZoneModelEntry
{
    uint32_t nameIndex = 0;
    // A zone without callbacks is still tested and its change is still used up; it just logs
    // nothing.
    bool callbacks = false;
    // The ids that get plain logging callbacks when this zone's own callback runs.
    std::vector<uint32_t> grants;
};
} // namespace

TEST_F(ZoneScripts, ConcurrentTestsOfThousandsOfZonesPerNameMatchAModel)
{
#if defined(KESTRO_TSAN) || defined(KESTRO_ASAN)
    const int rounds = 12;
#else
    const int rounds = 40;
#endif
    SetGlobalTransform("ident", ZoneTransformOf(PlacedAt(0, 0, 0)));
    OnWorkers(4, [&] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> p(-30.0f, 30.0f), u(-1.0f, 1.0f), size(2.0f, 25.0f);
        std::uniform_int_distribution<int> percent(0, 99);
        const char* names[] = {"north", "south", "east"};
        std::map<uint32_t, ManyZoneModel> model;
        ASSERT_EQ(Run("z = api.zonetrigger"), "");
        // Needs at least one zone. The fill below comes before the first use, and each removal of
        // twenty is followed by twenty additions.
        auto pickId = [&]() {
            auto it = model.begin();
            std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng));
            return it->first;
        };
        // Replaces whatever callbacks the zone had. In about one case of ten they also grant
        // callbacks to two zones picked at random, possibly to this one.
        auto give = [&](uint32_t id) {
            ManyZoneModel& zone = model[id];
            zone.callbacks = true;
            zone.grants.clear();
            if (percent(rng) < 10)
                zone.grants = {pickId(), pickId()};
            std::string grants;
            for (uint32_t g : zone.grants)
                grants += " note(" + std::to_string(g) + ")";
            const std::string code = "local id = " + std::to_string(id) +
                                     "\nz.OnEnterCallback(id, function(p) log[#log + 1] = 'enter ' .. id .. ' ' .. at(p)" +
                                     grants + " end)\nz.OnLeaveCallback(id, function() log[#log + 1] = 'leave ' .. id" +
                                     grants + " end)\n";
            ASSERT_EQ(Run(code.c_str()), "");
        };
        // Calling the two setters with the id alone takes the callbacks away.
        auto take = [&](uint32_t id) {
            model[id].callbacks = false;
            model[id].grants.clear();
            ASSERT_EQ(Run(("z.OnEnterCallback(" + std::to_string(id) + ") z.OnLeaveCallback(" + std::to_string(id) + ")").c_str()),
                      "");
        };
        auto add = [&](uint32_t name) {
            ManyZoneModel zone;
            zone.nameIndex = name;
            zone.centre = ZoneV3(p(rng), p(rng) * 0.2f, p(rng));
            zone.coneRadius = size(rng) * 0.5f;
            uint32_t id;
            if (percent(rng) < 80)
            {
                zone.radius = size(rng);
                id = zones().RegisterSphere(names[name], zone.centre, zone.radius, zone.coneRadius);
            }
            else
            {
                zone.box = true;
                const fVector3 s = ZoneV3(size(rng), size(rng), size(rng));
                zone.half = ZoneV3(s.X() * 0.5f, s.Y() * 0.5f, s.Z() * 0.5f);
                zone.transform = ZoneTransformOf({fQuaternion(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng)))),
                                                  ZoneV3(p(rng), 0, p(rng))});
                id = zones().RegisterBox(names[name], zone.centre, s, zone.transform, zone.coneRadius);
            }
            // A new zone starts outside, without callbacks, and untested until its name is pushed
            // again.
            model[id] = zone;
        };
        // Two parts per name.
        for (uint32_t i = 0; i < 3 * (2 * ZoneTrigger::kMinChunkZones + 64); ++i)
            add(i % 3);
        // About a third of the zones start with callbacks; the rest get them later or not at all.
        for (auto& [id, zone] : model)
            if (percent(rng) < 30)
                give(id);
        uint64_t calls = 0;
        for (int round = 0; round < rounds; ++round)
        {
            for (uint32_t n = 0; n < 3; ++n)
            {
                // In about a fifth of the cases a name gets no push this round, and its zones must
                // stay silent.
                if (percent(rng) < 20)
                    continue;
                const fVector3 at = ZoneV3(p(rng), 0.0f, p(rng));
                const bool cone = percent(rng) < 30;
                const fVector3 dir = fVector3(fSafeNormalise4(fVector4(u(rng), u(rng) * 0.3f, u(rng), 0.0f)).m);
                const float angle = percent(rng) < 25 ? 0.0f : std::fabs(u(rng)) * 1.2f;
                for (auto& [id, z] : model)
                    if (z.nameIndex == n)
                    {
                        const bool now =
                            ZoneModelShape(z, at) && (!cone || ZoneTrigger::SphereMeetsCone(z.centre, z.coneRadius, at, dir, angle));
                        z.changed |= now != z.inside;
                        z.inside = now;
                        if (now)
                            z.last = at;
                    }
                if (cone)
                    zones().PushPositionCone(names[n], at, dir, angle);
                else
                    zones().PushPosition(names[n], at);
                zones().PushPosition(names[n], ZoneV3(1000, 0, 0));  // ignored until the dispatch
            }
            // Callbacks given and taken while the tests may still run.
            for (int k = 0; k < 40; ++k)
                percent(rng) < 70 ? give(pickId()) : take(pickId());
            // On every fifth round zones leave and arrive while tests may be running. The
            // additions miss this round's pushes, so they must not show up in its dispatch.
            if (round % 5 == 4)
            {
                for (int k = 0; k < 20; ++k)
                {
                    const uint32_t id = pickId();
                    zones().Unregister(id);
                    model.erase(id);
                }
                for (uint32_t k = 0; k < 20; ++k)
                    add(k % 3);
            }
            std::vector<std::string> expected;
            // A granted zone gets plain callbacks, so its own grants are cleared. The list is
            // copied because a zone may grant itself and would then clear the vector under the
            // loop. Ids already unregistered are skipped.
            auto call = [&](uint32_t id, const std::string& line) {
                expected.push_back(line);
                for (uint32_t g : std::vector<uint32_t>(model[id].grants))
                    if (model.count(g))
                    {
                        model[g].callbacks = true;
                        model[g].grants.clear();
                    }
            };
            // A grant made here takes effect at once: a zone further on in this pass, or any
            // entering zone in the next, logs its change with the callbacks it has just been
            // given.
            for (auto& [id, z] : model)
                if (z.changed && !z.inside && z.callbacks)
                    call(id, "leave " + std::to_string(id));
            // The mark is cleared for zones without callbacks too, so callbacks given later do not
            // report an old change.
            for (auto& [id, z] : model)
                if (z.changed)
                {
                    if (z.inside && z.callbacks)
                        call(id, "enter " + std::to_string(id) + " " + ZoneCallText(z.last));
                    z.changed = false;
                }
            ASSERT_EQ(Run("z.DispatchCallbacks()"), "");
            ASSERT_EQ(TakeLog(), expected) << "round " << round;
            calls += expected.size();
        }
        // An average of more than 100 callbacks a round shows that the model was really put to
        // work.
        EXPECT_GT(calls, uint64_t(rounds) * 100);
    });
}

// Six names of several parts each: with no worker the game thread tests every part itself (also
// while a push waits for a slot, which would otherwise wait for ever), and after the scheduler is
// stopped and started again the same zones are tested with the new run's workers.
TEST_F(ZoneScripts, ZoneTestsNeedNoWorkerAndOutliveASchedulerRestart)
{
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    struct Sphere
    {
        uint32_t id;
        uint32_t name;
        fVector3 centre;
        float radius;
    };
    // Lives outside both runs below, so the second one checks the zones registered in the first.
    std::vector<Sphere> spheres;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> p(-20.0f, 20.0f), r(1.0f, 15.0f);
    // Pushes all six names before the first query, so the tests of several names are waiting at
    // once. The dispatch at the end frees the names for the next round.
    auto round = [&](uint32_t seed) {
        fVector3 at[6];
        for (uint32_t n = 0; n < 6; ++n)
        {
            // The position follows from the round and the name: seed 8 and name 2 give x = 1 - 3 =
            // -2 and z = 4 - 5 = -1.
            at[n] = ZoneV3(float(seed % 7) - 3.0f, 0.0f, float(n) * 2.0f - 5.0f);
            zones().PushPosition(names[n], at[n]);
        }
        // Mismatches are counted and checked once, so a failure gives one line a round and not
        // thousands.
        uint32_t wrong = 0;
        for (const Sphere& s : spheres)
        {
            const fVector3& q = at[s.name];
            const float dx = q.X() - s.centre.X(), dy = q.Y() - s.centre.Y(), dz = q.Z() - s.centre.Z();
            // The expected answer is the plain sphere test, strict at the surface as in the zone
            // system.
            wrong += zones().TestActive(s.id) != (dx * dx + dy * dy + dz * dz < s.radius * s.radius);
        }
        EXPECT_EQ(wrong, 0u) << "round " << seed;
        zones().DispatchCallbacks(L);
    };
    // With no workers, the pushes and queries have to finish their tests on the calling thread.
    OnWorkers(0, [&] {
        // Gives each name two chunks' worth of zones and 64 more, so one push splits into several
        // parts.
        for (uint32_t i = 0; i < 6 * (2 * ZoneTrigger::kMinChunkZones + 64); ++i)
        {
            Sphere s{0, i % 6, ZoneV3(p(rng), 0.0f, p(rng)), r(rng)};
            // The id is known only after the registration, so it is filled in before the sphere is
            // stored.
            s.id = zones().RegisterSphere(names[s.name], s.centre, s.radius, 0.0f);
            spheres.push_back(s);
        }
        for (uint32_t k = 0; k < 3; ++k)
            round(k);
    });
    // A new run with four workers and no registrations: the ids and shapes from the first run must
    // still answer rightly.
    OnWorkers(4, [&] {
        for (uint32_t k = 3; k < 9; ++k)
            round(k);
    });
}
