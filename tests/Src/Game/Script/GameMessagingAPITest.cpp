// api.messaging of the game: each game message type reaches script receivers as its table, the
// submittable ones are built from script arguments, and a kept path commit message is refilled.
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Paths/PathCommitMessages.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "Src/Game/Script/PathsAPI.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "script/host/binding/LuaBinding.h"
#include "scripting/game/GameScriptMessages.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"
#include "tests/Src/Game/Paths/PathTestPart.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The cases go through this fixture in both directions: native code posts and Lua receivers check
// the tables, or Lua submits and NativeReceiver copies check the fields. Run returns the script's
// error text, so an empty string means that every assert in the chunk held.
class GameMessagingScript : public ParkScriptWorld
{
protected:
    // The messaging object binds types by their index: the program numbers them at start-up.
    void SetUp() override
    {
        ParkScriptWorld::SetUp();
        // NativeReceiver also finds its queue by type index, so the numbering has to be done
        // before any test body registers a receiver.
        MessageTypeRegistry::Global().NumberTypes();
    }

    // A copy of every message of the type that reaches the main thread, in delivery order, and
    // its block's address: blocks go back to their pool (or the kept list) after the delivery.
    template <class T, uint32_t Code = T::kCode>
    class NativeReceiver
    {
    public:
        // Code must belong to a registered type, because the lookup result is used at once. The
        // callback captures this, so the object has to stay at its address until the destructor
        // has unregistered it.
        explicit NativeReceiver(Messaging::Manager& m) : m_manager(m)
        {
            m_type = m.FindType(Code)->typeIndex;
            m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
                for (uint64_t i = 0; i < batch.Count(); ++i)
                {
                    // The cast holds because the receiver sits on the queue of one type code. T
                    // alone would not be enough to tell messages apart: CrowdFeatureMessage serves
                    // several codes, which is why Code is a separate template parameter.
                    seen.push_back(*static_cast<const T*>(batch[i]));
                    blocks.push_back(batch[i]);
                }
            });
            m.GetQueue(m_type).AddReceiver(&m_receiver, Messaging::ReceiverKind::Main);
        }
        // The receiver leaves the queue before its reference is released, so the queue never holds
        // a released receiver. The manager must outlive this object; the tests ensure that by
        // declaring receivers as locals inside the WithPark body.
        ~NativeReceiver()
        {
            m_manager.GetQueue(m_type).RemoveReceiver(&m_receiver);
            m_receiver->Release();
        }
        std::vector<T> seen;
        // Runs parallel to seen: blocks[i] is the address seen[i] was copied from. Use these
        // pointers only for comparing identity, since the block may already carry another message
        // after the delivery.
        std::vector<const Messaging::Message*> blocks;

    private:
        Messaging::Manager& m_manager;
        uint32_t m_type = 0;
        Messaging::MessageReceiver* m_receiver = nullptr;
    };

    // A change list of path system 41 holding rectangle parts centred at x = 2 and x = 6.
    Game::PathsLib::PathChangeListRef TwoPartList(GameWorld& world)
    {
        Game::PathsLib::PathSystemComponentManager* paths = world.Managers().pathSystem;
        paths->SetTerrainServices(nullptr);
        // Gives entity 41 its path system, which CreateChangeList(41) needs, also when a test
        // calls it again later. EXPECT is used because gtest's ASSERT macros return without a
        // value and cannot stand in a function that returns a list.
        EXPECT_TRUE(AddOne(*paths, 41, nullptr));
        Game::PathsLib::PathChangeListRef list = paths->CreateChangeList(41);
        // The order matters: the script side expects key '1' to be the part at x = 2 and key '2'
        // the one at x = 6.
        for (float x : {2.0f, 6.0f})
        {
            PathsTest::TestPartDesc d = PathsTest::RectanglePart(x, 0.0f, 1.0f, 0.5f);
            d.type = Game::PathsLib::PathType();
            list->AddPathPart(PathsTest::TestPathPart::Make(d), true);
        }
        return list;
    }
};

// Each receiver call appends its whole batch, so got[name][1][2] is the second message of the
// first call. A type that is never delivered leaves got[name] nil, which the test uses to show
// that nothing arrived. The table is global because later chunks, run separately, have to read it.
const char kRecordEveryGameType[] =
    "got = {}\n"
    "for _, name in ipairs({'TestMessage2', 'CrowdFeatureAddedMessage', 'EntranceExitPickedUpPlacedMessage',\n"
    "    'GuestDestinationBecameAccessibleMessage', 'FlatRideCreatedMessage', 'StationAccessChangedMessage',\n"
    "    'TrainCanLeaveMessage', 'OpenStateChangedMessage', 'TrainInStationMessage', 'ObjectPlacedMessage',\n"
    "    'PathChangeListCommitedMessage', 'RideQueueUpdatedMessage', 'CrowdFeatureMovedMessage',\n"
    "    'CrowdFeatureRemovedMessage'}) do\n"
    "  local type = api.messaging['MsgType_' .. name]\n"
    "  assert(math.type(type) == 'integer', name)\n"
    "  api.messaging.RegisterReceiver(type, function(t) got[name] = got[name] or {}; table.insert(got[name], t) end)\n"
    "end\n";
} // namespace

// Posts native messages of the recorded types with distinct ids, delivers them in one go and then
// checks the Lua tables. Two feature types are deliberately not posted, to show that their
// receivers stay silent although all feature messages share a class.
TEST_F(GameMessagingScript, EveryGameMessageTypeReachesScriptReceiversAsItsTable)
{
    WithPark([&](GameWorld& world) {
        Messaging::Manager& m = *world.GetMessageManager();
        ASSERT_EQ(Run(kRecordEveryGameType), "");
        // The two transforms differ in rotation and in every coordinate, so swapping old and new,
        // or copying only the position, would fail the comparison in the script.
        const fTransformQ before{fQuaternion(0.0f, 0.0f, 0.0f, 1.0f), fVector3(1.0f, 2.0f, 3.0f)};
        const fTransformQ after{fQuaternion(0.0f, 1.0f, 0.0f, 0.0f), fVector3(4.0f, 5.0f, 6.0f)};
        LuaScript::PushTransformQ(L, before);
        Kestro::Lua::lua_setglobal(L, "before");
        LuaScript::PushTransformQ(L, after);
        Kestro::Lua::lua_setglobal(L, "after");

        // Three posts before a single delivery must reach the script as one call with keys 1 to 3,
        // not as three calls. The message has no fields, so each entry is simply true.
        for (int i = 0; i < 3; ++i)
            m.Post(Game::TestMessage2::Create(m));
        m.Post(Game::Crowd::CrowdFeatureMessage::CreateAdded(m, 71, before, after));
        // The native Post takes the station first and the entity second, while a script's
        // SubmitMessage takes the entity first. Here 12 is the station and 13 the entity; type 2
        // reads as 'Exit' and message 1 as 'PickedUp'. The next post uses 7 and 0, which both read
        // as 'NotValid'.
        ASSERT_TRUE(Game::Rides::EntranceExitPickedUpPlacedMessage::Post(m, 12, 13, 2, 1, fVector3(1.0f, 2.0f, 3.0f)));
        ASSERT_TRUE(Game::Rides::EntranceExitPickedUpPlacedMessage::Post(m, 12, 14, 7, 0, fVector3()));
        ASSERT_TRUE(Game::Guests::GuestDestinationBecameAccessibleMessage::Post(m, 15, true));
        ASSERT_TRUE(Game::Rides::FlatRideCreatedMessage::Post(m, {21, 22}));
        // 0 becomes 'NoAccess' and 2 becomes 'Ready'. The unknown 5 becomes an empty string,
        // unlike the gate and train messages, whose unknown values become 'NotValid'.
        for (int32_t access : {0, 2, 5})
            ASSERT_TRUE(Game::Rides::StationAccessChangedMessage::Post(m, 31, 30, access));
        ASSERT_TRUE(Game::Rides::TrainCanLeaveMessage::Post(m, 31, 30, 32));
        // (state, access flags, ability flags) against the booleans below.
        const struct
        {
            int32_t state;
            uint32_t access, ability;
        } states[] = {{3, 5, 3}, {2, 6, 1}, {1, 7, 2}, {0, 0, 0}};
        // The expected strings fit this reading: state 3 is open, 2 testing, 1 closed; ability bit
        // 1 allows testing and bit 2 opening; access bit 1 makes it accessible, and a clear access
        // bit 2 means guests need removing. For {2, 6, 1} that gives testing and can be tested
        // only, '0100100'. With all zeros only the removal flag is set, '0000010'.
        for (const auto& s : states)
        {
            // A fresh message is created for each row, and its fields are filled before Post,
            // which hands it to the queue.
            Game::Guests::OpenStateChangedMessage* o = Game::Guests::OpenStateChangedMessage::Create(m);
            ASSERT_NE(o, nullptr);
            o->entity = 40;
            o->state = s.state;
            o->guestAccessFlags = s.access;
            o->abilityFlags = s.ability;
            m.Post(o);
        }
        // Event 2 reads as 'Leaving' and the unknown 9 as 'NotValid'. The arguments are ride,
        // train, station, whereas the station messages above start with the station.
        ASSERT_TRUE(Game::Rides::TrainInStationMessage::Post(m, 30, 32, 31, 2));
        ASSERT_TRUE(Game::Rides::TrainInStationMessage::Post(m, 30, 32, 31, 9));
        m.Post(Game::ObjectPlacedMessage::Create(m, 50));
        Game::PathsLib::PathChangeListRef list = TwoPartList(world);
        m.Post(Game::PathsLib::PathChangeListCommitedMessage::Create(m, list, false));
        ASSERT_TRUE(Game::Rides::RideQueueUpdatedMessage::Post(m, 31, 33, 1, 0, nullptr));
        // Everything posted so far is delivered here together, so messages of one type share a
        // single receiver call and the checks below can read them as entries 1, 2 and so on of
        // got[name][1].
        m.DeliverRemainingMessages();

        EXPECT_EQ(Run("local t = got.TestMessage2\n"
                      "assert(#t == 1 and #t[1] == 3 and t[1][1] == true and t[1][3] == true, 'one call, keys 1 to 3')\n"
                      "local c = got.CrowdFeatureAddedMessage[1][1]\n"
                      "assert(c.entityID == 71 and c.oldTransformQ == before and c.newTransformQ == after)\n"
                      "assert(rawequal(c.oldTransformQ, before) == false, 'a copy')\n"
                      "local e = got.EntranceExitPickedUpPlacedMessage[1]\n"
                      "assert(e[1].entityID == 13 and e[1].rideStationID == 12 and e[1].vNavTarget == vector3(1, 2, 3))\n"
                      "assert(e[1].placeableType == 'Exit' and e[1].messageType == 'PickedUp')\n"
                      "assert(e[2].placeableType == 'NotValid' and e[2].messageType == 'NotValid')\n"
                      "local g = got.GuestDestinationBecameAccessibleMessage[1][1]\n"
                      "assert(g.entity == 15 and g.bIsAccessible == true)\n"
                      "local r = got.FlatRideCreatedMessage[1][1].tEntities\n"
                      "assert(#r == 2 and r[1] == 21 and r[2] == 22)\n"
                      "local s = got.StationAccessChangedMessage[1]\n"
                      "assert(s[1].stationID == 31 and s[1].rideID == 30 and s[1].sNewState == 'NoAccess')\n"
                      "assert(s[2].sNewState == 'Ready' and s[3].sNewState == '', 'an unknown state is empty')\n"
                      "local l = got.TrainCanLeaveMessage[1][1]\n"
                      "assert(l.rideID == 30 and l.stationID == 31 and l.trainID == 32)\n"
                      "local function flags(o)\n"
                      "  local out = {}\n"
                      "  for _, k in ipairs({'bIsOpen', 'bIsTesting', 'bIsClosed', 'bCanBeOpened', 'bCanBeTested',\n"
                      "      'bNeedsGuestsRemovingImmediately', 'bIsAccessibleToGuests'}) do\n"
                      "    assert(type(o[k]) == 'boolean', k)\n"
                      "    out[#out + 1] = o[k] and '1' or '0'\n"
                      "  end\n"
                      "  return table.concat(out)\n"
                      "end\n"
                      "local o = got.OpenStateChangedMessage[1]\n"
                      "assert(o[1].attractionID == 40)\n"
                      "assert(flags(o[1]) == '1001111', flags(o[1]))\n"
                      "assert(flags(o[2]) == '0100100', flags(o[2]))\n"
                      "assert(flags(o[3]) == '0011001', flags(o[3]))\n"
                      "assert(flags(o[4]) == '0000010', 'state 0 is neither open, testing nor closed')\n"
                      "local i = got.TrainInStationMessage[1]\n"
                      "assert(i[1].rideID == 30 and i[1].trainID == 32 and i[1].stationID == 31)\n"
                      "assert(i[1].sMsgType == 'Leaving' and i[2].sMsgType == 'NotValid')\n"
                      "assert(got.ObjectPlacedMessage[1][1].entityID == 50)\n"
                      "local p = got.PathChangeListCommitedMessage[1][1]\n"
                      "assert(p.bFromDeleteOperation == false)\n"
                      "assert(p.tAddedEntities['1'] == vector3(2, 0, 0) and p.tAddedEntities['2'] == vector3(6, 0, 0))\n"
                      "assert(p.tAddedEntities[1] == nil and p.tAddedEntities['3'] == nil, 'string keys only')\n"
                      "local q = got.RideQueueUpdatedMessage[1][1]\n"
                      "assert(q.rideStationID == 31 and q.entranceBoothID == 33)\n"
                      "assert(q.bQueueComplete == true and q.bHasSomeQueue == false)\n"
                      "assert(got.CrowdFeatureMovedMessage == nil and got.CrowdFeatureRemovedMessage == nil)\n"
                      "assert(api.messaging.MsgType_TestMessage ~= nil and api.messaging.SubmitTrigger ~= nil,\n"
                      "  'the engine class answers on the game class')"),
                  "");
        // This has to stay the last step: the registered Lua receivers index the global got, so
        // delivering another recorded type after it is cleared would raise an error in them.
        Run("got, before, after = nil, nil, nil");
    });
}

// The opposite direction: a script submits messages and native receivers check the fields built
// from its arguments. It covers arguments that are converted, those that fall back to a default
// and those that are refused with an error.
TEST_F(GameMessagingScript, SubmittedGameMessagesReachNativeReceiversWithTheirFields)
{
    WithPark([&](GameWorld& world) {
        Messaging::Manager& m = *world.GetMessageManager();
        using Game::Crowd::CrowdFeatureMessage;
        NativeReceiver<Game::TestMessage2> tests(m);
        NativeReceiver<Game::Rides::EntranceExitPickedUpPlacedMessage> gates(m);
        NativeReceiver<Game::Guests::GuestDestinationBecameAccessibleMessage> destinations(m);
        NativeReceiver<Game::Rides::TrainInStationMessage> trains(m);
        NativeReceiver<Game::ObjectPlacedMessage> placed(m);
        NativeReceiver<Game::PathsLib::PathChangeListCommitedMessage> commits(m);
        // The three feature types share a class: the moved and removed receivers by their codes.
        NativeReceiver<CrowdFeatureMessage, CrowdFeatureMessage::kMovedCode> moved(m);
        NativeReceiver<CrowdFeatureMessage, CrowdFeatureMessage::kRemovedCode> removed(m);
        Game::PathsLib::PathChangeListRef list = TwoPartList(world);
        // Set before the script submits, because the script passes only the list: the message's
        // removed flag comes from the list itself. Both parts were added and none removed, so the
        // message is expected to carry no centres.
        list->SetFromDeleteOperation(true);
        LuaScript::PushObject(L, list.Get());
        Kestro::Lua::lua_setglobal(L, "list");
        LuaScript::PushTransformQ(L, {fQuaternion(0.0f, 0.0f, 0.0f, 1.0f), fVector3(1.0f, 2.0f, 3.0f)});
        Kestro::Lua::lua_setglobal(L, "placement");

        // No call here may fail, although several arguments are odd. 61.0 and '62' are accepted as
        // ids, while 'exit', 'Picked', 5 as a target, 1 as a flag, 'arriving' and a table as an id
        // still send a message, with zero in that field.
        ASSERT_EQ(Run("local M = api.messaging\n"
                      "M.SubmitMessage(M.MsgType_TestMessage2)\n"
                      "M.SubmitMessage(M.MsgType_CrowdFeatureMovedMessage, 61.0, placement, placement:WithPos(vector3(7, 8, 9)))\n"
                      "M.SubmitMessage(M.MsgType_CrowdFeatureRemovedMessage, '62', placement, placement)\n"
                      "M.SubmitMessage(M.MsgType_EntranceExitPickedUpPlacedMessage, 63, 64, 'Entrance', 'Placed', vector3(1, 0, 2))\n"
                      "M.SubmitMessage(M.MsgType_EntranceExitPickedUpPlacedMessage, 65, 66, 'exit', 'Picked', 5)\n"
                      "M.SubmitMessage(M.MsgType_GuestDestinationBecameAccessibleMessage, 67, true)\n"
                      "M.SubmitMessage(M.MsgType_GuestDestinationBecameAccessibleMessage, 68, 1)\n"
                      "M.SubmitMessage(M.MsgType_TrainInStationMessage, 5, 6, 7, 'arriving')\n"
                      "M.SubmitMessage(M.MsgType_TrainInStationMessage, 5, 6, 7, 'Arriving')\n"
                      "M.SubmitMessage(M.MsgType_ObjectPlacedMessage, {})\n"
                      "M.SubmitMessage(M.MsgType_PathChangeListCommitedMessage, list)"),
                  "");
        // Arguments missing, of the wrong kind, or of a type scripts cannot submit.
        const struct
        {
            // Pasted between the brackets of SubmitMessage, so it begins with the type and M must
            // be in scope.
            const char* call;
            // A part of the expected error text; for a bad argument it is that parameter's name.
            const char* error;
        } refused[] = {
            {"M.MsgType_OpenStateChangedMessage", "Message type does not support being submitted from Lua"},
            {"M.MsgType_FlatRideCreatedMessage, {1}", "Message type does not support being submitted from Lua"},
            {"M.MsgType_RideQueueUpdatedMessage", "Message type does not support being submitted from Lua"},
            {"M.MsgType_CrowdFeatureAddedMessage, 1, placement", "newTransformQ"},
            {"M.MsgType_CrowdFeatureAddedMessage, 1, vector3(0, 0, 0), placement", "oldTransformQ"},
            {"M.MsgType_EntranceExitPickedUpPlacedMessage, 1, 2, 'Entrance'", "messageType"},
            {"M.MsgType_TrainInStationMessage, 1, 2, 3", "sMsgType"},
            {"M.MsgType_PathChangeListCommitedMessage", "PathChangeList"},
            {"M.MsgType_PathChangeListCommitedMessage, placement", "PathChangeList"},
        };
        for (const auto& r : refused)
        {
            // Each refused call runs as its own chunk, so one error does not hide the next. M is
            // declared again because a Lua local ends with its chunk.
            const std::string error = Run((std::string("local M = api.messaging\nM.SubmitMessage(") + r.call + ")").c_str());
            EXPECT_NE(error.find(r.error), std::string::npos) << r.call << ": " << error;
        }
        // Delivering only after the refused calls makes the counts below prove something more: a
        // refused gate, train or path commit submission that had still posted a message would
        // raise its count.
        m.DeliverRemainingMessages();

        EXPECT_EQ(tests.seen.size(), 1u);
        ASSERT_EQ(moved.seen.size(), 1u);
        const auto& mv = moved.seen[0];
        EXPECT_EQ(mv.feature, 61u);
        // The Y of 2 comes from placement at (1, 2, 3) and the Z of 9 from the moved copy at (7,
        // 8, 9), so the old and new transforms have kept their argument order.
        EXPECT_EQ(mv.previousPosition.Y(), 2.0f);
        EXPECT_EQ(mv.currentPosition.Z(), 9.0f);
        ASSERT_EQ(removed.seen.size(), 1u);
        EXPECT_EQ(removed.seen[0].feature, 62u);
        ASSERT_EQ(gates.seen.size(), 2u);
        const auto& g0 = gates.seen[0];
        EXPECT_EQ(g0.entityID, 63u);
        EXPECT_EQ(g0.rideStationID, 64u);
        // 'Entrance' maps to 1 and 'Placed' to 2. The first test covers the other names of these
        // fields from the native side, with 2 as 'Exit' and 1 as 'PickedUp'.
        EXPECT_EQ(g0.placeableType, 1);
        EXPECT_EQ(g0.messageType, 2);
        EXPECT_EQ(g0.vNavTarget.Z(), 2.0f);
        const auto& g1 = gates.seen[1];
        EXPECT_EQ(g1.placeableType, 0) << "case matters";
        EXPECT_EQ(g1.messageType, 0);
        EXPECT_EQ(g1.vNavTarget.X(), 0.0f) << "a target that is no vector3 is the origin";
        ASSERT_EQ(destinations.seen.size(), 2u);
        EXPECT_EQ(destinations.seen[0].destination, 67u);
        EXPECT_EQ(destinations.seen[0].accessible, 1);
        EXPECT_EQ(destinations.seen[1].accessible, 0)
            << "only a boolean is a flag";
        ASSERT_EQ(trains.seen.size(), 2u);
        const auto& t0 = trains.seen[0];
        EXPECT_EQ(t0.ride, 5u);
        EXPECT_EQ(t0.train, 6u);
        EXPECT_EQ(t0.station, 7u);
        // 'arriving' in lower case matches no event and gives 0; the exact 'Arriving' in the
        // second message gives 1.
        EXPECT_EQ(t0.event, 0);
        EXPECT_EQ(trains.seen[1].event, 1);
        ASSERT_EQ(placed.seen.size(), 1u);
        EXPECT_EQ(placed.seen[0].entity, 0u) << "a table is no id";
        ASSERT_EQ(commits.seen.size(), 1u);
        const auto& c = commits.seen[0];
        EXPECT_EQ(c.removed, 1);
        EXPECT_EQ(c.centres.Count(), 0u) << "a delete operation's list sends its removed parts";
        Run("list, placement = nil, nil");
    });
}

// Follows one message block through two commits: posted natively with two centres, kept after
// delivery, then taken again when a script submits a list with one part.
TEST_F(GameMessagingScript, AKeptPathCommitMessageIsRefilledByTheNextCommit)
{
    WithPark([&](GameWorld& world) {
        Messaging::Manager& m = *world.GetMessageManager();
        NativeReceiver<Game::PathsLib::PathChangeListCommitedMessage> commits(m);
        const uint32_t type = m.FindType(Game::PathsLib::PathChangeListCommitedMessage::kCode)->typeIndex;
        Game::PathsLib::PathChangeListRef list = TwoPartList(world);
        m.Post(Game::PathsLib::PathChangeListCommitedMessage::Create(m, list, false));
        m.DeliverRemainingMessages();
        ASSERT_EQ(commits.seen.size(), 1u);
        ASSERT_EQ(m.Pools()->KeptCount(type), 1u) << "a delivered commit message is kept";
        // Remembered only to compare addresses later; the message behind it will be overwritten by
        // the second commit.
        const Messaging::Message* first = commits.blocks[0];

        // A list of one part now: the kept message's two centres give way to the new one.
        Game::PathsLib::PathChangeListRef next = world.Managers().pathSystem->CreateChangeList(41);
        PathsTest::TestPartDesc d = PathsTest::RectanglePart(9.0f, 1.0f, 1.0f, 0.5f);
        d.type = Game::PathsLib::PathType();
        next->AddPathPart(PathsTest::TestPathPart::Make(d), true);
        LuaScript::PushObject(L, next.Get());
        Kestro::Lua::lua_setglobal(L, "single");
        ASSERT_EQ(Run("api.messaging.SubmitMessage(api.messaging.MsgType_PathChangeListCommitedMessage, single)\n"
                      "single = nil"),
                  "");
        // Has to be checked before the delivery: the message has left the kept list and is waiting
        // in the queue, and once delivered it would be kept again.
        EXPECT_EQ(m.Pools()->KeptCount(type), 0u);
        m.DeliverRemainingMessages();
        ASSERT_EQ(commits.seen.size(), 2u);
        EXPECT_EQ(commits.blocks[1], first) << "the kept message is reused";
        const auto& c = commits.seen[1];
        EXPECT_EQ(c.removed, 0);
        // Refilling must replace the old centres. If the new one were appended to the two from the
        // first commit, the count would be 3 and centres[0] would still be at x = 2 instead of 9.
        ASSERT_EQ(c.centres.Count(), 1u);
        EXPECT_EQ(c.centres[0].X(), 9.0f);
        EXPECT_EQ(c.centres[0].Z(), 1.0f);
    });
}
