// The track script types as tables of calls: the join point's values, copies, orientation rows,
// comparisons and text, and what its boxes compare and free.
#include "Src/Game/Script/JoinPointScriptType.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/binding/LuaBinding.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Game::TrackLib::JoinPointData;
namespace TS = Game::LuaScript::API::TrackScript;

class TrackScriptTypes : public ParkScriptWorld
{
protected:
    void PublishJoinPoint(const JoinPointData& point, const char* name)
    {
        TS::PushJoinPoint(L, point);
        Kestro::Lua::lua_setglobal(L, name);
    }
    const void* GlobalBlock(const char* name)
    {
        Kestro::Lua::lua_getglobal(L, name);
        const void* p = ::LuaScript::ToObjectPointer(L, -1);
        Kestro::Lua::lua_pop(L, 1);
        return p;
    }
};

const char kTrackCaseHelpers[] =
    "V = Vector3 or require('Vector3')\n"
    "vector3 = function(x, y, z) return V:new(x, y, z) end\n"
    "function near(a, b, e) return math.abs(a - b) < (e or 1e-5) end\n"
    "function nearv(a, x, y, z, e) return near(V.X(a), x, e) and near(V.Y(a), y, e) and near(V.Z(a), z, e) end\n";

JoinPointData MakeJoinPoint(float x, float y, float z, float heading, float slope, float bank, float twist)
{
    return JoinPointData{{x, y, z}, heading, slope, bank, twist};
}
} // namespace

TEST_F(TrackScriptTypes, JoinPointsAreValuesWithCopiesOrientationAndText)
{
    ASSERT_EQ(Run(kTrackCaseHelpers), "");
    PublishJoinPoint(MakeJoinPoint(1, 2, 3, 0, 0, 0, 0), "p");
    PublishJoinPoint(MakeJoinPoint(1, 2, 3, 0, 0, 0, 0), "same");
    PublishJoinPoint(MakeJoinPoint(-4, 5, 6, 0.7f, 0.2f, -0.4f, 0.05f), "q");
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
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"p.GetPos(5)", "JoinPointData::GetPos - called without its object"},
        {"p.Reversed({})", "JoinPointData::Reversed - called without its object"},
    };
    RunCases(truths, errors);
}

TEST_F(TrackScriptTypes, JoinPointOrientationIgnoresTheTwistAndMatchesTheTrackMaths)
{
    ASSERT_EQ(Run(kTrackCaseHelpers), "");
    const JoinPointData a = MakeJoinPoint(3, -1, 2, 0.9f, -0.3f, 0.25f, 0.0f);
    PublishJoinPoint(a, "a");
    ASSERT_EQ(Run("b = a:WithTwist(0.7)\n"
                  "ta, tb = a:GetTransform(), b:GetTransform()\n"
                  "ra, rb = a:GetRotation(), b:GetRotation()\n"
                  "qa, qb = a:GetTransformQ(), b:GetTransformQ()"),
              "");
    const auto* ta = static_cast<const fTransform*>(GlobalBlock("ta"));
    const auto* tb = static_cast<const fTransform*>(GlobalBlock("tb"));
    const auto* ra = static_cast<const fRotation*>(GlobalBlock("ra"));
    const auto* rb = static_cast<const fRotation*>(GlobalBlock("rb"));
    const auto* qa = static_cast<const fTransformQ*>(GlobalBlock("qa"));
    const auto* qb = static_cast<const fTransformQ*>(GlobalBlock("qb"));
    ASSERT_TRUE(ta && tb && ra && rb && qa && qb);
    const fTransform expected = JoinPointData::GetTransform(a);
    const fQuaternion q = JoinPointData::GetQuaternion(a);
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
    EXPECT_EQ(qa->orientation.X(), q.X());
    EXPECT_EQ(qa->orientation.W(), q.W());
    EXPECT_EQ(qb->orientation.Y(), q.Y());
    EXPECT_EQ(qb->orientation.Z(), q.Z());
    // The forward row is the closed form of heading and slope.
    EXPECT_NEAR(ta->F[0], std::sin(0.9f) * std::cos(-0.3f), 1e-5f);
    EXPECT_NEAR(ta->F[1], -std::sin(-0.3f), 1e-5f);
    EXPECT_NEAR(ta->F[2], std::cos(0.9f) * std::cos(-0.3f), 1e-5f);
    Run("a, b, ta, tb, ra, rb, qa, qb = nil");
    Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
}
