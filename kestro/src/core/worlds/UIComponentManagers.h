// The world's interface managers "ModelUITexture" and "UIEntityName" as stand-ins until the model
// UI is built: they accept their components and carry the tables the interface script class
// reads, two tables of model UI wrappers and the entity name tokens' prefix. Game thread only.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "script/host/LuaRef.h"

#include <cstdint>

// Both stand-ins only keep which entities hold their component.
class UIComponentManagerStandIn : public ComponentManagerBase
{
public:
    explicit UIComponentManagerStandIn(const char* name) : ComponentManagerBase(fStringA(name)) {}
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override { m_entities.Clear(); }
    int64_t GetSpecSize() const override { return 0; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

private:
    fHashMap<EntityID, uint8_t> m_entities;
};

class ModelUITextureComponentManager final : public UIComponentManagerStandIn, public ModelUIWrapperTables
{
public:
    static constexpr uint32_t kWrapperTables = 2;

    ModelUITextureComponentManager() : UIComponentManagerStandIn("ModelUITexture") {}
    void Shutdown() override;
    // The first table that holds the entity answers; null when neither does.
    const LuaRef* FindWrapper(uint64_t entity) const override;
    // Tables past the second are ignored.
    void SetWrapper(uint32_t table, EntityID entity, const LuaRef& wrapper);
    void RemoveWrapper(uint32_t table, EntityID entity);

private:
    fTreeMap<EntityID, LuaRef> m_wrappers[kWrapperTables];
};

class UIEntityNameComponentManager final : public UIComponentManagerStandIn, public UIEntityNamePrefix
{
public:
    UIEntityNameComponentManager() : UIComponentManagerStandIn("UIEntityName") {}
    // The prefix's text, as its symbol reads in the current language (empty for none).
    fStringA NameTokenPrefix() const override { return m_prefix; }
    void SetNameTokenPrefix(const fStringA& text) { m_prefix = text; }

private:
    fStringA m_prefix;
};
