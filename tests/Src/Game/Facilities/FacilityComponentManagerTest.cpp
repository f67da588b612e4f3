// Facility doorways in the crowd: the feature and reachability messages of adding, picking up,
// moving, putting down and removing a facility, and the transforms they carry.
#include "Src/Game/Facilities/FacilityComponentManager.h"

#include "Src/Game/Crowd/GroundTransforms.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "core/entity/EntityTestSupport.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using Game::Crowd::CrowdFeatureMessage;
using Game::Facilities::FacilityComponentManager;
using Game::Facilities::FacilitySpec;
using Game::Guests::GuestDestinationBecameAccessibleMessage;

namespace
{
// One posted message, in the order its queue holds it; feature messages carry both transforms.
struct Posted
{
    // The four-character name that Take() pairs with the message code, so the tests compare
    // readable strings.
    std::string kind;
    // Which entity this is depends on the kind: the doorway for a feature message, the facility
    // itself for "gdba".
    EntityID entity = 0;
    // Read from "gdba" messages only. Feature entries hold false here whatever the facility's
    // state.
    bool accessible = false;
    fTransformQ previous{}, current{};
};

// Runs the facility manager over a real transform manager and messaging manager. Tests change a
// facility, then call Take() to get what was posted and empty the queues, so each Take() covers
// just the calls since the one before.
struct Facilities : ::testing::Test
{
    // kDoor is a transform child of kShop and its entry in doors. kBare has a transform but no
    // entry.
    static constexpr EntityID kShop = 1, kDoor = 2, kBare = 3;

    // Declared before messaging, which is constructed from its registry. Members are built in
    // declaration order and destroyed in reverse.
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    FacilityComponentManager facilities;
    std::map<EntityID, EntityID> doors{{kShop, kDoor}};

    Facilities()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        // The doorway is looked up through this callback, which reads the doors map and answers
        // kNoEntity for a facility that has none, such as kBare.
        facilities.SetServices(&messaging, &transforms, [this](EntityID f) {
            auto it = doors.find(f);
            return it == doors.end() ? kNoEntity : it->second;
        });
        TransformSpec shop;
        shop.position = fVector3(10.0f, 0.0f, 20.0f);
        EXPECT_TRUE(transforms.AddComponentToEntity(kShop, shop, nullptr));
        TransformSpec door;
        door.parent = kShop;
        // Local to the shop: with the shop unrotated at (10, 0, 20), the doorway stands at (10, 0,
        // 23) in the world, the position the tests below expect.
        door.position = fVector3(0.0f, 0.0f, 3.0f);
        EXPECT_TRUE(transforms.AddComponentToEntity(kDoor, door, nullptr));
        EXPECT_TRUE(transforms.AddComponentToEntity(kBare, shop, nullptr));
    }
    // Empties the queues while messaging still exists, since a destructor's body runs before the
    // members are destroyed.
    ~Facilities() override { Take(); }

    void Add(EntityID e, bool pickedUp)
    {
        FacilitySpec spec{uint8_t(pickedUp)};
        Entity::NativeAddBatch batch;
        // The request holds a pointer to the local spec, so spec has to stay in scope until the
        // add call returns.
        batch.PushBack(Entity::AddComponentRequest<const void*>{e, &spec});
        EXPECT_TRUE(facilities.AddComponentsToEntities(batch, nullptr));
    }
    void Remove(EntityID e)
    {
        fLiteArray<EntityID> list;
        list.PushBack(e);
        facilities.RemoveComponentFromEntities(list);
    }
    // The posted messages of every kind, features first then reachability, and empties the queues.
    std::vector<Posted> Take()
    {
        std::vector<Posted> out;
        const std::pair<uint32_t, const char*> features[] = {{CrowdFeatureMessage::kAddedCode, "cdfa"},
                                                             {CrowdFeatureMessage::kMovedCode, "cdfm"},
                                                             {CrowdFeatureMessage::kRemovedCode, "cdfr"}};
        for (const auto& [code, name] : features)
        {
            // Posts are read from the write buffer, without a swap first. Each code has its own
            // queue, so the result is grouped by kind and does not show the order of posts across
            // kinds.
            const Messaging::MessageBatch& b = messaging.GetQueue(messaging.FindType(code)->typeIndex).WriteBuffer();
            for (uint64_t i = 0; i < b.Count(); ++i)
            {
                const auto* m = static_cast<const CrowdFeatureMessage*>(b[i]);
                // The fields are copied out because the batch is released at the end of this
                // method.
                out.push_back({name, m->feature, false, {m->previousOrientation, m->previousPosition},
                               {m->currentOrientation, m->currentPosition}});
            }
        }
        const Messaging::MessageBatch& g =
            messaging.GetQueue(messaging.FindType(GuestDestinationBecameAccessibleMessage::kCode)->typeIndex).WriteBuffer();
        for (uint64_t i = 0; i < g.Count(); ++i)
        {
            const auto* m = static_cast<const GuestDestinationBecameAccessibleMessage*>(g[i]);
            out.push_back({"gdba", m->destination, m->accessible != 0, {}, {}});
        }
        // Every queue is emptied, not only the four read above: the swap turns the written batch
        // into the read one, which is then released. Without this the next Take() would return the
        // same messages again.
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
        return out;
    }
};

// Compares with a tolerance because rotated positions carry float rounding.
void ExpectAt(const fVector3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.X(), x, 1e-5f);
    EXPECT_NEAR(p.Y(), y, 1e-5f);
    EXPECT_NEAR(p.Z(), z, 1e-5f);
}
} // namespace

TEST_F(Facilities, AFacilityPlacedDownAnnouncesItsDoorwayAtOnceAndOnePickedUpWhenPutDown)
{
    Add(kShop, false);
    auto posted = Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, "cdfa");
    EXPECT_EQ(posted[0].entity, kDoor);
    ExpectAt(posted[0].current.position, 10.0f, 0.0f, 23.0f);
    EXPECT_EQ(posted[1].kind, "gdba");
    EXPECT_EQ(posted[1].entity, kShop);
    EXPECT_TRUE(posted[1].accessible);

    Remove(kShop);
    Add(kShop, true);
    // Drops the messages of the removal and of the add before it, so the checks below see
    // SetPickedUp alone.
    Take();
    facilities.SetPickedUp(kShop, true);
    EXPECT_TRUE(Take().empty()) << "an unchanged flag posts nothing";
    facilities.SetPickedUp(kShop, false);
    posted = Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, "cdfa");
    EXPECT_TRUE(posted[1].accessible);
    facilities.SetPickedUp(kShop, false);
    EXPECT_TRUE(Take().empty());
}

// Pick up, move while held (the placement tools move the entity), put down: "cdfr", then "cdfa"
// whose previous transform is the one before the pick-up and whose current one is the new place.
TEST_F(Facilities, PickUpMoveAndPutDownAnnounceTheOldAndNewDoorway)
{
    Add(kShop, false);
    Take();
    facilities.SetPickedUp(kShop, true);
    auto posted = Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, "cdfr");
    ExpectAt(posted[0].previous.position, 10.0f, 0.0f, 23.0f);
    ExpectAt(posted[0].current.position, 10.0f, 0.0f, 23.0f);
    EXPECT_FALSE(posted[1].accessible);

    // Moves the transform directly, not through MoveFacility. No Take() follows, so the size check
    // below also proves that this move posted no facility message of its own.
    transforms.SetLocalPosition(kShop, fVector3(-5.0f, 1.0f, 0.0f));
    facilities.SetPickedUp(kShop, false);
    posted = Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, "cdfa");
    ExpectAt(posted[0].previous.position, 10.0f, 0.0f, 23.0f);
    // The new shop position (-5, 1, 0) plus the door's local (0, 0, 3).
    ExpectAt(posted[0].current.position, -5.0f, 1.0f, 3.0f);
    EXPECT_TRUE(posted[1].accessible);
}

// The doorway moves with the facility's orientation: a quarter turn about Y takes the local
// (0, 0, 3) to (3, 0, 0). The previous transform is the last add's or move's, not a removal's.
TEST_F(Facilities, AMoveAnnouncesTheDoorwayUnderTheNewFacilityTransform)
{
    Add(kShop, false);
    Take();
    const fQuaternion quarter = Game::Crowd::YawFacing(1.0f, 0.0f);
    // With the facility at the origin, the doorway's new position comes from the rotation alone.
    facilities.MoveFacility(kShop, {quarter, fVector3(0.0f, 0.0f, 0.0f)});
    auto posted = Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, "cdfm");
    ExpectAt(posted[0].previous.position, 10.0f, 0.0f, 23.0f);
    ExpectAt(posted[0].current.position, 3.0f, 0.0f, 0.0f);
    EXPECT_TRUE(posted[1].accessible);

    // Turning back to identity gives (1, 0, 1) + (0, 0, 3) = (1, 0, 4), and the previous position
    // must now be the first move's result.
    facilities.MoveFacility(kShop, {fQuaternion::Identity(), fVector3(1.0f, 0.0f, 1.0f)});
    posted = Take();
    ASSERT_EQ(posted.size(), 2u);
    ExpectAt(posted[0].previous.position, 3.0f, 0.0f, 0.0f);
    ExpectAt(posted[0].current.position, 1.0f, 0.0f, 4.0f);
}

TEST_F(Facilities, RemovingAHeldFacilityAnnouncesTheRemovalOnceMoreWithTheLastTransform)
{
    Add(kShop, false);
    facilities.SetPickedUp(kShop, true);
    // Discards the pick-up's own "cdfr", so the one found below can only come from Remove.
    Take();
    Remove(kShop);
    const auto posted = Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, "cdfr");
    ExpectAt(posted[0].current.position, 10.0f, 0.0f, 23.0f);
    EXPECT_FALSE(posted[1].accessible);
    EXPECT_EQ(facilities.RowOf(kShop), nullptr);
}

// A facility whose prefab lacks the doorway child is kept but announces nothing, whatever is done.
TEST_F(Facilities, AFacilityWithoutADoorwayAnnouncesNothing)
{
    // kBare has the same transform values as the shop, so the missing doorway is what sets it
    // apart. The single Take() at the end covers all five calls.
    Add(kBare, false);
    facilities.SetPickedUp(kBare, true);
    facilities.SetPickedUp(kBare, false);
    facilities.MoveFacility(kBare, {fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)});
    Remove(kBare);
    EXPECT_TRUE(Take().empty());
}
