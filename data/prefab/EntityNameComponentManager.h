// The "EntityName" component manager: the names the prefab manager gives its entities, and the
// path lookups over the transform hierarchy that worlds answer through it. Names are not copied:
// they point into the entities' EntityName parameter blocks, which live as long as the component.
// A name stored by transform slot counts only while the slot still belongs to the named entity.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class TransformManager;

class EntityNameComponentManager final : public ComponentManagerBase
{
public:
    static constexpr uint32_t kInitialSlots = 1024;

    EntityNameComponentManager();
    ~EntityNameComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(const char*); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Without Init (tests, tools) the manager is given its transform manager directly.
    void SetTransformManager(TransformManager* transforms) { m_transforms = transforms; }
    bool SetEntityName(EntityID entity, const char* text);

    // Separators '/' and '\'; a leading one starts at the hierarchy's root. 0 when nothing matches.
    EntityID FindEntityByPath(EntityID from, const char* path);
    const char* GetEntityName(EntityID entity) const;
    // The names from the top-level ancestor down, '/' between; "???" for an unnamed entity without
    // a transform and for unnamed links. No length limit.
    fStringA GetEntityPath(EntityID entity);

private:
    uint32_t SlotOf(EntityID entity) const;
    // The name of the slot when it still belongs to its entity; null otherwise.
    const char* SlotName(uint32_t slot, uint32_t* length) const;
    EntityID FindUnparented(const char* rest) const;

    TransformManager* m_transforms = nullptr;
    fArray<const char*> m_names;
    fArray<uint32_t> m_lengths;
    fArray<EntityID> m_owners;
    fHashMap<const char*, EntityID> m_byName;
    fHashMap<EntityID, const char*> m_byEntity;
    fHashMap<EntityID, uint32_t> m_slotOf;  // the slot each name was stored in
};
