// The "Facility" component: a building guests visit (a shop, a toilet) whose doorway, the child
// entity "EntranceExit", is announced to the crowd as a feature ('cdfa', 'cdfm', 'cdfr') and whose
// reachability is announced to the guest side ('gdba'). While the placement tools hold the facility
// (picked up) its doorway is no crowd feature. Invariant: a row's announced transform is the one the
// crowd was last told by an add or a move; a removal leaves it as it was.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

class TransformManager;

namespace Game::Facilities
{
struct FacilitySpec
{
    uint8_t pickedUp = 0;
};

struct FacilityRow
{
    bool pickedUp = false;
    fTransformQ announced{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
};

class FacilityComponentManager final : public ComponentManagerBase
{
public:
    // The facility's doorway entity; 0 when it has none.
    using EntranceLookup = std::function<EntityID(EntityID facility)>;

    FacilityComponentManager();
    ~FacilityComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(FacilitySpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Tests and worlds without a component set.
    void SetServices(Messaging::Manager* messaging, TransformManager* transforms, EntranceLookup entrance);

    // The placement tools hold (true) or release (false) the facility; an unchanged value posts
    // nothing.
    void SetPickedUp(EntityID facility, bool pickedUp);
    // Announces the doorway where it lies under the facility's new world transform. Only for a
    // facility that is not picked up.
    void MoveFacility(EntityID facility, const fTransformQ& facilityWorld);

    const FacilityRow* RowOf(EntityID facility) const;

private:
    void AddEntranceFeature(EntityID facility, FacilityRow& row);
    void RemoveEntranceFeature(EntityID facility, const FacilityRow& row);
    void PostAccessible(EntityID facility, bool accessible);

    Messaging::Manager* m_messaging = nullptr;
    TransformManager* m_transforms = nullptr;
    EntranceLookup m_entrance;
    std::unordered_map<EntityID, FacilityRow> m_rows;
};
} // namespace Game::Facilities
