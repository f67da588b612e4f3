// api.transform over a world's Transform manager: local and world transforms, re-parenting with
// and without keeping the world transform, the error texts, the finite check and the debug walk.
#include "SceneScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The half angle is 45 degrees, whose sine and cosine are both sqrt(0.5), about 0.7071. With w as
// the last argument this gives (0, h, 0, h), already unit length since 0.5 + 0.5 = 1.
fQuaternion TransformQuarterTurnAboutY()
{
    const float h = std::sqrt(0.5f);
    return fQuaternion(0.0f, h, 0.0f, h);
}

TEST_F(SceneScripts, LocalTransformsReadAndWriteThroughTheManager)
{
    // Entity 7 is the only one added, so id 8 serves below as the id without a transform.
    ASSERT_TRUE(AddEntity(7, PlacedAt(1, 2, 3)));
    SetGlobalTransformQ("moved", PlacedAt(4, 5, 6, TransformQuarterTurnAboutY()));
    // Run returns the script's error text, so a failing Lua assert shows up here as a non-empty
    // string. The statements build on each other: SetPosition(7) moves the entity to the origin,
    // and the later wrongly typed arguments are checked against that origin. The getters must give
    // one explicit nil for id 8, which select('#') tells apart from returning no value.
    ASSERT_EQ(Run("local t = api.transform\n"
                  "local V = require('Vector3')\n"
                  "assert(t.HasTransform(7) and not t.HasTransform(8) and not t.HasTransform() and not t.HasTransform(0))\n"
                  "assert(t.GetPosition(7) == V:new(1, 2, 3))\n"
                  "assert(t.GetPosition(7.0) == V:new(1, 2, 3), 'an integral float is an id')\n"
                  "t.SetTransform(7, moved)\n"
                  "assert(t.GetTransform(7) == moved and t.GetPosition(7) == V:new(4, 5, 6))\n"
                  "local function same(a, b) return a:X() == b:X() and a:Y() == b:Y() and a:Z() == b:Z() and a:W() == b:W() end\n"
                  "assert(same(t.GetOrientation(7), moved:GetOrientation()))\n"
                  "t.SetOrientation(7, require('Quaternion').Identity)\n"
                  "assert(same(t.GetOrientation(7), require('Quaternion').Identity))\n"
                  "t.SetPosition(7, V:new(9, 9, 9)) assert(t.GetPosition(7) == V:new(9, 9, 9))\n"
                  "t.SetPosition(7) assert(t.GetPosition(7) == V:new(0, 0, 0), 'no position is the origin')\n"
                  "t.SetPosition(7, 'east') assert(t.GetPosition(7) == V:new(0, 0, 0))\n"
                  "for _, get in ipairs({'GetTransform', 'GetPosition', 'GetOrientation', 'CalculateWorldTransform'}) do\n"
                  "  assert(select('#', t[get](8)) == 1 and t[get](8) == nil, get .. ': nil without a transform')\n"
                  "end\n"
                  "t.SetTransform(7, 'not a transform') t.SetOrientation(7, 5)\n"
                  "assert(t.GetPosition(7) == V:new(0, 0, 0))\n"
                  "t.SetPosition(8, V:new(1, 1, 1)) assert(not t.HasTransform(8))\n"),
              "");
}

// An id that is absent, nil, zero, a non-numeric string or a fraction such as 1.5 counts as id 0
// and raises. The three local getters share one text, GetTransformImpl, while the setters report
// their own names.
TEST_F(SceneScripts, MissingIdsRaiseTheirMethodsTexts)
{
    ASSERT_TRUE(AddEntity(7, PlacedAt(0, 0, 0)));
    // SetParent has two rows because it checks two ids: SetParent(7) has a valid child, so the
    // error must come from the missing parent.
    const struct
    {
        const char* call;
        const char* text;
    } cases[] = {
        {"api.transform.SetTransform(0, tq)", "SetTransform: Null nEntityID (0) specified"},
        {"api.transform.SetPosition()", "SetPosition: Null nEntityID (0) specified"},
        {"api.transform.SetOrientation('x')", "SetOrientation: Null nEntityID (0) specified"},
        {"api.transform.GetTransform(0)", "GetTransformImpl: Null nEntityID (0) specified"},
        {"api.transform.GetPosition(1.5)", "GetTransformImpl: Null nEntityID (0) specified"},
        {"api.transform.GetOrientation()", "GetTransformImpl: Null nEntityID (0) specified"},
        {"api.transform.CalculateWorldTransform(nil)", "CalculateWorldTransformImpl: Null nEntityID (0) specified"},
        {"api.transform.GetParent(0)", "GetParent: Null nEntityID (0) specified"},
        {"api.transform.SetParent(0, 7)", "SetParent: Null nChildEntityID (0) specified"},
        {"api.transform.SetParent(7)", "SetParent: Null nParentEntityID (0) specified"},
        {"api.transform.SetParentToRoot(0, true)", "SetParentToRoot: Null nEntityID (0) specified"},
    };
    // Set before the loop because the first row's script reads tq, leaving the zero id as that
    // call's only mistake.
    SetGlobalTransformQ("tq", PlacedAt(0, 0, 0));
    for (const auto& c : cases)
    {
        const std::string error = Run(c.call);
        // A substring search lets the message carry extra text around the expected part. A call
        // that raises nothing gives an empty string and fails here too.
        EXPECT_NE(error.find(c.text), std::string::npos) << c.call << ": " << error;
    }
    // The debug report is the exception to the id rule: no id, or id 0, is accepted without an
    // error.
    EXPECT_EQ(Run("api.transform.DebugReportHierarchy() api.transform.DebugReportHierarchy(0)"), "");
}

TEST_F(SceneScripts, ATransformWithANonFiniteComponentIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(AddEntity(7, PlacedAt(1, 1, 1)));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Each row spoils a single lane, in the position's x, y or z or the quaternion's x or w, so a
    // check that skips one of these lanes fails on its own row.
    const fTransformQ bad[] = {
        PlacedAt(inf, 0, 0),
        PlacedAt(0, -inf, 0),
        PlacedAt(0, 0, nan),
        {fQuaternion(nan, 0.0f, 0.0f, 1.0f), fVector3(0.0f, 0.0f, 0.0f, 0.0f)},
        {fQuaternion(0.0f, 0.0f, 0.0f, inf), fVector3(0.0f, 0.0f, 0.0f, 0.0f)},
    };
    for (const fTransformQ& t : bad)
    {
        SetGlobalTransformQ("bad", t);
        EXPECT_NE(Run("api.transform.SetTransform(7, bad)").find("SetTransform: transformQ was not finite"),
                  std::string::npos);
        // Read straight from the manager, not through the script. Every bad row has a position x
        // of 0 or infinity, so a remaining 1 shows that the position was not written before the
        // refusal.
        EXPECT_EQ(world->transforms.GetLocalTransform(7)->position.X(), 1.0f);
    }
    // The position's fourth lane takes no part; the largest finite values pass.
    const float big = std::numeric_limits<float>::max();
    // Squaring the largest float overflows to infinity, so a finite check based on the vector's
    // length would wrongly refuse this value. The components have to be tested one by one.
    SetGlobalTransformQ("good", {fQuaternion::Identity(), fVector3(big, -big, 0.0f, nan)});
    EXPECT_EQ(Run("api.transform.SetTransform(7, good)"), "");
    EXPECT_EQ(world->transforms.GetLocalTransform(7)->position.X(), big);
}

TEST_F(SceneScripts, ReparentingKeepsTheWorldTransformWhenAskedAndRefusesCycles)
{
    // The parent is both moved and turned, so keeping a child's world transform has to undo the
    // rotation as well as the offset. Entity 2 at (0, 5, 0) ends up with a local position ten
    // units from its old one.
    ASSERT_TRUE(AddEntity(1, PlacedAt(10, 0, 0, TransformQuarterTurnAboutY())));
    ASSERT_TRUE(AddEntity(2, PlacedAt(0, 5, 0)));
    ASSERT_TRUE(AddEntity(3, PlacedAt(1, 2, 3)));
    // Order matters: entity 1 can be refused as a child of 2 only once 2 is under 1. Computed
    // positions are compared within 1e-4, untouched ones exactly. The dot product is taken as an
    // absolute value because q and -q are the same rotation.
    ASSERT_EQ(Run("local t = api.transform\n"
                  "local V = require('Vector3')\n"
                  "local function far(a, b) return V.Length(a - b) end\n"
                  "assert(select('#', t.GetParent(2)) == 0, 'under the root: no value at all')\n"
                  "assert(select('#', t.GetParent(99)) == 0)\n"
                  "local before = t.CalculateWorldTransform(2)\n"
                  "t.SetParent(2, 1, true)\n"
                  "assert(t.GetParent(2) == 1)\n"
                  "local after = t.CalculateWorldTransform(2)\n"
                  "assert(far(after:GetPosition(), before:GetPosition()) < 1e-4, 'world position kept')\n"
                  "assert(math.abs(after:GetOrientation():Dot(before:GetOrientation())) > 0.99999)\n"
                  "assert(far(t.GetPosition(2), before:GetPosition()) > 1, 'the local one changed')\n"
                  "t.SetParent(1, 2, true)\n"
                  "assert(select('#', t.GetParent(1)) == 0, 'a parent below the child is refused')\n"
                  "t.SetParent(2, 2) assert(t.GetParent(2) == 1)\n"
                  "t.SetParent(2, 99) assert(t.GetParent(2) == 1, 'a parent without a transform changes nothing')\n"
                  "t.SetParent(3, 2, 'yes')\n"
                  "local local3 = t.GetPosition(3)\n"
                  "assert(local3 == require('Vector3'):new(1, 2, 3), 'only true keeps the world transform')\n"
                  "local world3 = t.CalculateWorldTransform(3)\n"
                  "t.SetParentToRoot(3, true)\n"
                  "assert(select('#', t.GetParent(3)) == 0)\n"
                  "assert(far(t.GetPosition(3), world3:GetPosition()) < 1e-4)\n"
                  "local local2 = t.GetPosition(2)\n"
                  "t.SetParentToRoot(2)\n"
                  "assert(t.GetPosition(2) == local2, 'without keep world the local transform stays')\n"),
              "");
}

// Each line is an id indented by one space per level below the starting point.
TEST_F(SceneScripts, TheDebugWalkListsEachSubtreeDepthFirst)
{
    for (EntityID e : {1, 2, 3, 4, 5})
        ASSERT_TRUE(AddEntity(e, PlacedAt(0, 0, 0)));
    // Builds 1 over 2 and 4, with 3 under 2, and leaves 5 without a parent. Listing 3 before 4 is
    // what distinguishes depth first from level by level.
    ASSERT_TRUE(world->transforms.SetParent(2, 1, false));
    ASSERT_TRUE(world->transforms.SetParent(3, 2, false));
    ASSERT_TRUE(world->transforms.SetParent(4, 1, false));
    std::vector<std::string> lines;
    // Id 0 walks everything under the root, and the root itself gets no line.
    set->transform.ReportHierarchy(0, [&](const char* line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"1", " 2", "  3", " 4", "5"}));
    lines.clear();
    // Indentation counts from the requested entity, so 2 has no leading space here although it
    // sits below 1.
    set->transform.ReportHierarchy(2, [&](const char* line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"2", " 3"}));
    lines.clear();
    // An id without a transform produces no lines at all, not even its own.
    set->transform.ReportHierarchy(99, [&](const char* line) { lines.push_back(line); });
    EXPECT_TRUE(lines.empty());
}

TEST_F(SceneScripts, WithoutAWorldTransformMethodsWriteAndReturnNothing)
{
    ASSERT_TRUE(AddEntity(7, PlacedAt(1, 2, 3)));
    // Only the script set loses its context; the fixture's world stays alive, so its manager can
    // still be inspected at the end.
    set->SetContext(nullptr);
    SetGlobalTransformQ("tq", PlacedAt(5, 5, 5));
    // Without a world the getters return no value at all, unlike the explicit nil for an entity
    // lacking a transform, and HasTransform still answers false. The writing calls must finish
    // without raising.
    EXPECT_EQ(Run("local t = api.transform\n"
                  "assert(t.HasTransform(7) == false)\n"
                  "assert(select('#', t.GetPosition(7)) == 0 and select('#', t.GetTransform(7)) == 0)\n"
                  "assert(select('#', t.CalculateWorldTransform(7)) == 0 and select('#', t.GetOrientation(7)) == 0)\n"
                  "assert(select('#', t.GetParent(7)) == 0)\n"
                  "t.SetTransform(7, tq) t.SetPosition(7) t.SetParent(7, 8) t.SetParentToRoot(7) t.DebugReportHierarchy()\n"),
              "");
    // SetTransform would have left x at 5 and SetPosition without a position at 0, so 1 shows that
    // neither reached the manager.
    EXPECT_EQ(world->transforms.GetLocalTransform(7)->position.X(), 1.0f);
}
} // namespace
