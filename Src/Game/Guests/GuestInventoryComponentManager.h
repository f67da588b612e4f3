// The guest's equipped items ("GuestInventory", three slots per guest, filled from the "Inventory"
// database's equippable data) and their props on the visuals entity ("GuestInventoryVisuals").
// Invariant: a slot's carry kind is 255 exactly when its item is empty; every change of a slot
// posts one 'gicm'. Hats sit on the head and hide the hair while they are worn.
#pragma once

#include "data/database/PreparedStatementInstance.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

class NamedDatabase;

class ComponentRegistry;

namespace Game::Guests
{
class GuestLogicalComponentManager;
class GuestVisualComponentManager;

constexpr uint32_t kInventorySlots = 3;
constexpr uint8_t kNoCarryKind = 255;

struct EquippedItem
{
    SymbolHandle item;  // empty when the slot is
    uint8_t slot = 0;
    uint8_t carryKind = kNoCarryKind;
};

// The entities of props: the program queues prefab creations and destroys through the world.
class GuestPropEntities
{
public:
    virtual ~GuestPropEntities() = default;
    // The id of the entity queued from the prefab as a child of `parent` (identity transform).
    virtual EntityID CreateProp(const char* prefab, EntityID parent) = 0;
    virtual void DestroyEntity(EntityID entity) = 0;
};

class GuestInventoryVisualsComponentManager final : public ComponentManagerBase
{
public:
    GuestInventoryVisualsComponentManager();
    ~GuestInventoryVisualsComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    // The props stay: they go with the visuals entity's children.
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    void SetServices(GuestPropEntities* entities, GuestVisualComponentManager* visuals);

    // Replaces the slot's prop with one of the prefab (null or empty: none).
    void SetItemVisual(EntityID visuals, uint32_t slot, const char* propName);
    // The prop entity of a slot, 0 for none or an unknown visuals entity.
    EntityID Prop(EntityID visuals, uint32_t slot) const;

private:
    struct Props
    {
        EntityID prop[kInventorySlots] = {};
    };
    GuestPropEntities* m_entities = nullptr;
    GuestVisualComponentManager* m_visuals = nullptr;
    std::unordered_map<EntityID, Props> m_props;
};

class GuestInventoryComponentManager final : public ComponentManagerBase
{
public:
    // The component id registered under "GuestInventory"; the registry's invalid id (-1) when it is not.
    static int32_t LookupComponentID(const ComponentRegistry& registry);
    static constexpr const char* kStatement = "GetInventoryItemEquippableData";

    GuestInventoryComponentManager();
    ~GuestInventoryComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // The database is read from the first guest on; tests and worlds without a component set.
    void SetServices(NamedDatabase* database, Messaging::Manager* messaging, GuestInventoryVisualsComponentManager* props,
                     GuestLogicalComponentManager* logical);

    // The program's databases load with the content: the "Inventory" database is looked up when
    // the first guest comes.
    void SetDatabaseLookup(std::function<NamedDatabase*()> lookup) { m_lookup = std::move(lookup); }

    void AddInventory(EntityID guest);
    void EquipItem(EntityID guest, const char* itemName);
    void UnequipItem(EntityID guest, uint32_t slot);
    // 255 for an empty slot or a guest without the component.
    uint8_t GetCarryKind(EntityID guest, uint32_t slot) const;
    const EquippedItem* Slots(EntityID guest) const;
    // False for an item the database does not know.
    bool QueryEquippableData(const char* itemName, fStringA& propName, uint8_t& slot, uint8_t& carryKind);

private:
    EntityID VisualsOf(EntityID guest) const;
    void PostChanged(const char* propName, EntityID guest, EntityID visuals, uint8_t slot, uint8_t carryKind,
                     bool equipped) const;

    struct Slots3
    {
        EquippedItem slot[kInventorySlots];
    };
    NamedDatabase* m_database = nullptr;
    std::function<NamedDatabase*()> m_lookup;
    Kestro::Database::InstanceHandle m_statement;
    bool m_opened = false;
    Messaging::Manager* m_messaging = nullptr;
    GuestInventoryVisualsComponentManager* m_props = nullptr;
    GuestLogicalComponentManager* m_logical = nullptr;
    std::unordered_map<EntityID, Slots3> m_slots;
};
} // namespace Game::Guests
