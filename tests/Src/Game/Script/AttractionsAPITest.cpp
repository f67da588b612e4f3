// api.attractions: every combination of request, reasons and readiness answers as the open-state
// rule says, each visible change posts one 'aosc', and the entity argument converts exactly.
#include "Src/Game/Guests/AttractionOpenState.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
class AttractionsScript : public ParkScriptWorld
{
protected:
    void SetUp() override
    {
        // The base sets up the park world first. Message types are numbered before the test body
        // runs, since it picks its queue by a type index.
        ParkScriptWorld::SetUp();
        MessageTypeRegistry::Global().NumberTypes();
    }
};

// The rule is written out again here, independently of the component, and compared with what the
// class answers for every combination (ids from 1000: even ones have an entrance and an exit).
const char kEveryCombination[] =
    "local A = apis.attractions\n"
    "assert(A.AttractionClosed == 0 and A.AttractionTesting == 1 and A.AttractionOpen == 2)\n"
    "local id = 1000\n"
    "local requests = { [0] = A.CloseAttraction, A.TestAttraction, A.OpenAttraction }\n"
    "for requested = 0, 2 do for noOpen = -1, 2 do for noTest = 0, 1 do for noGuests = 0, 1 do\n"
    "  for _, ready in ipairs({ true, false }) do\n"
    "    local e = id + (ready and 0 or 1)\n"
    "    for _ = 1, math.abs(noOpen) do if noOpen > 0 then A:AddNoOpenReason(e) else A:RemoveNoOpenReason(e) end end\n"
    "    for _ = 1, noTest do A:AddNoTestingReason(e) end\n"
    "    for _ = 1, noGuests do A:AddNoGuestsReason(e) end\n"
    "    requests[requested](A, e)\n"
    "    local blocked = not ready or noGuests ~= 0 or noOpen ~= 0\n"
    "    local state = requested == 0 and 1 or requested == 1 and (noTest == 0 and 2 or 1) or (blocked and 1 or 3)\n"
    "    local case = string.format('req %d open %d test %d guests %d ready %s', requested, noOpen, noTest, noGuests, ready)\n"
    "    assert(A:IsOpen(e) == (state == 3) and A:IsTesting(e) == (state == 2) and A:IsClosed(e) == (state == 1), case)\n"
    "    assert(A:CanBeOpened(e) == not blocked and A:CanBeTested(e) == (noTest == 0), case)\n"
    "    assert(A:GetPlayerRequestedOpenState(e) == requested, case)\n"
    "  end\n"
    "  id = id + 2\n"
    "end end end end\n";
} // namespace

TEST_F(AttractionsScript, RequestsAndReasonsFollowTheOpenStateRuleAndPostOneMessagePerChange)
{
    WithPark([&](GameWorld& world) {
        auto* states = dynamic_cast<Game::Guests::AttractionOpenStateComponentManager*>(
            world.GetComponentManagers()->FindManager(fStringA("AttractionOpenState")));
        ASSERT_NE(states, nullptr);
        // The script takes a new pair of ids for each of its 3 x 4 x 2 x 2 = 48 combinations, 1000
        // to 1095, so no reason carries over from one case to the next. Only the even ids get an
        // entrance and an exit here, so the odd one of each pair is the case that is not ready.
        for (EntityID e = 1000; e < 1200; e += 2)
        {
            states->AddEntrance(e);
            states->AddExit(e);
        }
        states->AddEntrance(12);
        states->AddExit(12);
        // The script's -1 case removes a reason that was never added, and the rule expects that to
        // block opening just as an added one does. A testing reason blocks only testing: an open
        // request with noTest = 1 and nothing else against it still gives state 3.
        ASSERT_EQ(Run(kEveryCombination), "");

        Messaging::Manager& m = *world.GetMessageManager();
        // The script above has posted changes for many entities. They are delivered before the
        // receiver is added, so that only changes to entity 12 can be counted below.
        m.DeliverRemainingMessages();
        std::map<EntityID, int> posted;
        Messaging::MessageReceiver* receiver = Messaging::MakeReceiver([&](const Messaging::MessageBatch& batch) {
            for (const Messaging::Message* message : batch)
                ++posted[static_cast<const Game::Guests::OpenStateChangedMessage*>(message)->entity];
        });
        Messaging::Queue& queue = m.GetQueue(m.FindType(Game::Guests::OpenStateChangedMessage::kCode)->typeIndex);
        queue.AddReceiver(&receiver, Messaging::ReceiverKind::Main);
        // The id is passed as '12', 12 and 12.0, and all must reach the same record. Entity 12
        // starts closed but ready, so the first reason makes it unopenable, the open request is
        // only remembered, and removing the reason lets that request take effect.
        ASSERT_EQ(Run("local A = apis.attractions\n"
                      "A:AddNoOpenReason('12')\n"
                      "A:OpenAttraction(12)\n"
                      "assert(A:IsClosed(12) and A:GetPlayerRequestedOpenState(12.0) == 2)\n"
                      "A:RemoveNoOpenReason(12)\n"
                      "assert(A:IsOpen('12') and not A:IsOpen(12.5), 'a fraction is entity 0')\n"
                      "A:OpenAttraction(12)\n"
                      "assert(A:IsOpen(12) and A:GetPlayerRequestedOpenState(77) == 0 and not A:IsClosed(77),\n"
                      "  'no record: false and 0')"),
                  "");
        // Messages wait in the queue until they are delivered, so this has to happen while the
        // receiver is still attached. The receiver writes to the local map by reference and is
        // removed and released before that map goes out of scope.
        m.DeliverRemainingMessages();
        queue.RemoveReceiver(&receiver);
        receiver->Release();
        // The reason clears CanBeOpened, its removal opens; the blocked and the repeated request change nothing.
        EXPECT_EQ(posted[12], 2);
        // One key in the map means that asking about 77 and about the fraction 12.5 posted
        // nothing.
        EXPECT_EQ(posted.size(), 1u);
        EXPECT_FALSE(states->HasRecord(77)) << "queries make no record";
    });
}
