// api.messaging over a headless world: entity messages reach script receivers as tables of
// entity ids, script messages arrive at the next delivery, and named triggers fire script inputs.
#include "ScriptingWorldFixture.h"

#include "animation/AnimationMessages.h"
#include "kestro/src/core/entity/EntityMessages.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/world/TriggerManager.h"
#include "scripting/engine/MessageBindings.h"

#include <gtest/gtest.h>

namespace
{
using MessagingAPI = Kestro::LuaScript::API::Messaging;

// Answers with one fixed resource set, so a test can choose which set a receiver is registered
// under. The pointer is borrowed: the set must outlive the service, which the receiver test
// ensures by declaring the set first.
class ReceiverTestResources final : public ScriptResourceService
{
public:
    explicit ReceiverTestResources(ResourceSet* set) : m_set(set) {}
    ResourceSet* GetResourceSet() override { return m_set; }

private:
    ResourceSet* m_set;
};

// Results of the recorder below. A plain lua_CFunction has no captures, so what it saw travels
// through these variables: the test clears them before the delivery and reads them after it.
ResourceProvider* g_receiverSeenSymbolSource = nullptr;
// Null outside the one delivery that needs it; the recorder then notes a null context instead of
// following the pointer.
const ScriptAPIs* g_receiverSet = nullptr;
ScriptContext* g_receiverSeenContext = nullptr;

// Called from Lua while a message is being delivered, it notes the symbol source and script
// context in force at that moment. Reading them after the delivery would show the caller's values
// instead. The 0 tells Lua that no results were pushed.
int RecordReceiverSymbolSource(Kestro::Lua::lua_State* L)
{
    g_receiverSeenSymbolSource = LuaStateHolder::FromState(L)->SymbolSource();
    g_receiverSeenContext = g_receiverSet ? g_receiverSet->GetContext() : nullptr;
    return 0;
}

TEST_F(ScriptingWorld, EntityMessagesReachReceiversAsTablesOfEntityIds)
{
    WithWorld([&](World& world, UndoHistory&) {
        // These receivers store the whole argument and do not walk through it, so batches can be
        // told from messages: #added counts deliveries and #added[1] counts the messages inside
        // the first one.
        ASSERT_EQ(Run("added, activated = {}, {}\n"
                      "api.messaging.RegisterReceiver(api.messaging.MsgType_ComponentsAddedToEntitiesMessage,\n"
                      "  function(t) added[#added + 1] = t end)\n"
                      "api.messaging.RegisterReceiver(api.messaging.MsgType_ComponentsActivatedForEntitiesMessage,\n"
                      "  function(t) activated[#activated + 1] = t end)"),
                  "");
        Messaging::Manager* messages = world.GetMessageManager();
        fArray<ComponentEntityList> lists;
        // The position in this array is the component index that scripts see as key. Index 0 stays
        // empty and must come out as nil, not as an empty table; index 1 gets entities 10 and 11,
        // index 2 gets entity 12.
        lists.Resize(3);
        lists[1].entities.PushBack(10);
        lists[1].entities.PushBack(11);
        lists[2].entities.PushBack(12);
        fLiteArray<EntityComponentMask> records;
        records.Resize(4);
        records[0] = {10, {}};
        // Bits are set as 2, then 1, yet the script expects '1,2': the component list follows the
        // bit order of the mask, not the order of the Set calls.
        records[0].components.Set(2);
        records[0].components.Set(1);
        records[1] = {11, {}};
        records[1].components.Set(1);
        // Entity 12 copies the mask of entity 10, which is what lets the script check with
        // rawequal that equal masks yield one shared table. Writing to the table of one entity
        // would therefore change the other's as well.
        records[2] = {12, records[0].components};
        // An empty mask: entity 13 is in the records but must be absent from tComponentsPerEntity.
        records[3] = {13, {}};

        // Two added messages before one delivery arrive as one batch, in posting order.
        messages->Post(ComponentsAddedToEntitiesMessage::Create(messages, &lists));
        messages->Post(ComponentsAddedToEntitiesMessage::Create(messages, &lists));
        // Only this message is given the records, so only it has tComponentsPerEntity. It is
        // delivered along with the two added messages but has its own type, and so reaches its
        // receiver as a separate batch of one.
        messages->Post(ComponentsActivatedForEntitiesMessage::Create(messages, &lists, &records));
        messages->DeliverRemainingMessages();

        // Run gives back the error text of the script, empty when it ran through. A failing Lua
        // assert thus appears as the left side of this comparison.
        EXPECT_EQ(Run("assert(#added == 1 and #added[1] == 2, 'one batch of two')\n"
                      "for _, m in ipairs(added[1]) do\n"
                      "  local per = m.tEntitiesPerComponent\n"
                      "  assert(per[0] == nil and table.concat(per[1], ',') == '10,11' and per[2][1] == 12)\n"
                      "  assert(m.tComponentsPerEntity == nil, 'added messages carry only the lists')\n"
                      "end\n"
                      "assert(#activated == 1 and #activated[1] == 1)\n"
                      "local m = activated[1][1]\n"
                      "assert(table.concat(m.tEntitiesPerComponent[1], ',') == '10,11')\n"
                      "local per = m.tComponentsPerEntity\n"
                      "assert(table.concat(per[10], ',') == '1,2' and table.concat(per[11], ',') == '1')\n"
                      "assert(rawequal(per[10], per[12]), 'equal masks share one table')\n"
                      "assert(per[10] ~= per[11] and per[13] == nil)"),
                  "");
    });
}

TEST_F(ScriptingWorld, DestroyedEntitiesAndRemovedComponentsReachReceiversAsTables)
{
    WithWorld([&](World& world, UndoHistory&) {
        // Unlike the previous test, these receivers unpack each batch, so destroyed[2] is the
        // second message however the messages were grouped.
        ASSERT_EQ(Run("destroyed, removed = {}, {}\n"
                      "api.messaging.RegisterReceiver(api.messaging.MsgType_EntitiesAboutToBeDestroyedMessage,\n"
                      "  function(t) for _, m in ipairs(t) do destroyed[#destroyed + 1] = m end end)\n"
                      "api.messaging.RegisterReceiver(api.messaging.MsgType_ComponentsAboutToBeRemovedFromEntitiesMessage,\n"
                      "  function(t) for _, m in ipairs(t) do removed[#removed + 1] = m end end)"),
                  "");
        Messaging::Manager* messages = world.GetMessageManager();
        fLiteArray<EntityID> ids;
        // The ids are unsorted on purpose: the script expects '30,10,20', which would fail if the
        // binding sorted them.
        for (EntityID id : {EntityID(30), EntityID(10), EntityID(20)})
            ids.PushBack(id);
        fArray<ComponentEntityList> lists;
        // Indices 0 and 2 stay empty, leaving gaps that must read as nil. List 1 takes 20 before
        // 10, and the script expects '20,10', so the order within a list is kept too.
        lists.Resize(4);
        lists[3].entities.PushBack(20);
        lists[1].entities.PushBack(20);
        lists[1].entities.PushBack(10);
        fLiteArray<EntityComponentMask> records;
        // Entity 20 has bits 3 and 1 and must read '1,3'; entity 10 has bit 1 alone; entity 40 has
        // none and must be missing from the table.
        records.Resize(3);
        records[0] = {20, {}};
        records[0].components.Set(3);
        records[0].components.Set(1);
        records[1] = {10, {}};
        records[1].components.Set(1);
        records[2] = {40, {}};
        messages->Post(EntitiesAboutToBeDestroyedMessage::Create(messages, &ids));
        // A null list must not drop the message: the script still counts two destroyed messages,
        // the second with tEntities nil.
        messages->Post(EntitiesAboutToBeDestroyedMessage::Create(messages, nullptr));
        messages->Post(ComponentsAboutToBeRemovedFromEntitiesMessage::Create(messages, &lists, &records));
        messages->DeliverRemainingMessages();
        // The ids in the message's order; a message without a list has no table.
        EXPECT_EQ(Run("assert(#destroyed == 2 and table.concat(destroyed[1].tEntities, ',') == '30,10,20')\n"
                      "assert(destroyed[2].tEntities == nil)\n"
                      "assert(#removed == 1)\n"
                      "local m = removed[1]\n"
                      "local per = m.tEntitiesPerComponent\n"
                      "assert(per[0] == nil and per[2] == nil)\n"
                      "assert(table.concat(per[1], ',') == '20,10' and table.concat(per[3], ',') == '20')\n"
                      "local of = m.tComponentsPerEntity\n"
                      "assert(table.concat(of[20], ',') == '1,3' and table.concat(of[10], ',') == '1')\n"
                      "assert(of[40] == nil, 'an entity without components in the message is absent')"),
                  "");
    });
}

TEST_F(ScriptingWorld, SubmittedMessagesArriveAtTheNextDeliveryUntilUnregistered)
{
    WithWorld([&](World& world, UndoHistory&) {
        // The same function is registered twice to show that registrations are counted and not
        // merged. The second submit leaves out every value, which must arrive as 0, 0 and an empty
        // string. The check at the end runs in the same chunk, before any delivery could happen.
        ASSERT_EQ(Run("got = {}\n"
                      "function receive(t) for _, m in ipairs(t) do got[#got + 1] = m end end\n"
                      "local type = api.messaging.MsgType_TestMessage\n"
                      "api.messaging.RegisterReceiver(type, receive)\n"
                      "api.messaging.RegisterReceiver(type, receive)\n"
                      "api.messaging.SubmitMessage(type, 7, 2.5, 'seven')\n"
                      "api.messaging.SubmitMessage(type)\n"
                      "assert(#got == 0, 'nothing is delivered within the call')"),
                  "");
        // The count goes by receiver, not by callback: both registrations are for one message type
        // and share one receiver.
        EXPECT_EQ(set->messaging.ReceiverCount(), 1u);
        // The first registration gets the whole batch, then the second gets it again, so got holds
        // m1, m2, m1, m2. Tables without an __eq metamethod compare by identity, so got[3] ==
        // got[1] shows that both calls were handed the same message tables.
        world.GetMessageManager()->DeliverRemainingMessages();
        // Registered twice, called twice: each message seen twice.
        EXPECT_EQ(Run("assert(#got == 4)\n"
                      "assert(got[1].int == 7 and got[1].float == 2.5 and got[1].string == 'seven')\n"
                      "assert(got[2].int == 0 and got[2].float == 0 and got[2].string == '')\n"
                      "assert(got[3] == got[1] and got[4] == got[2], 'one table per delivery')\n"
                      "got = {}\n"
                      "api.messaging.UnregisterReceiver(api.messaging.MsgType_TestMessage, receive)\n"
                      "api.messaging.SubmitMessage(api.messaging.MsgType_TestMessage, 1)"),
                  "");
        // One of the two registrations has been taken back, so the message with 1 arrives once:
        // #got is 1 where two registrations would have made it 2.
        world.GetMessageManager()->DeliverRemainingMessages();
        // This takes back the second registration. The message with 2 is submitted when no
        // callback is left, and got must still hold one entry after the next delivery.
        EXPECT_EQ(Run("assert(#got == 1 and got[1].int == 1)\n"
                      "api.messaging.UnregisterReceiver(api.messaging.MsgType_TestMessage, receive)\n"
                      "api.messaging.SubmitMessage(api.messaging.MsgType_TestMessage, 2)"),
                  "");
        // Read before the next delivery: outside a delivery the receiver is freed by the
        // unregistration itself, without waiting for further work.
        EXPECT_EQ(set->messaging.ReceiverCount(), 0u) << "the last unregistration frees the receiver";
        world.GetMessageManager()->DeliverRemainingMessages();
        EXPECT_EQ(Run("assert(#got == 1)"), "");

        // Engine messages such as this one can be received by scripts but not submitted by them.
        // The check looks for the text anywhere in the error, so whatever stands around it does
        // not matter.
        const std::string refused = Run("api.messaging.SubmitMessage(api.messaging.MsgType_ComponentsAddedToEntitiesMessage)");
        EXPECT_NE(refused.find("Message type does not support being submitted from Lua"), std::string::npos) << refused;
    });
}

TEST_F(ScriptingWorld, AnimationMessagesCarryTheirFieldsAndAKeptAnplIsReusedWithOneEntry)
{
    WithWorld([&](World& world, UndoHistory&) {
        Messaging::Manager* messages = world.GetMessageManager();
        // The odd arguments are deliberate. As an entity id, 5.0 is taken as 5, while 5.5 has no
        // whole value and must give 0. The number 7 as a type becomes the string '7', and the
        // missing name becomes an empty string.
        ASSERT_EQ(Run("streams, played = {}, {}\n"
                      "api.messaging.RegisterReceiver(api.messaging.MsgType_DataStreamMessage,\n"
                      "  function(t) for _, m in ipairs(t) do streams[#streams + 1] = m end end)\n"
                      "api.messaging.RegisterReceiver(api.messaging.MsgType_AnimationPlayedMessage,\n"
                      "  function(t) for _, m in ipairs(t) do played[#played + 1] = m end end)\n"
                      "api.messaging.SubmitMessage(api.messaging.MsgType_DataStreamMessage, 5.0, 'Footstep', 'Left')\n"
                      "api.messaging.SubmitMessage(api.messaging.MsgType_DataStreamMessage, 5.5, 7)\n"
                      "api.messaging.SubmitMessage(api.messaging.MsgType_AnimationPlayedMessage, 9, 'Wave', 1.5, 0.25, 0.5)"),
                  "");
        // The engine's own posts may hold several entries.
        const MessageTypeInfo* anpl = messages->FindType(AnimationPlayedMessage::kCode);
        // An assertion that ends the test body here, since the type index is read through this
        // pointer further down.
        ASSERT_NE(anpl, nullptr);
        AnimationPlayedMessage* posted = messages->Create<AnimationPlayedMessage>();
        ASSERT_NE(posted, nullptr);
        // Two entries in one message reach the script under the string keys '1' and '2', not as an
        // array. The fractions are sums of powers of two, so the exact == comparisons in Lua hold
        // after the trip through float.
        posted->AddEntry(1, fStringA("Sit"), 1.0f, 0.0f, 0.0f);
        posted->AddEntry(2, fStringA(), 2.0f, 0.5f, 0.125f);
        messages->Post(posted);
        messages->DeliverRemainingMessages();
        EXPECT_EQ(Run("assert(#streams == 2)\n"
                      "local a, b = streams[1], streams[2]\n"
                      "assert(a.entityID == 5 and a.type == 'Footstep' and a.name == 'Left')\n"
                      "assert(b.entityID == 0 and b.type == '7' and b.name == '')\n"
                      "assert(#played == 2)\n"
                      "local e = played[1]['1']\n"
                      "assert(e.entityID == 9 and e.animName == 'Wave' and e.playbackRate == 1.5)\n"
                      "assert(e.startProp == 0.25 and e.blendTime == 0.5 and played[1]['2'] == nil)\n"
                      "local p = played[2]\n"
                      "assert(p['1'].animName == 'Sit' and p['2'].entityID == 2 and p['2'].animName == '')\n"
                      "assert(p['2'].blendTime == 0.125)"),
                  "");
        // Both delivered 'anpl' messages were kept; a submit reuses one and holds only its entry.
        EXPECT_EQ(messages->Pools()->KeptCount(anpl->typeIndex), 2u);
        // The message is taken from the kept ones when it is submitted, not when it is delivered;
        // the count therefore falls from 2 to 1 before the delivery below.
        ASSERT_EQ(Run("played = {}\n"
                      "api.messaging.SubmitMessage(api.messaging.MsgType_AnimationPlayedMessage, 3, 'Jump')"),
                  "");
        EXPECT_EQ(messages->Pools()->KeptCount(anpl->typeIndex), 1u);
        messages->DeliverRemainingMessages();
        // Whichever message was reused, its old contents must be gone: entry '2' would be left
        // over from the message with Sit, and a playback rate of 1.5 or 1 from either old first
        // entry. The omitted rate reads 0.
        EXPECT_EQ(Run("assert(#played == 1 and played[1]['1'].animName == 'Jump' and played[1]['2'] == nil)\n"
                      "assert(played[1]['1'].playbackRate == 0)"),
                  "");
    });
}

TEST_F(ScriptingWorld, AReceiverThatFailsOrUnregistersItselfLeavesTheDeliveryWhole)
{
    WithWorld([&](World& world, UndoHistory&) {
        // The failing callback is registered first, so calls == 1 proves that its error did not
        // stop the delivery. The other one unregisters itself while the callbacks are being
        // called, which must not disturb that pass either.
        ASSERT_EQ(Run("calls = 0\n"
                      "local type = api.messaging.MsgType_TestMessage\n"
                      "function once(t) calls = calls + 1 api.messaging.UnregisterReceiver(type, once) end\n"
                      "function broken(t) error('broken on purpose') end\n"
                      "api.messaging.RegisterReceiver(type, broken)\n"
                      "api.messaging.RegisterReceiver(type, once)\n"
                      "api.messaging.SubmitMessage(type, 1)"),
                  "");
        world.GetMessageManager()->DeliverRemainingMessages();
        EXPECT_EQ(Run("assert(calls == 1)\napi.messaging.UnregisterReceiver(api.messaging.MsgType_TestMessage, broken)"), "");
        // Emptied during its own delivery, the receiver goes at the next call outside it.
        set->messaging.Advance(0, 0);
        EXPECT_EQ(set->messaging.ReceiverCount(), 0u);
        // With both callbacks gone, a message of this type is still accepted. It is delivered to
        // nobody, so calls stays at 1.
        EXPECT_EQ(Run("api.messaging.SubmitMessage(api.messaging.MsgType_TestMessage, 2)"), "");
        world.GetMessageManager()->DeliverRemainingMessages();
        EXPECT_EQ(Run("assert(calls == 1)"), "");
    });
}

TEST_F(ScriptingWorld, AReceiverRunsInTheContextAndResourcesItWasMadeInAndGivesTheCallersBack)
{
    WithWorld([&](World& world, UndoHistory&) {
        // Two distinct sets, so a mix-up shows: the first is in force when the receiver is
        // registered, the second is the caller's at delivery time.
        ResourceContext made(1), caller(1);
        ReceiverTestResources service(&made);
        // Must be in place before the script registers its callback, because the receiver takes
        // the resources it will run with from the context at that point.
        running.resources = &service;
        lua_pushcfunction(L, &RecordReceiverSymbolSource);
        lua_setglobal(L, "recordSymbolSource");
        // The failing callback shows the restore does not depend on the callbacks returning.
        ASSERT_EQ(Run("local type = api.messaging.MsgType_TestMessage\n"
                      "api.messaging.RegisterReceiver(type, function() recordSymbolSource() error('after the record') end)\n"
                      "api.messaging.SubmitMessage(type, 1)"),
                  "");
        // With the service taken away again, the set seen during the delivery can only have been
        // remembered from the registration.
        running.resources = nullptr;
        LuaStateHolder* holder = Kestro::LuaManager::MainStateHolder();
        // Saved before it is overwritten, to be put back at the end of the test.
        ResourceProvider* before = holder->SymbolSource();
        holder->SetSymbolSource(&caller);
        // The set has moved on to another context by the time the message is delivered.
        RunningWorld elsewhere;
        set->SetContext(&elsewhere);
        g_receiverSet = set.get();
        // Cleared so that a callback that never ran fails the checks below instead of passing on
        // old values.
        g_receiverSeenSymbolSource = nullptr;
        g_receiverSeenContext = nullptr;
        world.GetMessageManager()->DeliverRemainingMessages();
        EXPECT_EQ(g_receiverSeenSymbolSource, static_cast<ResourceProvider*>(&made));
        EXPECT_EQ(g_receiverSeenContext, static_cast<ScriptContext*>(&running));
        // These two checks are about the time after the delivery: although the callback raised an
        // error, the caller's symbol source and the set's other context are both back in place.
        EXPECT_EQ(holder->SymbolSource(), static_cast<ResourceProvider*>(&caller));
        EXPECT_EQ(set->GetContext(), static_cast<ScriptContext*>(&elsewhere));
        g_receiverSet = nullptr;
        // The other context and both resource sets are locals of this lambda, while the script set
        // and the state holder live on. Both must be pointed back before the scope ends, or they
        // would keep addresses of destroyed objects.
        set->SetContext(&running);
        holder->SetSymbolSource(before);
    });
}

TEST_F(ScriptingWorld, TriggersFireScriptInputsAtTheNextDelivery)
{
    WithWorld([&](World& world, UndoHistory&) {
        Messaging::Triggers::Manager* triggers = world.GetTriggers();
        // The output is registered with 5.0 and the input with 5; both must name the same entity.
        // An input with an empty name is accepted as well, and its handle is released later like
        // any other.
        ASSERT_EQ(Run("fired = 0\n"
                      "input = api.messaging.RegisterTriggerInput(5, 'Open', function() fired = fired + 1 end)\n"
                      "output = api.messaging.RegisterTriggerOutput(5.0, 'Open')\n"
                      "none = api.messaging.RegisterTriggerInput(5, '', function() end)\n"
                      "assert(type(input) == 'userdata' and type(output) == 'userdata')\n"
                      "api.messaging.SubmitTrigger(output)\n"
                      "assert(fired == 0, 'inputs run when triggers are delivered')"),
                  "");
        EXPECT_EQ(triggers->ReferenceCount(5, "Open"), 2u) << "the input and the output share one trigger";
        triggers->DeliverTriggers();
        // A trigger can be submitted through an output handle or directly by entity and name.
        // After the output is released, the pair 5 and 'Open' still reaches the input, raising
        // fired from 1 to 2, while entity 6 has no input and changes nothing.
        EXPECT_EQ(Run("assert(fired == 1)\n"
                      "api.messaging.UnregisterTriggerOutput(output)\n"
                      "api.messaging.SubmitTrigger(5, 'Open')\n"
                      "api.messaging.SubmitTrigger(6, 'Open')\n"
                      "api.messaging.UnregisterTriggerInput(none)"),
                  "");
        EXPECT_EQ(triggers->ReferenceCount(5, "Open"), 1u) << "the input keeps the trigger";
        EXPECT_EQ(triggers->ReferenceCount(6, "Open"), 0u) << "a pair without inputs leaves nothing";
        triggers->DeliverTriggers();
        // Unregistering the same input twice must pass without an error, and the submit that
        // follows finds no input, so fired stays at 2.
        EXPECT_EQ(Run("assert(fired == 2)\n"
                      "api.messaging.UnregisterTriggerInput(input)\n"
                      "api.messaging.UnregisterTriggerInput(input)\n"
                      "api.messaging.SubmitTrigger(5, 'Open')"),
                  "");
        triggers->DeliverTriggers();
        EXPECT_EQ(Run("assert(fired == 2)"), "");
        // Every handle has been released by now, the one with the empty name included, so no
        // trigger may be left behind.
        EXPECT_EQ(triggers->TriggerCount(), 0u);
    });
}

TEST_F(ScriptingWorld, ReceiversGoWithTheirWorldsMessages)
{
    // A messaging object apart from the one the fixture's scripts use, created outside both worlds
    // so that it outlives the first and is used again in the second.
    auto messaging = std::make_unique<MessagingAPI>();
    WithWorld([&](World& world, UndoHistory&) {
        ASSERT_EQ(Run("kept = 0 function keep() kept = kept + 1 end"), "");
        messaging->Initialise(&running);
        lua_getglobal(L, "keep");
        LuaRef keep;
        LuaRef::Pop(keep, L);
        // Eight registrations of one function still make one receiver, as the count below shows.
        // None of them is ever taken back, so it is the end of the world that has to clear them.
        for (uint32_t i = 0; i < 8; ++i)
            messaging->RegisterReceiver(MessageBindings::TypeIndexOf(kMsg_TestMessage), keep);
        EXPECT_EQ(messaging->ReceiverCount(), 1u);
        messaging->Initialise(nullptr);
    });
    // The world and its messages are gone: the receiver went with them, and the object's own end
    // touches no queue.
    EXPECT_EQ(messaging->ReceiverCount(), 0u);
    // A later world (wherever its manager lands) starts without them: its messages reach no
    // receiver of the old one.
    WithWorld([&](World& world, UndoHistory&) {
        messaging->Initialise(&running);
        EXPECT_EQ(messaging->ReceiverCount(), 0u);
        // Submitted through the fixture's own api table, not through the object under test. The
        // global kept comes from the first world's script; a surviving registration would have
        // raised it above 0.
        ASSERT_EQ(Run("api.messaging.SubmitMessage(api.messaging.MsgType_TestMessage, 1)"), "");
        world.GetMessageManager()->DeliverRemainingMessages();
        EXPECT_EQ(Run("assert(kept == 0)"), "");
        messaging->Initialise(nullptr);
    });
    // Destroyed explicitly, after both worlds have ended, so that the destructor runs as part of
    // the test with no message manager left to turn to.
    messaging.reset();
}
} // namespace
