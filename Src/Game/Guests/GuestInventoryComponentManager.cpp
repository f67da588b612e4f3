// Guest inventories: the equippable-data lookup, the slots and their props.
#include "Src/Game/Guests/GuestInventoryComponentManager.h"

#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "data/database/NamedDatabase.h"
#include "data/database/PreparedStatement.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

// Resolves an item name through a prepared statement into a prop prefab, a slot and a carry kind,
// and keeps the result per guest. EquipItem and UnequipItem write the guest's slot first, then ask
// GuestLogical for the visuals entity, have SetItemVisual swap the prop there and post the change.
// The slots are keyed by guest and the props by visuals entity, so both entities must have been
// added to their managers before a prop can appear. The statement is opened by the first
// AddInventory, and until then each query fails.
KESTRO_LOG_CHANNEL(g_logGuestInventory, "Guests");

namespace Game::Guests
{
using namespace Kestro::Database;

GuestInventoryVisualsComponentManager::GuestInventoryVisualsComponentManager()
    : ComponentManagerBase(fStringA("GuestInventoryVisuals"))
{
}

GuestInventoryVisualsComponentManager::~GuestInventoryVisualsComponentManager() = default;

void GuestInventoryVisualsComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // The cast yields null for a manager of another type. SetItemVisual copes with a null
    // m_visuals by hanging props on the visuals entity itself and leaving the hair alone.
    if (set)
        m_visuals = dynamic_cast<GuestVisualComponentManager*>(FindComponentManagerByName(*set, "GuestVisual"));
}

void GuestInventoryVisualsComponentManager::SetServices(GuestPropEntities* entities, GuestVisualComponentManager* visuals)
{
    m_entities = entities;
    m_visuals = visuals;
}

bool GuestInventoryVisualsComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
        m_props[batch[i].entity] = Props{};
    return true;
}

void GuestInventoryVisualsComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
        m_props.erase(entities[i]);
}

void GuestInventoryVisualsComponentManager::SetItemVisual(EntityID visuals, uint32_t slot, const char* propName)
{
    auto it = m_props.find(visuals);
    if (it == m_props.end() || slot >= kInventorySlots)
        return;
    // A reference into the table, so that clearing and refilling the prop below update the stored
    // row directly.
    EntityID& prop = it->second.prop[slot];
    // Slot 2 is the hat: on the head, with the hair hidden under it.
    const uint32_t attach = slot == 2 ? kPartHead : kPartTorso;
    // The old prop goes before the new name is looked at, so a null name just empties the slot.
    // Taking off a hat shows the hair again; when another hat follows, the hair is hidden once
    // more further down.
    if (prop != kNoEntity)
    {
        if (slot == 2 && m_visuals)
            m_visuals->SetPartHidden(visuals, kPartHair, false);
        if (m_entities)
            m_entities->DestroyEntity(prop);
        prop = kNoEntity;
    }
    if (!propName || !*propName)
        return;
    const GuestVisualParts* parts = m_visuals ? m_visuals->Find(visuals) : nullptr;
    // Without a part entity the prop falls back to the visuals entity as its parent. A hat on
    // visuals that lack a head part is therefore still created, but the hair stays visible.
    const EntityID part = parts ? parts->partEntity[attach] : kNoEntity;
    if (slot == 2 && part != kNoEntity)
        m_visuals->SetPartHidden(visuals, kPartHair, true);
    if (m_entities)
        prop = m_entities->CreateProp(propName, part != kNoEntity ? part : visuals);
}

EntityID GuestInventoryVisualsComponentManager::Prop(EntityID visuals, uint32_t slot) const
{
    auto it = m_props.find(visuals);
    return it == m_props.end() || slot >= kInventorySlots ? kNoEntity : it->second.prop[slot];
}

GuestInventoryComponentManager::GuestInventoryComponentManager() : ComponentManagerBase(fStringA("GuestInventory")) {}

GuestInventoryComponentManager::~GuestInventoryComponentManager() = default;

void GuestInventoryComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    if (!set)
        return;
    m_props = dynamic_cast<GuestInventoryVisualsComponentManager*>(FindComponentManagerByName(*set, "GuestInventoryVisuals"));
    m_logical = dynamic_cast<GuestLogicalComponentManager*>(FindComponentManagerByName(*set, "GuestLogical"));
}

void GuestInventoryComponentManager::SetServices(NamedDatabase* database, Messaging::Manager* messaging,
                                                 GuestInventoryVisualsComponentManager* props,
                                                 GuestLogicalComponentManager* logical)
{
    m_database = database;
    // Dropping the instance and clearing m_opened makes the next AddInventory open a statement on
    // the new database. Guests already present keep their slots, but equip nothing new until that
    // happens.
    m_statement = InstanceHandle();
    m_opened = false;
    m_messaging = messaging;
    m_props = props;
    m_logical = logical;
}

bool GuestInventoryComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
        AddInventory(batch[i].entity);
    return true;
}

void GuestInventoryComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
        m_slots.erase(entities[i]);
}

// The statement instance is made once, at the first guest, and kept for the world's life; without
// the database or its statement guests equip nothing (told once).
void GuestInventoryComponentManager::AddInventory(EntityID guest)
{
    if (!m_opened)
    {
        // Set before the attempt, so a failure is neither retried nor logged again for later
        // guests.
        m_opened = true;
        if (!m_database && m_lookup)
            m_database = m_lookup();
        PreparedStatement* statement = m_database ? m_database->FindStatement(fStringA(kStatement)) : nullptr;
        if (statement)
            m_statement = statement->CreateInstance();
        if (!m_database)
            fLogError(g_logGuestInventory, "Guests", "GuestInventory: no \"Inventory\" database; guests equip nothing");
        else if (!m_statement)
            fLogError(g_logGuestInventory, "Guests",
                      "GuestInventory: no \"Inventory\" statement \"%s\"; guests equip nothing", kStatement);
    }
    m_slots[guest] = Slots3{};
}

bool GuestInventoryComponentManager::QueryEquippableData(const char* itemName, fStringA& propName, uint8_t& slot,
                                                         uint8_t& carryKind)
{
    // 255 doubles as the mark for "no row": the slot keeps it unless a result overwrites it, and
    // the return value tests just that. A row with slot 2 and carry kind 1 gives true; an unknown
    // item leaves 255 and gives false.
    slot = kNoCarryKind;
    carryKind = kNoCarryKind;
    propName = fStringA();
    PreparedStatementInstance* q = m_statement.Get();
    if (!q || !itemName)
        return false;
    StatementParameterHandle value = StatementParameterValue::Numbered(1);
    value->SetText(fStringA(itemName));
    q->BindParameter(value);
    if (q->AreAllRequiredParametersBound())
        q->BindComplete();
    q->Step();
    if (q->IsReadyForResult())
    {
        // The statement must select the prefab name, the slot and the carry kind in this order. A
        // null name becomes an empty string, so such an item is equipped and announced but gets no
        // prop.
        const char* text = q->GetColumnText(0);
        propName = text ? fStringA(text) : fStringA();
        slot = uint8_t(q->GetColumnInt64(1));
        carryKind = uint8_t(q->GetColumnInt64(2));
    }
    // An instance in error stays there; every other state goes back to binding.
    if (q->GetState() != State_Error)
        q->Reset(true);
    return slot != kNoCarryKind;
}

EntityID GuestInventoryComponentManager::VisualsOf(EntityID guest) const
{
    return m_logical ? m_logical->GetVisualsEntityID(guest) : kNoEntity;
}

void GuestInventoryComponentManager::PostChanged(const char* propName, EntityID guest, EntityID visuals, uint8_t slot,
                                                 uint8_t carryKind, bool equipped) const
{
    if (m_messaging)
        Crowd::GuestInventoryChangedMessage::Post(*m_messaging, guest, visuals, slot, carryKind, equipped, propName);
}

void GuestInventoryComponentManager::EquipItem(EntityID guest, const char* itemName)
{
    auto it = m_slots.find(guest);
    if (it == m_slots.end())
        return;
    fStringA prop;
    uint8_t slot = 0, carryKind = 0;
    // The slot comes from the data and is used as an array index, so it is checked before anything
    // is written: a row naming slot 7 is refused and the guest keeps what it had.
    if (!QueryEquippableData(itemName, prop, slot, carryKind) || slot >= kInventorySlots)
        return;
    // An occupied slot is overwritten without an unequip: SetItemVisual destroys the old prop, and
    // receivers get one message, for the new item.
    EquippedItem& item = it->second.slot[slot];
    item.item = SymbolHandle(itemName);
    item.slot = slot;
    item.carryKind = carryKind;
    // The slot stays recorded and the message is still posted when no visuals entity is found;
    // just the prop is missing then.
    const EntityID visuals = VisualsOf(guest);
    if (m_props)
        m_props->SetItemVisual(visuals, slot, prop.CStr());
    PostChanged(prop.CStr(), guest, visuals, slot, carryKind, true);
}

void GuestInventoryComponentManager::UnequipItem(EntityID guest, uint32_t slot)
{
    auto it = m_slots.find(guest);
    // The carry kind tells whether the slot is filled, so unequipping an empty slot, or the same
    // slot twice, posts nothing.
    if (it == m_slots.end() || slot >= kInventorySlots || it->second.slot[slot].carryKind == kNoCarryKind)
        return;
    EquippedItem& item = it->second.slot[slot];
    // Item and carry kind are cleared together, because readers take either one as the sign of an
    // empty slot.
    item.item = SymbolHandle();
    item.carryKind = kNoCarryKind;
    const EntityID visuals = VisualsOf(guest);
    if (m_props)
        m_props->SetItemVisual(visuals, slot, nullptr);
    PostChanged(nullptr, guest, visuals, uint8_t(slot), kNoCarryKind, false);
}

uint8_t GuestInventoryComponentManager::GetCarryKind(EntityID guest, uint32_t slot) const
{
    auto it = m_slots.find(guest);
    return it == m_slots.end() || slot >= kInventorySlots ? kNoCarryKind : it->second.slot[slot].carryKind;
}

const EquippedItem* GuestInventoryComponentManager::Slots(EntityID guest) const
{
    auto it = m_slots.find(guest);
    // Points at the first of kInventorySlots entries inside the map's row. It survives the adding
    // of other guests, but dangles once this guest's component is removed.
    return it == m_slots.end() ? nullptr : it->second.slot;
}

int32_t GuestInventoryComponentManager::LookupComponentID(const ComponentRegistry& registry)
{
    return registry.FindIdByName("GuestInventory");
}

} // namespace Game::Guests
