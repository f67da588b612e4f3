// A ride world without a park: every named prefab exists and entities are made at once. Saves of
// rides written outside the game (the content's writer) and the save client's fuzzing need the
// rides' tokens and entity references, nothing of a running park.
#pragma once

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideWorldServices.h"

namespace Game::Rides
{
class OfflineRideWorld final : public RideWorldServices
{
public:
    bool HasPrefab(const fStringA& name) override { return name.Length() != 0; }
    EntityID QueueCreateEntity(const RideEntityRequest& r) override
    {
        return r.preassigned != kNoEntity ? r.preassigned : m_next++;
    }
    int64_t TakeRequestToken() override { return m_token++; }
    bool HaveRequestsCompleted(int64_t) override { return true; }
    void DestroyEntity(EntityID) override {}
    void SetLocalTransform(EntityID, const fTransformQ&) override {}
    fTransformQ GetLocalTransform(EntityID) override { return IdentityTransform(); }
    EntityID FindEntityByPath(EntityID from, const char*) override { return from; }
    void SetHidden(EntityID, bool) override {}
    // Every key maps to itself (old saves' keys included); no ride type has a support base.
    bool QueryRides(const char* statement, const fStringA& parameter, fStringA& out) override
    {
        const bool mapsKeys = fStringA(statement) == fStringA("GetKeyForPreV5Saves") && parameter.Length() != 0;
        out = mapsKeys ? parameter : fStringA();
        return mapsKeys;
    }

private:
    EntityID m_next = 1000;
    int64_t m_token = 1;
};
} // namespace Game::Rides
