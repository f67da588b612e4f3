// The park rating: the sum of the rating points of every ParkRating component, recomputed by the
// frame task every 5 s of scaled time and on the frame after any addition or removal. Readers
// take the rating without a lock; additions and removals run in the entity manager's component
// processing, never beside Advance.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <atomic>
#include <cstdint>

namespace Game::Park
{
// The ParkRating component's specification record.
struct ParkRatingSpec
{
    uint32_t RatingPoints = 0;
};
static_assert(sizeof(ParkRatingSpec) == 4, "the ParkRating specification is 4 bytes");

// The data of a "parkratingsettings" resource (type "ParkRatingSettings").
struct ParkRatingSettings
{
    float RatingScale = 0.0f;  ///< guests admitted per rating point
    uint32_t RatingLimit = 0;  ///< at most this many guests
    // A group stays rating^StayPower x StayBase seconds, within +-StaySpread of that.
    float StayBase = 0.0f;
    float StayPower = 0.0f;
    float StaySpread = 0.0f;
};

class ParkRatingComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kRecomputePeriod = 5.0f;
    // The settings resource every world reads.
    static constexpr const char* kSettingsName = "Default:parkratingsettings";

    ParkRatingComponentManager();
    ~ParkRatingComponentManager() override;

    // Takes the "Default" settings from the world's resources; without them the settings stay
    // null (logged) and guests never arrive.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return int64_t(sizeof(ParkRatingSpec)); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The frame step "Game::Park::ParkRatingComponentManager::Advance" with the scaled frame step.
    void Advance();
    void AdvanceBy(float t);

    uint64_t GetParkRating() const { return m_rating.load(std::memory_order_acquire); }
    // 1 when the scaled rating, truncated and limited, is not zero; 0 otherwise or without settings.
    float GetGuestArrivalFactor() const;

    const ParkRatingSettings* Settings() const { return m_settings; }
    // Tests and tools: settings that did not come from the world's resources.
    void SetSettings(const ParkRatingSettings* settings) { m_settings = settings; }
    uint64_t ComponentCount() const { return m_components.Size(); }

private:
    void Recompute();

    fHashMap<EntityID, const ParkRatingSpec*> m_components;
    const ParkRatingSettings* m_settings = nullptr;
    float m_countdown = 0.0f;
    uint64_t m_pointsTotal = 0;
    std::atomic<uint64_t> m_rating{0};
};
} // namespace Game::Park
