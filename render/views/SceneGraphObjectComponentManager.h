// The "SceneGraphObject" component and the simulation side's render flags: a flag set on an
// entity (optionally on its transform subtree) is kept as a binding and re-evaluated every frame,
// so render objects that appear or children attached later get the flag too. Invariant: at most
// one binding per (root, mask); after the frame's update no binding covers nothing.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class RenderComponentTable;
class TransformManager;

class SceneGraphObjectComponentManager final : public ComponentManagerBase
{
public:
    SceneGraphObjectComponentManager();
    ~SceneGraphObjectComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The table comes from the world's scene-graph service.
    void Bind(TransformManager* transforms, RenderComponentTable* table, Messaging::Manager* messaging);
    bool IsMember(EntityID entity) const { return m_members.Contains(entity); }

    void ModifyFlags(EntityID entity, uint32_t mask, bool set, bool recursive);
    void UpdateFlagBindings();
    void OnEntitiesAboutToBeDestroyed(const EntityID* entities, uint64_t count);

    uint64_t BindingCount() const { return m_bindings.Count(); }
    // The covered entities of the binding (root, mask) in ascending id order, or null.
    const fArray<EntityID>* Covered(EntityID root, uint32_t mask) const;

private:
    struct Binding
    {
        EntityID root;
        uint32_t mask;
        bool recursive;
        fArray<EntityID> covered;  // ascending, each with a handle when it was built
    };

    void BuildCovered(EntityID root, bool recursive, fArray<EntityID>& out) const;
    void Post(const fArray<EntityID>& entities, uint32_t value, uint32_t mask) const;
    void PostOne(EntityID entity, uint32_t value, uint32_t mask) const;
    int64_t FindBinding(EntityID root, uint32_t mask) const;
    void RemoveBinding(uint64_t index);

    TransformManager* m_transforms = nullptr;
    RenderComponentTable* m_table = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    fHashMap<EntityID, uint8_t> m_members;
    mutable fCriticalSection m_lock;
    fArray<Binding> m_bindings;
    Messaging::MessageReceiver* m_destroyReceiver = nullptr;
    bool m_destroyRegistered = false;
};
