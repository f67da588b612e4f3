// api.content: the installation's content packs and their enumeration, the request to load
// content, the language and region names, and the loaded resources of an entity's asset package
// by type. Script thread only; the content manager's enumeration thread only sets the flags
// read here.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/binding/LuaAPI.h"

namespace Resource
{
class AssetPackageProvider;
class ContentFolderManager;
} // namespace Resource

namespace Kestro::LuaScript::API
{
class Content : public LuaAPI
{
public:
    // Caches the application's content manager (kept when the application has none).
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // The world's asset package provider; null without a context.
    void Initialise(ScriptContext* context) override;

    Resource::ContentFolderManager* ContentManager() const { return m_contentManager; }
    Resource::AssetPackageProvider* PackageProvider() const { return m_packageProvider; }

private:
    Resource::ContentFolderManager* m_contentManager = nullptr;
    Resource::AssetPackageProvider* m_packageProvider = nullptr;
};

// GetModelStats' table of a loaded "model2" record (the renderers' model of a set): {lods =
// {{numBatches, numTris}, ...}}, a level's batches its mesh and secondary reference ranges
// together; {} for no model.
void PushModelStats(Kestro::Lua::lua_State* L, const void* model);

// The resources of a context grouped by type name: a type list (ASCII case ignored; empty for
// every type) and a name filter (a substring, ASCII case ignored; empty for every name). Each
// name is kept once per type.
class ResourceFilter final : public ResourceEnumerator
{
public:
    ResourceFilter(fArray<fStringA> types, fStringA nameFilter);
    void VisitResource(const char* name, const char* extension, void* data, ResourceTypeDesc* type) override;

    const fTreeMap<fStringA, fTreeSet<fStringA>>& Result() const { return m_result; }

private:
    fArray<fStringA> m_types;
    fStringA m_nameFilter;
    fTreeMap<fStringA, fTreeSet<fStringA>> m_result;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Content, "Kestro::LuaScript::API::Content", nullptr);
