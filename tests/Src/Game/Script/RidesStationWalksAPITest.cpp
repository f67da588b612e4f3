// apis.rides' station walks: the route type constants, SetRouteType answering the manager's result
// (a park whose stations answer no routes keeps every guest without one) and SetWalkSpeed making
// the guest's route record.
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
// Adds nothing to the park fixture, but gives this suite a fixture class of its own.
class RidesStationWalksScript : public ParkScriptWorld
{
};
} // namespace

TEST_F(RidesStationWalksScript, RouteTypesAndWalkSpeedsReachTheGuestOnNavSplineManager)
{
    WithPark([&](GameWorld& world) {
        // Looked up by name and then cast, so null means either that there is no such manager or
        // that it has another type.
        auto* walkers = dynamic_cast<Game::Rides::GuestOnNavSplineComponentManager*>(
            world.FindComponentManager("GuestOnNavSpline"));
        ASSERT_NE(walkers, nullptr);
        Game::Rides::GuestOnNavSplineSpec spec;
        spec.place = 4242;
        spec.walkSpeed = 1.0f;
        fLiteArray<Entity::AddComponentRequest<const void*>> batch;
        // The request holds only a pointer to `spec`, which must therefore live until the
        // components have been added.
        batch.PushBack({EntityID(777), &spec});
        ASSERT_TRUE(walkers->AddComponentsToEntities(batch, nullptr));
        // Guest 777 has the component: a real route is refused, but going back to NoRoute
        // succeeds. Guests 778 and 779 have none, so setting a route answers false and setting a
        // speed does nothing, without an error.
        EXPECT_EQ(Run("local R = apis.rides\n"
                      "assert(R.RouteType_NoRoute == 0 and R.RouteType_EntranceToTarget == 1)\n"
                      "assert(R.RouteType_TargetToExit == 2)\n"
                      "assert(R:SetRouteType(777, R.RouteType_EntranceToTarget) == false)\n"
                      "assert(R:SetRouteType(777, R.RouteType_NoRoute) == true)\n"
                      "assert(R:SetRouteType(778, R.RouteType_TargetToExit) == false)\n"
                      "R:SetWalkSpeed(777, 2.5)\n"
                      "R:SetWalkSpeed(779, 0.5)"),
                  "");
        Game::Rides::GuestOnNavSplineComponentManager::Walker w;
        ASSERT_TRUE(walkers->Inspect(777, w));
        EXPECT_EQ(w.routeType, Game::Rides::RouteType_NoRoute);
        // The 2.5 from the script has replaced the 1.0 of the spec.
        EXPECT_FLOAT_EQ(w.walkSpeed, 2.5f);
        // Setting a speed alone doesn't start a walk, so the guest stays inactive without a route.
        EXPECT_FALSE(w.active);
    });
}
