// Bindings of the guests' destination and attraction state messages and of the path network's
// commit message: tables for script receivers, and messages built from script arguments.
#include "Src/Game/Script/ParkMessageBindings.h"

#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Paths/PathCommitMessages.h"
#include "Src/Game/Script/PathsAPI.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "scripting/engine/MessageBindings.h"
#include "scripting/game/GameMessagingAPI.h"

#include <cstdio>
#include <new>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;

namespace
{
// Translates three kinds of game message between their C++ form and Lua. MakeParkMessageBinding
// picks a binding by message code and is handed to the Messaging object that MakeGameMessaging
// creates. In one direction ReadMessage takes script arguments and has the messaging manager
// create the message; in the other WriteMessage fills a table the caller supplies. Each
// WriteMessage pushes that table, sets fields at index -2 and pops it, leaving the Lua stack as it
// found it.
class DestinationAccessibleBinding final : public IMessageBinding
{
public:
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const ArgumentContext& args) override
    {
        using Game::Guests::GuestDestinationBecameAccessibleMessage;
        // Absent arguments fall back to entity 0 and not accessible, so an incomplete call still
        // makes a message.
        const EntityID entity = EntityID(LuaScript::OptInt64(args, 1, 0));
        const bool accessible = LuaScript::OptBool(args, 2, false);
        auto* m = manager ? manager->Create<GuestDestinationBecameAccessibleMessage>() : nullptr;
        // Null covers both a missing manager and a message that could not be created.
        if (!m)
            return nullptr;
        m->destination = entity;
        m->accessible = accessible ? 1 : 0;
        return m;
    }
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Guests::GuestDestinationBecameAccessibleMessage&>(message);
        lua_State* L = table.State();
        table.Push(L);
        lua_pushinteger(L, lua_Integer(m.destination));
        lua_setfield(L, -2, "entity");
        lua_pushboolean(L, m.accessible != 0);
        lua_setfield(L, -2, "bIsAccessible");
        lua_pop(L, 1);
    }
};

// Overrides only the direction towards scripts; it does not build this message from script
// arguments.
class OpenStateChangedBinding final : public IMessageBinding
{
public:
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::Guests::OpenStateChangedMessage&>(message);
        // At most one of the first three is true, and a state outside 1 to 3 leaves them all
        // false. The access masks need every bit they name: flags of 5 are accessible (5 & 5 = 5)
        // yet still need guests removed (5 & 6 = 4, not 6), flags of 6 are the reverse, and 7 is
        // accessible with no removal needed.
        const struct
        {
            const char* key;
            bool value;
        } fields[] = {
            {"bIsOpen", m.state == 3},
            {"bIsTesting", m.state == 2},
            {"bIsClosed", m.state == 1},
            {"bCanBeOpened", (m.abilityFlags & 2u) != 0},
            {"bCanBeTested", (m.abilityFlags & 1u) != 0},
            {"bNeedsGuestsRemovingImmediately", (m.guestAccessFlags & 6u) != 6u},
            {"bIsAccessibleToGuests", (m.guestAccessFlags & 5u) == 5u},
        };
        lua_State* L = table.State();
        table.Push(L);
        lua_pushinteger(L, lua_Integer(m.entity));
        lua_setfield(L, -2, "attractionID");
        for (const auto& f : fields)
        {
            lua_pushboolean(L, f.value);
            lua_setfield(L, -2, f.key);
        }
        lua_pop(L, 1);
    }
};

class PathChangeListCommitedBinding final : public IMessageBinding
{
public:
    // A submission without a change list is an argument error, not an empty message.
    Messaging::Message* ReadMessage(Messaging::Manager* manager, const ArgumentContext& args) override
    {
        using Game::PathsLib::PathChangeList;
        PathChangeList* list = LuaScript::OptObject<PathChangeList>(args, 1);
        // Checked before the manager, so a wrong argument raises even when there is no manager to
        // create the message.
        if (!list)
            LuaScript::ArgumentValueError(args, "changeList", 1, "a Game::PathsLib::PathChangeList");
        if (!manager)
            return nullptr;
        // The delete flag is read from the list itself; the script does not pass it separately.
        return Game::PathsLib::PathChangeListCommitedMessage::Create(*manager, Game::PathsLib::PathChangeListRef(list),
                                                                     list->IsFromDeleteOperation());
    }
    // The centres under the string keys "1" to "n".
    void WriteMessage(const Messaging::Message& message, LuaRef table) override
    {
        const auto& m = static_cast<const Game::PathsLib::PathChangeListCommitedMessage&>(message);
        lua_State* L = table.State();
        LuaRef centres;
        LuaRef::NewTable(centres, L);
        for (uint64_t i = 0; i < m.centres.Count(); ++i)
        {
            // The largest 64-bit count has 20 digits, so with its terminator a key fits in 24
            // characters.
            char key[24];
            // Numbering starts at 1, but the keys are strings: the first centre is at t["1"], not
            // t[1], so the length operator and ipairs do not see these entries.
            std::snprintf(key, sizeof key, "%llu", static_cast<unsigned long long>(i + 1));
            LuaScript::LuaSetTableFieldVector3(centres, key, m.centres[i]);
        }
        table.Push(L);
        // Pushed above the message table, so lua_setfield takes the centres as the value and finds
        // the table at -2.
        centres.Push(L);
        lua_setfield(L, -2, "tAddedEntities");
        lua_pushboolean(L, m.removed != 0);
        lua_setfield(L, -2, "bFromDeleteOperation");
        lua_pop(L, 1);
    }
};
} // namespace

namespace Game::LuaScript::API
{
IMessageBinding* MakeParkMessageBinding(uint32_t code)
{
    // Each known code gets a new binding object on every call. Any other code gives null, so a new
    // message type needs both a binding class and a case here.
    switch (code)
    {
    case ::Game::Guests::GuestDestinationBecameAccessibleMessage::kCode:
        return new DestinationAccessibleBinding();
    case ::Game::Guests::OpenStateChangedMessage::kCode:
        return new OpenStateChangedBinding();
    case ::Game::PathsLib::PathChangeListCommitedMessage::kCode:
        return new PathChangeListCommitedBinding();
    default:
        return nullptr;
    }
}

Kestro::LuaScript::LuaAPI* MakeGameMessaging()
{
    // Allocation failure gives null here instead of an exception, so the caller has to test the
    // result.
    return new (std::nothrow) Messaging(&MakeParkMessageBinding);
}
} // namespace Game::LuaScript::API
