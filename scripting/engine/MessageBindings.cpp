// The engine's message bindings: TestMessage and the animation messages both ways, the entity
// messages as tables of entity ids.
#include "scripting/engine/MessageBindings.h"

#include "animation/AnimationMessages.h"
#include "kestro/src/core/entity/EntityMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/world/TestMessage.h"
#include "kestro/src/core/worlds/EntityScriptTables.h"

#include <cstdio>

using namespace Kestro::Lua;

namespace
{
// table[name] = a new table that `fill` writes (it takes its reference over).
template <typename Fill>
void SetNewTable(const LuaRef& table, const char* name, Fill fill)
{
    // The new table is linked into its parent before fill runs, so fill writes into a table that
    // is already reachable. The pushes, lua_setfield and the pop balance, leaving the stack as
    // fill's caller had it.
    lua_State* L = table.State();
    LuaRef field;
    LuaRef::NewTable(field, L);
    table.Push(L);
    field.Push(L);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    fill(std::move(field));
}

// Script arguments are value, number and text in that order, and the same three come back under
// the keys "int", "float" and "string".
class TestMessageBinding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const LuaScript::ArgumentContext& args) override
    {
        // The argument is read as unsigned and then reinterpreted, so 4294967295 is stored as -1.
        const int32_t value = int32_t(LuaScript::OptUInt32(args, 1, 0));
        const float number = LuaScript::OptNumber(args, 2, 0.0f);
        const char* text = LuaScript::OptString(args, 3, nullptr);
        // The arguments are read even without a manager; the result is then null, which
        // SubmitMessage turns into a script error.
        return manager ? manager->Create<Messaging::TestMessage>(value, number, text ? fStringA(text) : fStringA()) : nullptr;
    }
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        // The cast has no check of its own: the binding must be given messages of its own type,
        // which holds because bindings are stored and looked up by type index.
        const auto& m = static_cast<const Messaging::TestMessage&>(message);
        lua_State* L = table.State();
        table.Push(L);
        lua_pushinteger(L, m.value);
        lua_setfield(L, -2, "int");
        lua_pushnumber(L, m.number);
        lua_setfield(L, -2, "float");
        // lua_pushstring pushes nil for a null pointer, and setting a field to nil leaves it
        // absent. The empty string keeps the key present for scripts.
        lua_pushstring(L, m.text.CStr() ? m.text.CStr() : "");
        lua_setfield(L, -2, "string");
        lua_pop(L, 1);
    }
};

// Expects the target table on top of the stack and leaves it there. A null name, or one without
// text, is written as an empty string, so the field is present either way.
void SetNameField(lua_State* L, const char* field, const SymbolHandle& name)
{
    const char* text = name.IsNull() ? nullptr : name.GetText();
    lua_pushstring(L, text ? text : "");
    lua_setfield(L, -2, field);
}

// A name argument: a string (or a number as its text); absent or of another type, the empty name.
SymbolHandle NameArgument(const LuaScript::ArgumentContext& args, int i)
{
    const char* text = LuaScript::OptString(args, i, nullptr);
    // An empty string gives the default handle just as a missing argument does, so no symbol is
    // made from empty text.
    return text && text[0] ? SymbolHandle(text) : SymbolHandle();
}

class DataStreamBinding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const LuaScript::ArgumentContext& args) override
    {
        // Entity ids are unsigned but cross to Lua as signed integers. The bits are kept both
        // ways, so an id with the top bit set shows as negative in a script and still converts
        // back to the same id.
        const uint64_t entity = uint64_t(LuaScript::OptInt64(args, 1, 0));
        // The name is interned before the type.
        const SymbolHandle name = NameArgument(args, 3);
        const SymbolHandle type = NameArgument(args, 2);
        return manager ? manager->Create<DataStreamMessage>(entity, type, name) : nullptr;
    }
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const DataStreamMessage&>(message);
        lua_State* L = table.State();
        table.Push(L);
        lua_pushinteger(L, lua_Integer(m.entityID));
        lua_setfield(L, -2, "entityID");
        SetNameField(L, "type", m.type);
        SetNameField(L, "name", m.name);
        lua_pop(L, 1);
    }
};

class AnimationPlayedBinding final : public IMessageBinding
{
public:
    // A submitted message holds exactly one entry; a message the manager kept is refilled
    // before a new block is taken.
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const LuaScript::ArgumentContext& args) override
    {
        const uint64_t entity = uint64_t(LuaScript::OptInt64(args, 1, 0));
        const char* text = LuaScript::OptString(args, 2, nullptr);
        const fStringA name = text ? fStringA(text) : fStringA();
        const float rate = LuaScript::OptNumber(args, 3, 0.0f);
        const float start = LuaScript::OptNumber(args, 4, 0.0f);
        const float blend = LuaScript::OptNumber(args, 5, 0.0f);
        // Refilling a kept message needs the type's record, for its index and for building the
        // temporary message, so without a manager or a record nothing can be submitted.
        const MessageTypeInfo* type = manager ? manager->FindType(AnimationPlayedMessage::kCode) : nullptr;
        if (!type)
            return nullptr;
        if (Messaging::Message* kept = manager->TakeKeptMessage(type->typeIndex))
        {
            // The entry is built in a temporary message and passed on through Reinitialise, so the
            // kept message is refilled from a complete one instead of having an entry added to
            // what it held before.
            AnimationPlayedMessage fresh(*type);
            fresh.AddEntry(entity, name, rate, start, blend);
            kept->Reinitialise(fresh);
            return kept;
        }
        AnimationPlayedMessage* message = manager->Create<AnimationPlayedMessage>();
        // Create can return null; the null is then passed on and no entry is added.
        if (message)
            message->AddEntry(entity, name, rate, start, blend);
        return message;
    }
    // Entry i (from 1) under the key "i".
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const AnimationPlayedMessage&>(message);
        lua_State* L = table.State();
        table.Push(L);
        for (uint64_t i = 0; i < m.entries.Count(); ++i)
        {
            const AnimationPlayedMessage::Entry& e = m.entries[i];
            // Presized for the five named fields set below, with no array part.
            lua_createtable(L, 0, 5);
            lua_pushinteger(L, lua_Integer(e.entityID));
            lua_setfield(L, -2, "entityID");
            lua_pushstring(L, e.animName.CStr() ? e.animName.CStr() : "");
            lua_setfield(L, -2, "animName");
            lua_pushnumber(L, e.playbackRate);
            lua_setfield(L, -2, "playbackRate");
            lua_pushnumber(L, e.startProp);
            lua_setfield(L, -2, "startProp");
            lua_pushnumber(L, e.blendTime);
            lua_setfield(L, -2, "blendTime");
            char key[16];
            // The key is text, not an integer: the entry at i = 0 is reached as t["1"], and t[1],
            // ipairs and the length operator do not find it. A 32-bit number has at most ten
            // digits, so sixteen bytes hold it with its terminator.
            std::snprintf(key, sizeof key, "%u", unsigned(i + 1));
            // The finished entry is on top and the outer table below it, hence index -2; the call
            // pops the entry, ready for the next round.
            lua_setfield(L, -2, key);
        }
        lua_pop(L, 1);
    }
};

// ReadMessage is not overridden here or in the three component bindings, so it returns null and
// scripts can receive these messages but not submit them.
class EntitiesDestroyedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const EntitiesAboutToBeDestroyedMessage&>(message);
        // Without an id list the "tEntities" key stays absent, which differs from an empty table.
        if (!m.destroyedEntities)
            return;
        SetNewTable(table, "tEntities", [&](LuaRef t) { EntityIDArray::WriteToLua(*m.destroyedEntities, std::move(t)); });
    }
};

// A null pointer leaves its key out of the table, while a present but empty container still gives
// a table. Thus a message with lists and no records has "tEntitiesPerComponent" alone.
void WriteComponentTables(const LuaRef& table, const fArray<ComponentEntityList>* lists,
                          const fLiteArray<EntityComponentMask>* records)
{
    if (lists)
        SetNewTable(table, "tEntitiesPerComponent", [&](LuaRef t) { EntitiesPerComponent::WriteToLua(*lists, std::move(t)); });
    // Element 0 may be addressed only when there is one, so an empty array is passed on as a null
    // pointer with count 0.
    if (records)
        SetNewTable(table, "tComponentsPerEntity",
                    [&](LuaRef t) { ComponentsPerEntity::WriteToLua(records->Count() ? &(*records)[0] : nullptr, records->Count(), std::move(t)); });
}

class ComponentsAddedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const ComponentsAddedToEntitiesMessage&>(message);
        // This message brings no per-entity records, so "tComponentsPerEntity" is never set for
        // it.
        WriteComponentTables(table, m.addedLists, nullptr);
    }
};

// The removal and activation messages carry both tables; their layouts differ, so one binding per
// class.
class ComponentsAboutToBeRemovedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const ComponentsAboutToBeRemovedFromEntitiesMessage&>(message);
        WriteComponentTables(table, m.removalLists, m.removalRecords);
    }
};

class ComponentsActivatedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const ComponentsActivatedForEntitiesMessage&>(message);
        WriteComponentTables(table, m.activatedLists, m.activationRecords);
    }
};

// Gives every binding class the same plain function signature, so the type table can hold it as a
// pointer. The caller owns the new binding.
template <class B>
IMessageBinding* Make()
{
    return new B();
}
} // namespace

// Each entry table is stored in the batch table before WriteMessage fills it, so a binding that
// writes nothing still leaves an empty table at its index and the numbering has no gaps.
void IMessageBinding::WriteMessages(const Messaging::MessageBatch& batch, LuaRef table)
{
    lua_State* L = table.State();
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        LuaRef entry;
        LuaRef::NewTable(entry, L);
        table.Push(L);
        entry.Push(L);
        // Lua arrays count from 1: batch message 0 becomes table[1] and message 2 becomes
        // table[3].
        lua_seti(L, -2, lua_Integer(i + 1));
        lua_pop(L, 1);
        WriteMessage(*batch[i], std::move(entry));
    }
}

namespace MessageBindings
{
// The messaging object walks this table twice: its constructor makes one binding per row, and its
// class registration sets one constant per row. A new row needs kEngineTypeCount raised with it; a
// count above the number of rows would leave rows with a null make pointer, which the constructor
// could call.
const EngineType kEngineTypes[kEngineTypeCount] = {
    {"MsgType_TestMessage", kMsg_TestMessage, &Make<TestMessageBinding>},
    {"MsgType_EntitiesAboutToBeDestroyedMessage", kMsg_EntitiesAboutToBeDestroyedMessage, &Make<EntitiesDestroyedBinding>},
    {"MsgType_ComponentsAboutToBeRemovedFromEntitiesMessage", kMsg_ComponentsAboutToBeRemovedFromEntitiesMessage,
     &Make<ComponentsAboutToBeRemovedBinding>},
    {"MsgType_ComponentsAddedToEntitiesMessage", kMsg_ComponentsAddedToEntitiesMessage, &Make<ComponentsAddedBinding>},
    {"MsgType_DataStreamMessage", kMsg_DataStreamMessage, &Make<DataStreamBinding>},
    {"MsgType_ComponentsActivatedForEntitiesMessage", kMsg_ComponentsActivatedForEntitiesMessage,
     &Make<ComponentsActivatedBinding>},
    {"MsgType_AnimationPlayedMessage", kMsg_AnimationPlayedMessage, &Make<AnimationPlayedBinding>},
};

// Callers must test for 0xFFFFFFFF before using the result as an array index, as the messaging
// constructor does.
uint32_t TypeIndexOf(EngineMessageType type)
{
    const MessageTypeInfo* record = fMessageTypeRecord(type);
    return record ? record->typeIndex : 0xFFFFFFFFu;
}
} // namespace MessageBindings
