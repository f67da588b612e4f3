// api.scenegraph: game scripts hide entities, bind visibility providers, set the interface colours
// and set or blend render parameters from tables. Arguments are checked on the simulation side
// and every call becomes one message to the render side's scene graph; nothing waits for it.
// Script thread only.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "render/views/SceneGraphPosting.h"
#include "script/host/binding/LuaAPI.h"

#include <cstdint>
#include <map>

class BoundingVolumeComponentManager;
class RenderComponentTable;
class SceneGraphObjectComponentManager;
class fRenderParameter;
class fRenderParameterGroup;
namespace Messaging
{
class Manager;
}

// Turns script values into render parameters, by kind name ("float", "vector3", ...).
class SceneGraphValueFactory
{
public:
    // Tables are expanded at most this deep; a table already being expanded on the current path
    // adds nothing (a self-referencing table would never end).
    static constexpr uint32_t kMaxDepth = 32;
    using Creator = fRenderParameter* (*)(const char* name, Kestro::Lua::lua_State* L, int index);

    SceneGraphValueFactory();

    // A group with an empty name holding every pair of the table at index (any other value: an
    // empty group).
    fRenderParameterGroup* BuildGroup(Kestro::Lua::lua_State* L, int index) const;

private:
    void AddEntries(fRenderParameterGroup* group, const fStringA& fullName, Kestro::Lua::lua_State* L, int table,
                    const void** path, uint32_t depth) const;
    fRenderParameter* MakeEntry(const fStringA& name, Kestro::Lua::lua_State* L, int value, const void** path,
                                uint32_t depth) const;
    fRenderParameter* MakeTyped(const fStringA& name, Kestro::Lua::lua_State* L, int table) const;

    std::map<fStringA, Creator> m_single;
    std::map<fStringA, Creator> m_array;
};

namespace Kestro::LuaScript::API
{
class SceneGraph : public LuaAPI
{
public:
    SceneGraph() = default;
    ~SceneGraph() override = default;

    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Outside a world (tests): the managers and messaging a world would give.
    void Bind(Messaging::Manager* messaging, RenderComponentTable* table, SceneGraphObjectComponentManager* objects,
              BoundingVolumeComponentManager* volumes);

    // The render handle of an entity, -1 when it is not in the scene graph.
    int64_t RenderHandle(uint64_t entity) const;
    void SetHidden(uint64_t entity, bool hidden, bool recursive);
    // Binds (or with provider 0 unbinds) the entity's render object to the provider's volume.
    SceneGraphPosting::ProviderResult SetVisibilityProvider(uint64_t entity, uint64_t provider);
    // Set mode without a second parameter, blend mode with one. False when no message could be
    // made (the parameters are freed then).
    bool PostParameters(fRenderParameter* first, fRenderParameter* second, float t);
    // The packed colour (alpha 24-31, red, green, blue) as "View.Bindings.UIColour<slot>"; a
    // slot outside 0-3 is ignored.
    bool SetUIColour(uint32_t colour, uint32_t slot);

    const SceneGraphValueFactory& Factory() const { return m_factory; }

private:
    Messaging::Manager* m_messaging = nullptr;
    RenderComponentTable* m_table = nullptr;
    SceneGraphObjectComponentManager* m_objects = nullptr;
    BoundingVolumeComponentManager* m_volumes = nullptr;
    SceneGraphValueFactory m_factory;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::SceneGraph, "Kestro::LuaScript::API::SceneGraph", nullptr);
