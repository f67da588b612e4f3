// The engine's message bindings: TestMessage both ways, the entity messages as tables of entity
// ids, and plain bindings for the animation messages, whose payloads the animation runtime owns.
#include "scripting/engine/MessageBindings.h"

#include "kestro/src/core/entity/EntityMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/world/TestMessage.h"
#include "kestro/src/core/worlds/EntityScriptTables.h"

using namespace Kestro::Lua;

namespace
{
// table[name] = a new table that `fill` writes (it takes its reference over).
template <typename Fill>
void SetNewTable(const LuaRef& table, const char* name, Fill fill)
{
    lua_State* L = table.State();
    LuaRef field;
    LuaRef::NewTable(field, L);
    table.Push(L);
    field.Push(L);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    fill(std::move(field));
}

class TestMessageBinding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const LuaScript::ArgumentContext& args) override
    {
        const int32_t value = int32_t(LuaScript::OptUInt32(args, 1, 0));
        const float number = LuaScript::OptNumber(args, 2, 0.0f);
        const char* text = LuaScript::OptString(args, 3, nullptr);
        return manager ? manager->Create<Messaging::TestMessage>(value, number, text ? fStringA(text) : fStringA()) : nullptr;
    }
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Messaging::TestMessage&>(message);
        lua_State* L = table.State();
        table.Push(L);
        lua_pushinteger(L, m.value);
        lua_setfield(L, -2, "int");
        lua_pushnumber(L, m.number);
        lua_setfield(L, -2, "float");
        lua_pushstring(L, m.text.CStr() ? m.text.CStr() : "");
        lua_setfield(L, -2, "string");
        lua_pop(L, 1);
    }
};

class EntitiesDestroyedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const EntitiesAboutToBeDestroyedMessage&>(message);
        if (!m.destroyedEntities)
            return;
        SetNewTable(table, "tEntities", [&](LuaRef t) { EntityIDArray::WriteToLua(*m.destroyedEntities, std::move(t)); });
    }
};

void WriteComponentTables(const LuaRef& table, const fArray<ComponentEntityList>* lists,
                          const fLiteArray<EntityComponentMask>* records)
{
    if (lists)
        SetNewTable(table, "tEntitiesPerComponent", [&](LuaRef t) { EntitiesPerComponent::WriteToLua(*lists, std::move(t)); });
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

template <class B>
IMessageBinding* Make()
{
    return new B();
}
} // namespace

void IMessageBinding::WriteMessages(const Messaging::MessageBatch& batch, LuaRef table)
{
    lua_State* L = table.State();
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        LuaRef entry;
        LuaRef::NewTable(entry, L);
        table.Push(L);
        entry.Push(L);
        lua_seti(L, -2, lua_Integer(i + 1));
        lua_pop(L, 1);
        WriteMessage(*batch[i], std::move(entry));
    }
}

namespace MessageBindings
{
const EngineType kEngineTypes[kEngineTypeCount] = {
    {"MsgType_TestMessage", kMsg_TestMessage, &Make<TestMessageBinding>},
    {"MsgType_EntitiesAboutToBeDestroyedMessage", kMsg_EntitiesAboutToBeDestroyedMessage, &Make<EntitiesDestroyedBinding>},
    {"MsgType_ComponentsAboutToBeRemovedFromEntitiesMessage", kMsg_ComponentsAboutToBeRemovedFromEntitiesMessage,
     &Make<ComponentsAboutToBeRemovedBinding>},
    {"MsgType_ComponentsAddedToEntitiesMessage", kMsg_ComponentsAddedToEntitiesMessage, &Make<ComponentsAddedBinding>},
    {"MsgType_DataStreamMessage", kMsg_DataStreamMessage, &Make<IMessageBinding>},
    {"MsgType_ComponentsActivatedForEntitiesMessage", kMsg_ComponentsActivatedForEntitiesMessage,
     &Make<ComponentsActivatedBinding>},
    {"MsgType_AnimationPlayedMessage", kMsg_AnimationPlayedMessage, &Make<IMessageBinding>},
};

uint32_t TypeIndexOf(EngineMessageType type)
{
    const MessageTypeInfo* record = fMessageTypeRecord(type);
    return record ? record->typeIndex : 0xFFFFFFFFu;
}
} // namespace MessageBindings
