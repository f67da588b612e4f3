/*
 * Checks three parts of the ride services: the Lua call that asks a seat table for a ride's
 * reservation data, the group-on-ride message, and the queue-updated message with its spline. The
 * Lua case runs script in the fixture's state and compares results and stack height. The message
 * cases build their own type registry and manager, post, find the queue through the type's index
 * and read the message from the write buffer before it is swapped away.
 */
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/RideSharedServices.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "script/host/LuaScript.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "tests/script/host/LuaManagerFixture.h"

#include <gtest/gtest.h>

using namespace Game::Rides;
using Game::Guests::GroupOnRideMessage;
using namespace Kestro::Lua;

namespace
{
class RideReservations : public LuaManagerTest
{
protected:
    // Leaves the Lua stack as it was: the getter pushes one value and Pop takes it off again. For
    // a name never set, the pushed value is nil.
    LuaRef Global(const char* name)
    {
        lua_getglobal(L, name);
        LuaRef out;
        LuaRef::Pop(out, L);
        return out;
    }
};
} // namespace

TEST_F(RideReservations, TheSeatTablesMethodGetsItselfAndTheRideAndItsResultIsKept)
{
    ASSERT_EQ(Run(R"(
        seats = {name = "RideSeat"}
        function seats:GetReservationDataForRide(ride)
            self.asked = ride
            return {ride = ride, seats = {11, 12}}
        end
        empty = {}
    )"),
              "");
    // The height is taken before Global runs, so the comparison covers the helper as well as the
    // call under test.
    const int top = lua_gettop(L);
    LuaRef data = GetReservationDataForRide(Global("seats"), 4242);
    EXPECT_EQ(lua_gettop(L), top);
    ASSERT_EQ(data.Type(), LUA_TTABLE);
    // The table and then its field lie on the stack, hence the single pop of 2 below.
    data.Push(L);
    lua_getfield(L, -1, "ride");
    EXPECT_EQ(lua_tointeger(L, -1), 4242);
    lua_pop(L, 2);
    ASSERT_EQ(Run("assert(seats.asked == 4242)"), "");
    // Without the method, or without a table, there is nothing.
    EXPECT_TRUE(GetReservationDataForRide(Global("empty"), 1).IsNil());
    EXPECT_TRUE(GetReservationDataForRide(LuaRef(), 1).IsNil());
    EXPECT_EQ(lua_gettop(L), top);
}

TEST(RideGroupOnRideMessage, AMadeMessageCarriesItsFieldsAndPostsOnItsQueue)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    messaging.Init();
    GroupOnRideMessage* m = GroupOnRideMessage::Create(messaging, 17, 900, GroupOnRideMessage::kBoarded, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->code, fMessageCode("gren"));
    EXPECT_STREQ(m->name, "GroupOnRideMessage");
    messaging.Post(m);
    const MessageTypeInfo* type = messaging.FindType(GroupOnRideMessage::kCode);
    ASSERT_NE(type, nullptr);
    // The registered size has to cover the whole derived message, not only its base.
    EXPECT_GE(type->byteSize, sizeof(GroupOnRideMessage));
    Messaging::Queue& q = messaging.GetQueue(type->typeIndex);
    ASSERT_EQ(q.WriteBuffer().Count(), 1u);
    const auto* posted = static_cast<const GroupOnRideMessage*>(q.WriteBuffer()[0]);
    EXPECT_EQ(posted->groupId, 17u);
    EXPECT_EQ(posted->ride, 900u);
    EXPECT_EQ(posted->kind, GroupOnRideMessage::kBoarded);
    EXPECT_EQ(posted->flag, 1);
    // A refill from another message overwrites every field.
    GroupOnRideMessage other(*type);
    other.groupId = 3;
    other.ride = 4;
    other.kind = GroupOnRideMessage::kTurnedAway;
    other.flag = 0;
    GroupOnRideMessage reused(*type);
    // Values that differ from the source, 99 against 3 and 7 against 0, show that the refill
    // really replaced them.
    reused.groupId = 99;
    reused.flag = 7;
    reused.Reinitialise(other);
    EXPECT_EQ(reused.groupId, 3u);
    EXPECT_EQ(reused.ride, 4u);
    EXPECT_EQ(reused.kind, GroupOnRideMessage::kTurnedAway);
    EXPECT_EQ(reused.flag, 0);
    // The swap turns the written buffer into the read one, which is the side that can be released.
    q.SwapBuffers();
    q.ReleaseReadBuffer();
}

TEST(RideQueueUpdatedMessages, AQueuesSplineArrivesWithItsLengthTable)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    messaging.Init();
    fBezierCurve c;
    // Four evenly spaced control points on one line, z from 0 to 3, give a straight curve of
    // length 3, the value expected below.
    c.P[0] = fVector4(0.0f, 0.0f, 0.0f, 1.0f);
    c.P[1] = fVector4(0.0f, 0.0f, 1.0f, 1.0f);
    c.P[2] = fVector4(0.0f, 0.0f, 2.0f, 1.0f);
    c.P[3] = fVector4(0.0f, 0.0f, 3.0f, 1.0f);
    fSpline queue;
    queue.AddSegment(c);
    ASSERT_TRUE(RideQueueUpdatedMessage::Post(messaging, 5, 6, 1, 1, &queue));
    Messaging::Queue& q = messaging.GetQueue(messaging.FindType(RideQueueUpdatedMessage::kCode)->typeIndex);
    ASSERT_EQ(q.WriteBuffer().Count(), 1u);
    const auto* m = static_cast<const RideQueueUpdatedMessage*>(q.WriteBuffer()[0]);
    EXPECT_EQ(m->station, 5u);
    EXPECT_EQ(m->booth, 6u);
    EXPECT_EQ(m->hasEntranceBooth, 1);
    EXPECT_EQ(m->hasQueue, 1);
    EXPECT_NEAR(m->queue.Length(), 3.0f, 1e-4f);
    EXPECT_FALSE(m->queue.Cumulative().IsEmpty());
    q.SwapBuffers();
    q.ReleaseReadBuffer();
}
