// The game's messaging class table: the game's message type constants over the engine's class.
#include "scripting/game/GameMessagingAPI.h"

#include "kestro/src/core/startup/MessageTypeTable.h"

using namespace Kestro::Lua;
using GameMessaging = Game::LuaScript::API::Messaging;
using EngineMessaging = Kestro::LuaScript::API::Messaging;

namespace
{
struct GameType
{
    const char* constant;
    EngineMessageType type;
};
// The game's types in the order their constants are set; each value is the type's index.
const GameType kGameTypes[] = {
    {"MsgType_TestMessage2", kMsg_TestMessage2},
    {"MsgType_GuestDestinationBecameAccessibleMessage", kMsg_GuestDestinationBecameAccessibleMessage},
    {"MsgType_EntranceExitPickedUpPlacedMessage", kMsg_EntranceExitPickedUpPlacedMessage},
    {"MsgType_StationAccessChangedMessage", kMsg_StationAccessChangedMessage},
    {"MsgType_FlatRideCreatedMessage", kMsg_FlatRideCreatedMessage},
    {"MsgType_OpenStateChangedMessage", kMsg_OpenStateChangedMessage},
    {"MsgType_TrainCanLeaveMessage", kMsg_TrainCanLeaveMessage},
    {"MsgType_ObjectPlacedMessage", kMsg_ObjectPlacedMessage},
    {"MsgType_TrainInStationMessage", kMsg_TrainInStationMessage},
    {"MsgType_CrowdFeatureAddedMessage", kMsg_CrowdFeatureAddedMessage},
    {"MsgType_CrowdFeatureMovedMessage", kMsg_CrowdFeatureMovedMessage},
    {"MsgType_CrowdFeatureRemovedMessage", kMsg_CrowdFeatureRemovedMessage},
    {"MsgType_RideQueueUpdatedMessage", kMsg_RideQueueUpdatedMessage},
    {"MsgType_PathChangeListCommitedMessage", kMsg_PathChangeListCommitedMessage},
};
} // namespace

namespace Game::LuaScript::API
{
void Messaging::RegisterModule(LuaStateHandle stateHandle)
{
    // The engine's module first: the game's class table is built over it.
    EngineMessaging::RegisterModule(stateHandle);
    ::LuaScript::PreloadModule<Messaging>(stateHandle->State());
}

void Messaging::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Messaging>(L, table, name);
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<GameMessaging>::Register(lua_State* L)
{
    RequireType<EngineMessaging>(L);
    CreateClassTable<GameMessaging>(L);
    for (const GameType& t : kGameTypes)
    {
        const MessageTypeInfo* record = fMessageTypeRecord(t.type);
        lua_pushinteger(L, lua_Integer(record ? record->typeIndex : 0xFFFFFFFFu));
        lua_setfield(L, -2, t.constant);
    }
    // engine table, game table: the engine's table becomes the game table's metatable.
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
}
