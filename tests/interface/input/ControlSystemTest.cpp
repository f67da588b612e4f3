// The control system: the table refuses a name of another kind, contexts find only controls of
// their kind, the stack follows Register and Unregister, the last reference unregisters, and a
// context outliving its system stays valid and finds nothing.
#include "interface/input/ControlSystem.h"

#include <gtest/gtest.h>

TEST(ControlSystem, ContextsHandOutTheTablesControlsAndFollowTheStack)
{
    ControlSystem system;
    LogicalControlState* confirm = system.AddControl("Confirm", LogicalControlKind::Button);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(system.AddControl("Confirm", LogicalControlKind::Button), confirm);
    EXPECT_EQ(system.AddControl("Confirm", LogicalControlKind::Axis), nullptr);
    system.AddControl("Zoom", LogicalControlKind::Axis)->SetValue(0.5f);

    fRefHandle<ControlContext> a = system.Contexts().CreateGlobalControlContext(fStringA("A"), 7);
    fRefHandle<ControlContext> b = system.Contexts().CreatePlayerControlContext(fStringA("B"), {}, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Id(), 1u);
    EXPECT_EQ(b->Id(), 2u);
    EXPECT_EQ(a->GetButton(fStringA("Confirm")), confirm);
    EXPECT_EQ(a->GetAxis(fStringA("Confirm")), nullptr);
    EXPECT_EQ(a->GetAxis(fStringA("Zoom"))->GetValue(), 0.5f);
    EXPECT_EQ(a->GetPosition(fStringA("Zoom")), nullptr);

    EXPECT_EQ(a->Register(), 0u);
    EXPECT_EQ(b->Register(), 0u);
    EXPECT_EQ(a->Register(), 1u);
    ASSERT_EQ(system.Stack().Count(), 2u);
    EXPECT_EQ(system.Stack()[1], b.Get());
    a->Unregister();
    a->Unregister();
    ASSERT_EQ(system.Stack().Count(), 1u);
    EXPECT_EQ(system.Stack()[0], b.Get());
    // The stack holds a reference of its own: b stays registered when its last other holder lets
    // go, until it is unregistered or the system ends (the leak checker sees the latter).
    ControlContext* held = b.Get();
    b = fRefHandle<ControlContext>();
    ASSERT_EQ(system.Stack().Count(), 1u);
    EXPECT_EQ(system.Stack()[0], held);
    EXPECT_TRUE(held->IsRegistered());
}

TEST(ControlSystem, AContextOutlivingItsSystemFindsNothing)
{
    fRefHandle<ControlContext> kept;
    {
        ControlSystem system;
        system.AddControl("Confirm", LogicalControlKind::Button);
        kept = system.Contexts().CreateGlobalControlContext(fStringA("Menu"), 0);
        ASSERT_EQ(kept->Register(), 0u);
    }
    EXPECT_FALSE(kept->IsRegistered());
    EXPECT_EQ(kept->GetButton(fStringA("Confirm")), nullptr);
    EXPECT_EQ(kept->Register(), 0u);
    kept->Unregister();
}
