// api.transform (and the per-world "transform"): entity transforms and the transform hierarchy of
// the context's world through its Transform component manager. Without a world the methods write
// nothing and return nothing. Game thread only.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "script/host/binding/LuaAPI.h"

#include <cstdint>
#include <type_traits>

class TransformManager;

namespace Kestro::LuaScript::API
{
class Transform : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Caches the manager the context's component set holds under the "Transform" id; null
    // without a context, a set or that component.
    void Initialise(ScriptContext* context) override;

    TransformManager* Manager() const { return m_transforms; }

    // The debug walk of the hierarchy: from the root's children (entity 0), or from an entity with
    // a transform (itself at depth 0, its subtree below). Each line is `depth` spaces then the
    // entity id; `line` gets them in walk order. Nothing without a manager.
    template <class Line>
    void ReportHierarchy(EntityID entity, Line&& line) const;
    // The walk with its lines written to the script log at debug level.
    void DebugReportHierarchy(EntityID entity) const;

private:
    void WalkHierarchy(EntityID entity, void (*line)(void*, const char*), void* user) const;

    TransformManager* m_transforms = nullptr;
};

template <class Line>
void Transform::ReportHierarchy(EntityID entity, Line&& line) const
{
    using Callee = std::remove_reference_t<Line>;
    WalkHierarchy(
        entity, [](void* user, const char* text) { (*static_cast<Callee*>(user))(text); },
        const_cast<void*>(static_cast<const void*>(&line)));
}
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Transform, "Kestro::LuaScript::API::Transform", nullptr);
