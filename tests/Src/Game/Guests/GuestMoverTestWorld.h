// Guests for the mover's callers: transforms in a map (the mover writes back into it), fixed
// attributes and carried items, visuals at a fixed id offset (0: none).
#pragma once

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"

#include <map>

struct MapGuestWorld final : Game::Crowd::CrowdLocomotionWorld
{
    std::map<EntityID, fTransformQ> at;
    uint8_t gender = 0, age = 0;
    uint8_t carried[2] = {255, 255};
    EntityID visualsOffset = 0;

    uint32_t TransformIndex(EntityID e) override { return uint32_t(e); }
    bool WorldTransform(EntityID e, fTransformQ& out) override
    {
        auto it = at.find(e);
        if (it == at.end())
            return false;
        out = it->second;
        return true;
    }
    bool LocalTransform(EntityID e, fTransformQ& out) override { return WorldTransform(e, out); }
    void SetLocalTransform(EntityID e, const fTransformQ& t) override { at[e] = t; }
    void SetParentKeepingWorld(EntityID, EntityID) override {}
    void ClearParentKeepingWorld(EntityID) override {}
    void GuestAttributes(EntityID, uint8_t& outGender, uint8_t& outAge) override
    {
        outGender = gender;
        outAge = age;
    }
    EntityID GuestVisuals(EntityID g) override { return visualsOffset ? g + visualsOffset : kNoEntity; }
    void GuestCarriedItems(EntityID, uint8_t out[2]) override
    {
        out[0] = carried[0];
        out[1] = carried[1];
    }
    bool GuestNeeds(EntityID, float*) override { return false; }
    void HoldAssetPackage(EntityID, bool) override {}
};
