// The game's messaging class: the bindings of the game's message types (tables for script
// receivers, messages from script arguments), their "MsgType_" constants over the engine's class
// table, and the table-field writers other game classes share.
#include "scripting/game/GameMessagingAPI.h"

#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EntityScriptTables.h"
#include "script/host/binding/LuaBinding.h"
#include "scripting/engine/MessageBindings.h"
#include "scripting/game/GameScriptMessages.h"

#include <cstring>

using namespace Kestro::Lua;
using GameMessaging = Game::LuaScript::API::Messaging;
using EngineMessaging = Kestro::LuaScript::API::Messaging;
using LuaScript::ArgumentContext;

namespace
{
// Carries game messages between C++ and Lua. The Messaging constructor walks kGameTypes, makes a
// binding for each row it can and hands it to SetBinding under the type's index; class
// registration walks the same rows to publish the constants. A binding's ReadMessage builds a
// message from script arguments, and its WriteMessage or WriteMessages fills a table from
// messages. The small field setters expect the target table on top of the Lua stack, which
// TableFields arranges for the length of a scope.
void SetIntegerField(lua_State* L, const char* key, int64_t value)
{
    lua_pushinteger(L, lua_Integer(value));
    lua_setfield(L, -2, key);
}

void SetBoolField(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value);
    // Index -2 is the table, one slot below the value just pushed. lua_setfield pops that value,
    // so the table is on top again for the next field.
    lua_setfield(L, -2, key);
}

void SetStringField(lua_State* L, const char* key, const char* value)
{
    // lua_pushstring makes Lua's own copy of the text, so the value only has to live for this
    // call.
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

// The table's fields are written between Push and the pop at the end of scope.
class TableFields
{
public:
    // Leaves the table on top of the stack, where the field setters look for it. Code inside the
    // scope must push and pop evenly, since the destructor removes exactly one slot, whatever it
    // holds.
    explicit TableFields(const LuaRef& table) : L(table.State()) { table.Push(L); }
    ~TableFields() { lua_pop(L, 1); }
    // A copy would run the destructor's pop a second time and take a slot belonging to the caller.
    TableFields(const TableFields&) = delete;
    TableFields& operator=(const TableFields&) = delete;
    lua_State* const L;
};

// The reverse of CodeOf: 1 gives the first word, 2 the second, and any other value the fallback.
const char* NameOf(int32_t value, const char* one, const char* two, const char* other)
{
    return value == 1 ? one : value == 2 ? two : other;
}

int32_t CodeOf(const char* text, const char* one, const char* two)
{
    // The comparison is exact and case-sensitive, so with "Entrance" and "Exit" the text "Exit"
    // gives 2 while "exit" gives 0. The text must not be null; callers here get it from
    // RequiredWord.
    return std::strcmp(text, one) == 0 ? 1 : std::strcmp(text, two) == 0 ? 2 : 0;
}

EntityID EntityArgument(const ArgumentContext& args, int i)
{
    // An omitted id becomes entity 0 and raises no error here, unlike the required words and
    // transforms.
    return EntityID(LuaScript::OptInt64(args, i, 0));
}

// A kind or event word; absent or not a string, the submission fails with an argument error.
const char* RequiredWord(const ArgumentContext& args, int i, const char* name)
{
    const char* text = LuaScript::OptString(args, i, nullptr);
    if (!text)
        LuaScript::ArgumentValueError(args, name, i, "a string");
    return text;
}

const fTransformQ& RequiredTransform(const ArgumentContext& args, int i, const char* name)
{
    // The result refers to the object found in the arguments and is not a copy, so it should be
    // used while those arguments are still alive. The dereference at the end relies on
    // ArgumentValueError not returning.
    const fTransformQ* transform = LuaScript::OptObject<fTransformQ>(args, i);
    if (!transform)
        LuaScript::ArgumentValueError(args, name, i, "a TransformQ");
    return *transform;
}

// The one binding here that overrides the batch form, WriteMessages, so a single table stands for
// the whole batch instead of one message.
class TestMessage2Binding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const ArgumentContext&) override
    {
        return manager ? Game::TestMessage2::Create(*manager) : nullptr;
    }
    // Scripts only count these: entry i is true.
    void WriteMessages(const Messaging::MessageBatch& batch, LuaRef table) override
    {
        TableFields t(table);
        for (uint64_t i = 0; i < batch.Count(); ++i)
        {
            lua_pushboolean(t.L, 1);
            // Lua sequences start at 1, hence i + 1: a batch of three fills keys 1, 2 and 3, and
            // the table's length equals the batch count.
            lua_seti(t.L, -2, lua_Integer(i + 1));
        }
    }
};

// One binding for the three crowd feature types; the code picks the factory.
template <uint32_t Code>
class CrowdFeatureBinding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const ArgumentContext& args) override
    {
        using Game::Crowd::CrowdFeatureMessage;
        // The arguments are read before the manager is tested, so a missing transform is reported
        // to the script even when there is no manager to create the message.
        const EntityID entity = EntityArgument(args, 1);
        const fTransformQ& previous = RequiredTransform(args, 2, "oldTransformQ");
        const fTransformQ& current = RequiredTransform(args, 3, "newTransformQ");
        if (!manager)
            return nullptr;
        // Code is fixed per instantiation, so each binding only ever takes one of these paths. A
        // code that is neither added nor moved falls through to CreateRemoved.
        if (Code == CrowdFeatureMessage::kAddedCode)
            return CrowdFeatureMessage::CreateAdded(*manager, entity, previous, current);
        if (Code == CrowdFeatureMessage::kMovedCode)
            return CrowdFeatureMessage::CreateMoved(*manager, entity, previous, current);
        return CrowdFeatureMessage::CreateRemoved(*manager, entity, previous, current);
    }
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Crowd::CrowdFeatureMessage&>(message);
        {
            // The inner scope pops the table before the transform helpers run, because they push
            // and pop it themselves.
            TableFields t(table);
            SetIntegerField(t.L, "entityID", int64_t(m.feature));
        }
        // The braces build a temporary transform with the orientation first and the position
        // second; the helper copies it into a new box, so the script's value does not depend on
        // the message's lifetime.
        LuaScript::LuaSetTableFieldTransformQ(table, "oldTransformQ", {m.previousOrientation, m.previousPosition});
        LuaScript::LuaSetTableFieldTransformQ(table, "newTransformQ", {m.currentOrientation, m.currentPosition});
    }
};

// Both words travel as codes 1 and 2 and are turned back into the same words on writing, so a
// message submitted with "Exit" and "Placed" is stored as 2 and 2 and reaches receivers with those
// words again.
class EntranceExitBinding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const ArgumentContext& args) override
    {
        using Game::Rides::EntranceExitPickedUpPlacedMessage;
        const EntityID entity = EntityArgument(args, 1);
        const EntityID station = EntityArgument(args, 2);
        // Only a missing word is an error. An unknown one is stored as 0, the message is still
        // created, and WriteMessage later shows it as "NotValid".
        const int32_t placeable = CodeOf(RequiredWord(args, 3, "placeableType"), "Entrance", "Exit");
        // "Placed" is 2 and "PickedUp" 1, as the message's own event kinds.
        const int32_t event = CodeOf(RequiredWord(args, 4, "messageType"), "PickedUp", "Placed");
        const LuaScript::Float4 target = LuaScript::OptVector3(args, 5, {0.0f, 0.0f, 0.0f, 0.0f});
        // Covers two failures with one test below: no manager, and a manager whose Create returns
        // null.
        auto* m = manager ? manager->Create<EntranceExitPickedUpPlacedMessage>() : nullptr;
        if (!m)
            return nullptr;
        m->rideStationID = station;
        m->entityID = entity;
        m->placeableType = placeable;
        m->messageType = event;
        // The fourth component is set to zero whatever the argument held; an omitted vector gives
        // a target at the origin.
        m->vNavTarget = fVector3(target.x, target.y, target.z, 0.0f);
        return m;
    }
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Rides::EntranceExitPickedUpPlacedMessage&>(message);
        {
            TableFields t(table);
            SetIntegerField(t.L, "entityID", int64_t(m.entityID));
            SetIntegerField(t.L, "rideStationID", int64_t(m.rideStationID));
            SetStringField(t.L, "placeableType", NameOf(m.placeableType, "Entrance", "Exit", "NotValid"));
            SetStringField(t.L, "messageType", NameOf(m.messageType, "PickedUp", "Placed", "NotValid"));
        }
        LuaScript::LuaSetTableFieldVector3(table, "vNavTarget", m.vNavTarget);
    }
};

class FlatRideCreatedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Rides::FlatRideCreatedMessage&>(message);
        // The ids are copied into an fLiteArray because that is the container handed to
        // WriteToLua.
        fLiteArray<EntityID> ids;
        ids.Resize(m.rides.size());
        for (uint64_t i = 0; i < m.rides.size(); ++i)
            ids[i] = m.rides[i];
        lua_State* L = table.State();
        LuaRef entities;
        LuaRef::NewTable(entities, L);
        {
            // The new table is attached while still empty and filled afterwards. Lua tables are
            // shared by reference, so entries written through the entities reference also appear
            // under "tEntities".
            TableFields t(table);
            entities.Push(L);
            lua_setfield(L, -2, "tEntities");
        }
        // The move comes last because it gives the reference away; entities must not be used after
        // it.
        EntityIDArray::WriteToLua(ids, std::move(entities));
    }
};

class StationAccessChangedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Rides::StationAccessChangedMessage&>(message);
        static const char* const kStates[] = {"NoAccess", "NotReady", "Ready"};
        TableFields t(table);
        SetIntegerField(t.L, "stationID", int64_t(m.station));
        SetIntegerField(t.L, "rideID", int64_t(m.ride));
        // The range test guards the array index: 0, 1 and 2 select "NoAccess", "NotReady" and
        // "Ready", and other values never reach kStates. A new state needs both a longer array and
        // a wider test.
        SetStringField(t.L, "sNewState", m.access >= 0 && m.access <= 2 ? kStates[m.access] : "");
    }
};

// Overrides the writing side only; the message's three ids go out as Lua integers.
class TrainCanLeaveBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Rides::TrainCanLeaveMessage&>(message);
        TableFields t(table);
        SetIntegerField(t.L, "rideID", int64_t(m.ride));
        SetIntegerField(t.L, "stationID", int64_t(m.station));
        SetIntegerField(t.L, "trainID", int64_t(m.train));
    }
};

class TrainInStationBinding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const ArgumentContext& args) override
    {
        const EntityID ride = EntityArgument(args, 1);
        const EntityID train = EntityArgument(args, 2);
        const EntityID station = EntityArgument(args, 3);
        // "Arriving" is stored as 1 and "Leaving" as 2; any other word becomes 0 and is written
        // back as "NotValid". The word is checked before the manager, so its absence is reported
        // either way.
        const int32_t event = CodeOf(RequiredWord(args, 4, "sMsgType"), "Arriving", "Leaving");
        return manager ? Game::Rides::TrainInStationMessage::Create(*manager, ride, train, station, event) : nullptr;
    }
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Rides::TrainInStationMessage&>(message);
        TableFields t(table);
        SetIntegerField(t.L, "rideID", int64_t(m.ride));
        SetIntegerField(t.L, "trainID", int64_t(m.train));
        SetIntegerField(t.L, "stationID", int64_t(m.station));
        SetStringField(t.L, "sMsgType", NameOf(m.event, "Arriving", "Leaving", "NotValid"));
    }
};

class ObjectPlacedBinding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const ArgumentContext& args) override
    {
        const EntityID entity = EntityArgument(args, 1);
        // A null from Create is passed straight on, so callers see the same result for a missing
        // manager and a failed creation.
        return manager ? Game::ObjectPlacedMessage::Create(*manager, entity) : nullptr;
    }
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        TableFields t(table);
        SetIntegerField(t.L, "entityID", int64_t(static_cast<const Game::ObjectPlacedMessage&>(message).entity));
    }
};

class RideQueueUpdatedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Rides::RideQueueUpdatedMessage&>(message);
        TableFields t(table);
        SetIntegerField(t.L, "rideStationID", int64_t(m.station));
        SetIntegerField(t.L, "entranceBoothID", int64_t(m.booth));
        // The queue is reported complete exactly when the message says it has an entrance booth;
        // bHasSomeQueue is independent of that.
        SetBoolField(t.L, "bQueueComplete", m.hasEntranceBooth != 0);
        SetBoolField(t.L, "bHasSomeQueue", m.hasQueue != 0);
    }
};

// Gives every binding class the same plain function signature, so its maker can be stored in
// GameType. Each call allocates a new object and returns it as a raw pointer, which the
// constructor passes to SetBinding.
template <class B>
IMessageBinding* MakeGameBinding()
{
    return new B();
}

// One row drives both the binding made in the constructor and the constant set at class
// registration, so the two cannot drift apart.
struct GameType
{
    const char* constant;
    EngineMessageType type;
    // Null: the binding comes from the park's libraries.
    IMessageBinding* (*make)();
};
// The game's types in the order they are bound and their constants set; each constant's value is
// the type's index.
const GameType kGameTypes[] = {
    {"MsgType_TestMessage2", kMsg_TestMessage2, &MakeGameBinding<TestMessage2Binding>},
    {"MsgType_CrowdFeatureRemovedMessage", kMsg_CrowdFeatureRemovedMessage,
     &MakeGameBinding<CrowdFeatureBinding<Game::Crowd::CrowdFeatureMessage::kRemovedCode>>},
    {"MsgType_CrowdFeatureAddedMessage", kMsg_CrowdFeatureAddedMessage,
     &MakeGameBinding<CrowdFeatureBinding<Game::Crowd::CrowdFeatureMessage::kAddedCode>>},
    {"MsgType_CrowdFeatureMovedMessage", kMsg_CrowdFeatureMovedMessage,
     &MakeGameBinding<CrowdFeatureBinding<Game::Crowd::CrowdFeatureMessage::kMovedCode>>},
    {"MsgType_EntranceExitPickedUpPlacedMessage", kMsg_EntranceExitPickedUpPlacedMessage,
     &MakeGameBinding<EntranceExitBinding>},
    {"MsgType_GuestDestinationBecameAccessibleMessage", kMsg_GuestDestinationBecameAccessibleMessage, nullptr},
    {"MsgType_FlatRideCreatedMessage", kMsg_FlatRideCreatedMessage, &MakeGameBinding<FlatRideCreatedBinding>},
    {"MsgType_StationAccessChangedMessage", kMsg_StationAccessChangedMessage,
     &MakeGameBinding<StationAccessChangedBinding>},
    {"MsgType_TrainCanLeaveMessage", kMsg_TrainCanLeaveMessage, &MakeGameBinding<TrainCanLeaveBinding>},
    {"MsgType_OpenStateChangedMessage", kMsg_OpenStateChangedMessage, nullptr},
    {"MsgType_TrainInStationMessage", kMsg_TrainInStationMessage, &MakeGameBinding<TrainInStationBinding>},
    {"MsgType_ObjectPlacedMessage", kMsg_ObjectPlacedMessage, &MakeGameBinding<ObjectPlacedBinding>},
    {"MsgType_PathChangeListCommitedMessage", kMsg_PathChangeListCommitedMessage, nullptr},
    {"MsgType_RideQueueUpdatedMessage", kMsg_RideQueueUpdatedMessage, &MakeGameBinding<RideQueueUpdatedBinding>},
};
} // namespace

namespace Game::LuaScript::API
{
Messaging::Messaging(ParkBindingMaker park)
{
    // The base constructor has already run by now, so these bindings are added after whatever it
    // set up.
    for (const GameType& t : kGameTypes)
    {
        const MessageTypeInfo* record = fMessageTypeRecord(t.type);
        // The index is tested before a binding is made, so nothing is allocated for a type that
        // has no slot to put it in.
        if (!record || record->typeIndex == 0xFFFFFFFFu)
            continue;
        // A row's own maker takes precedence; park is asked only when that is null, and it
        // receives the record's message code, not the enum value. With no park, those rows stay
        // unbound.
        IMessageBinding* binding = t.make ? t.make() : park ? park(record->code) : nullptr;
        if (binding)
            SetBinding(record->typeIndex, binding);
    }
}

void Messaging::RegisterModule(LuaStateHandle stateHandle)
{
    // The engine's module first: the game's class table is built over it.
    EngineMessaging::RegisterModule(stateHandle);
    ::LuaScript::PreloadModule<Messaging>(stateHandle->State());
}

void Messaging::BindModule(lua_State* L, LuaRef table, const char* name)
{
    // Names this class as the template argument, so the object is bound as the game's type and not
    // as its engine base.
    BindAs<Messaging>(L, table, name);
}
} // namespace Game::LuaScript::API

namespace LuaScript
{
void LuaSetTableFieldTransformQ(const LuaRef& table, const char* key, const fTransformQ& transform)
{
    lua_State* L = table.State();
    table.Push(L);
    PushTransformQ(L, transform);
    // Consumes the pushed transform, leaving only the table for the final pop, so the caller's
    // stack ends as it began.
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
}

void LuaSetTableFieldVector3(const LuaRef& table, const char* key, const fVector3& vector)
{
    lua_State* L = table.State();
    table.Push(L);
    // Only three components are pushed; the vector's fourth is dropped.
    lua_pushvector3(L, vector.X(), vector.Y(), vector.Z());
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
}
} // namespace LuaScript

void LuaScript::ClassInfo<GameMessaging>::Register(lua_State* L)
{
    // The engine's table has to be on the stack before the game's is created, since the relative
    // indices below count on that order.
    RequireType<EngineMessaging>(L);
    CreateClassTable<GameMessaging>(L);
    for (const GameType& t : kGameTypes)
    {
        // Every row gets its constant, including those whose binding was left out, so a constant's
        // presence does not prove that the type is bound.
        lua_pushinteger(L, lua_Integer(MessageBindings::TypeIndexOf(t.type)));
        lua_setfield(L, -2, t.constant);
    }
    // engine table, game table: the engine's table becomes the game table's metatable.
    lua_pushvalue(L, -2);
    // Pops the copy made above and leaves the engine table below the game table.
    lua_setmetatable(L, -2);
    // Takes the engine table out from underneath, so the game's class table alone remains as the
    // result.
    lua_remove(L, -2);
}
