// Flat ride motion sampling: a part turned on a circle gives its speed and its centripetal
// acceleration in its own frame; new rows start at rest; rows follow their transform's slot.
#include "Src/Game/Rides/RideMotionAnalysisComponentManager.h"

#include "core/entity/EntityTestSupport.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Game::Rides;

struct MotionWorld
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    RideMotionAnalysisComponentManager analysis;

    MotionWorld()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        analysis.SetTransforms(&transforms);
    }
    void Place(EntityID e, float x, float z)
    {
        TransformSpec spec;
        spec.position = fVector3(x, 0.0f, z);
        ASSERT_TRUE(transforms.AddComponentToEntity(e, spec, nullptr));
    }
    // On a circle of radius r about the origin at angle a, facing along its motion.
    void OnCircle(EntityID e, float r, float a)
    {
        fTransformQ t;
        t.position = fVector3(r * std::cos(a), 0.0f, r * std::sin(a), 0.0f);
        const float half = -0.5f * a;  // about +y, turning the part's x axis with the radius
        t.orientation = fQuaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
        transforms.SetLocalTransform(e, t);
    }
    RideMotionRecord Record(EntityID e)
    {
        RideMotionRecord m;
        EXPECT_TRUE(analysis.GetRecord(e, m));
        return m;
    }
};

float Length(const fVector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(RideMotionAnalysis, ACircleGivesSpeedAndCentripetalAcceleration)
{
    MotionWorld w;
    const float r = 3.0f, omega = 1.0f, dt = RideMotionAnalysisComponentManager::kSampleInterval;
    w.Place(7, r, 0.0f);
    w.OnCircle(7, r, 0.0f);
    ASSERT_TRUE(w.analysis.AddRow(7));
    RideMotionRecord m = w.Record(7);
    EXPECT_EQ(Length(m.velocity), 0.0f) << "a new row is at rest until its next sample";
    EXPECT_EQ(Length(m.localAcceleration), 0.0f);
    fVector3 firstLocal;
    for (int i = 1; i <= 200; ++i)
    {
        w.OnCircle(7, r, omega * dt * float(i));
        w.analysis.Sample(dt);
        if (i == 150)
            firstLocal = w.Record(7).localAcceleration;
    }
    m = w.Record(7);
    EXPECT_NEAR(Length(m.velocity), omega * r, 0.01f * omega * r);
    EXPECT_NEAR(Length(m.localAcceleration), omega * omega * r, 0.01f * omega * omega * r);
    // In the part's own frame the acceleration keeps its direction while the part turns.
    for (int lane = 0; lane < 3; ++lane)
        EXPECT_NEAR(m.localAcceleration[lane], firstLocal[lane], 0.01f * omega * omega * r) << lane;
}

TEST(RideMotionAnalysis, RowsFollowTheirTransformWhenSlotsMove)
{
    MotionWorld w;
    w.Place(5, 0.0f, 0.0f);
    w.Place(6, 1.0f, 0.0f);
    ASSERT_TRUE(w.analysis.AddRow(6));
    fLiteArray<EntityID> gone;
    gone.PushBack(5);
    w.transforms.RemoveComponentFromEntities(gone);
    TransformSpec spec;
    spec.position = fVector3(2.0f, 0.0f, 0.0f);
    fTransformQ t;
    t.orientation = fQuaternion::Identity();
    t.position = fVector3(1.5f, 0.0f, 0.0f, 0.0f);
    w.transforms.SetLocalTransform(6, t);
    w.analysis.Sample(0.05f);
    EXPECT_NEAR(w.Record(6).velocity[0], 10.0f, 1e-3f);
    // Removing the row stops its sampling; others are not touched.
    fLiteArray<EntityID> rows;
    rows.PushBack(6);
    w.analysis.RemoveComponentFromEntities(rows);
    EXPECT_EQ(w.analysis.RowCount(), 0u);
    RideMotionRecord none;
    EXPECT_FALSE(w.analysis.GetRecord(6, none));
}
} // namespace
