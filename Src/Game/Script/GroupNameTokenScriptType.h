// The group name token script type: a building group's name key ("<name manager's name>.<id>")
// registered with the scenery name manager for as long as a script holds it, so the interface can
// ask for the group's name by it. A box holds one reference; the token unregisters when the last
// one goes. The manager must outlive its tokens (both are the world's). Script thread only.
#pragma once

#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/binding/LuaAPI.h"

#include <cstdint>

namespace Game::Editors
{
class SceneryNameManager;
}

namespace Game::LuaScript::API
{
class GroupNameToken final : public fRefCounted
{
public:
    // Registers with the manager (none: an empty name and nothing registered).
    GroupNameToken(Game::Editors::SceneryNameManager* names, int32_t groupID);
    const fStringA& Text() const { return m_text; }

private:
    ~GroupNameToken() override;

    Game::Editors::SceneryNameManager* m_names;
    fStringA m_idText;
    fStringA m_text;
};

namespace EditorsScript
{
int CollectGroupNameToken(Kestro::Lua::lua_State* L);
}
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::GroupNameToken, "GroupNameToken",
                 &Game::LuaScript::API::EditorsScript::CollectGroupNameToken);
