// The park rating's components, its periodic sum and the guests' arrival test.
#include "Src/Game/Park/ParkRatingComponentManager.h"

#include "Src/Game/GameLog.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Park
{
ParkRatingComponentManager::ParkRatingComponentManager() : ComponentManagerBase(fStringA("ParkRating")) {}

ParkRatingComponentManager::~ParkRatingComponentManager() = default;

void ParkRatingComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    ResourceContext* context = world ? world->GetResourceContext() : nullptr;
    if (context)
    {
        // The data stays with the content that the world keeps loaded; the reference is not kept.
        ResourceReference reference{fStringA(kSettingsName), context};
        m_settings = static_cast<const ParkRatingSettings*>(reference.Data());
    }
    if (!m_settings)
        fLogError(g_logGame, "Game", "ParkRating: no \"Default\" ParkRatingSettings resource; guests will not arrive");
}

bool ParkRatingComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
        m_components[batch[i].entity] = static_cast<const ParkRatingSpec*>(batch[i].spec);
    m_countdown = 0.0f;
    return true;
}

void ParkRatingComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
        m_components.Erase(entities[i]);
    m_countdown = 0.0f;
}

void ParkRatingComponentManager::Advance()
{
    AdvanceBy(TimeStep());
}

void ParkRatingComponentManager::AdvanceBy(float t)
{
    m_countdown -= t;
    if (m_countdown <= 0.0f)
    {
        Recompute();
        m_countdown = kRecomputePeriod;
    }
}

void ParkRatingComponentManager::Recompute()
{
    uint64_t total = 0;
    for (auto it = m_components.begin(); it != m_components.end(); ++it)
        if (const ParkRatingSpec* spec = it->value)
            total += spec->RatingPoints;
    m_pointsTotal = total;
    // Through a float on purpose: totals above 2^24 keep only float precision.
    m_rating.store(uint64_t(float(total)), std::memory_order_release);
}

float ParkRatingComponentManager::GetGuestArrivalFactor() const
{
    if (!m_settings)
        return 0.0f;
    const float scaled = float(GetParkRating()) * m_settings->RatingScale;
    // Below 1 (or NaN) truncates to 0; the conversion of larger values saturates at the limit.
    uint64_t truncated = 0;
    if (scaled >= 1.0f)
        truncated = scaled >= 18446744073709551616.0f ? UINT64_MAX : uint64_t(scaled);
    const uint64_t limited = truncated < m_settings->RatingLimit ? truncated : m_settings->RatingLimit;
    return limited != 0 ? 1.0f : 0.0f;
}
} // namespace Game::Park
