// api.undo: change lists built and run from script through the world's undo manager (preview,
// commit, cancel, restore to a tag) and the checkpoints of its undo history behind Undo and Redo.
// Change lists, tags and completion tokens reach scripts as counted boxes; a box holds one
// reference, dropped when the box is collected. Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"
#include "undo/OperationComplete.h"
#include "undo/UndoChangeList.h"
#include "undo/UndoTag.h"

class UndoHistory;
class UndoManager;

namespace Kestro::LuaScript::API
{
class Undo : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Looks up the context's undo manager and history; both null without a context. The context
    // itself is not kept.
    void Initialise(ScriptContext* context) override;

    UndoManager* Manager() const { return m_undoManager; }
    UndoHistory* History() const { return m_history; }

private:
    UndoManager* m_undoManager = nullptr;
    UndoHistory* m_history = nullptr;
};
} // namespace Kestro::LuaScript::API

namespace UndoScript
{
// The __gc handlers of the three box classes: each drops its box's reference.
int CollectChangeList(Kestro::Lua::lua_State* L);
int CollectTag(Kestro::Lua::lua_State* L);
int CollectCompletion(Kestro::Lua::lua_State* L);
// Pushes a box holding a new reference to the token's state, or nil for none.
void PushCompletion(Kestro::Lua::lua_State* L, const Kestro::Undo::CompletionOwner& token);
} // namespace UndoScript

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Undo, "Kestro::LuaScript::API::Undo", nullptr);
KESTRO_LUA_CLASS(Kestro::Undo::UndoChangeList, "Kestro::Undo::UndoChangeList", &UndoScript::CollectChangeList);
KESTRO_LUA_CLASS(Kestro::Undo::UndoTag, "Kestro::Undo::UndoTag", &UndoScript::CollectTag);
KESTRO_LUA_CLASS(Kestro::Undo::OperationComplete, "Kestro::Undo::OperationComplete", &UndoScript::CollectCompletion);
