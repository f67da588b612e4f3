// api.park of a world's game script set: the park boundary, the open state, the rating, the
// park's clock and calendar and the entrance, as the park's services and managers keep them.
// Script thread only; the bounds service guards its own state.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "script/host/binding/LuaAPI.h"

class ParkBoundsService;
class ParkOpenForGuestsState;
class ComponentManagerBase;

namespace Game::Park
{
class ParkRatingComponentManager;
class ParkTimeComponentManager;
}

// What the park asks of the guest entrance and exit manager: the entities of its two sets. A
// manager without these answers (the stand-in until guests exist) counts as having none.
class ParkEntranceSets
{
public:
    virtual ~ParkEntranceSets() = default;
    virtual uint64_t EntranceCount() const = 0;
    virtual EntityID Entrance(uint64_t i) const = 0;
    virtual uint64_t ExitCount() const = 0;
    virtual EntityID Exit(uint64_t i) const = 0;
    virtual fVector3 WorldPosition(EntityID entity) const = 0;
};

namespace Game::LuaScript::API
{
class Park final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Null without a world. Managers are looked up on first use: the set gets its world before
    // the world makes its managers.
    ParkBoundsService* Bounds() const;
    ParkOpenForGuestsState* OpenState() const;
    Game::Park::ParkRatingComponentManager* Rating();
    Game::Park::ParkTimeComponentManager* Time();
    const ParkEntranceSets* Entrances();

private:
    ComponentManagerBase* FindManager(const char* name) const;

    Game::Park::ParkRatingComponentManager* m_rating = nullptr;
    Game::Park::ParkTimeComponentManager* m_time = nullptr;
    const ParkEntranceSets* m_entrances = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Park, "Game::LuaScript::API::Park", nullptr);
