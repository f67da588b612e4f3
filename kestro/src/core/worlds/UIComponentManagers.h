// The world's interface managers "ModelUITexture" and "UIEntityName" as stand-ins until the model
// UI is built: they accept their components as every stand-in does and carry what the interface
// script class reads, two tables of model UI wrappers and the entity name tokens' prefix.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/LuaRef.h"

#include <cstdint>

class ModelUITextureComponentManager final : public EngineComponentManagerStub, public ModelUIWrapperTables
{
public:
    static constexpr uint32_t kWrapperTables = 2;

    ModelUITextureComponentManager() : EngineComponentManagerStub("ModelUITexture") {}
    void Shutdown() override;
    // The first table that holds the entity answers; null when neither does.
    const LuaRef* FindWrapper(uint64_t entity) const override;
    // Tables past the second are ignored.
    void SetWrapper(uint32_t table, EntityID entity, const LuaRef& wrapper);
    void RemoveWrapper(uint32_t table, EntityID entity);

private:
    fTreeMap<EntityID, LuaRef> m_wrappers[kWrapperTables];
};

class UIEntityNameComponentManager final : public EngineComponentManagerStub, public UIEntityNamePrefix
{
public:
    UIEntityNameComponentManager() : EngineComponentManagerStub("UIEntityName") {}
    // The prefix's text, as its symbol reads in the current language (empty for none).
    fStringA NameTokenPrefix() const override { return m_prefix; }
    void SetNameTokenPrefix(const fStringA& text) { m_prefix = text; }

private:
    fStringA m_prefix;
};
