// Night lighting: the light level from the day phase and the lamps it switches.
#include "Src/Game/Park/NightLightingComponentManager.h"

#include "kestro/src/core/time/fRandom.h"

#include <cinttypes>

namespace Game::Park
{
void NightLightingComponentManager::Layout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    // The sizes follow the order of Column: entity 8 bytes, render transform 4, threshold 1. Each
    // column is aligned to its own size, so a new column needs an entry here.
    static const uint16_t kSizes[kColumnCount] = {8, 4, 1};
    *size = kSizes[index];
    *alignment = kSizes[index];
}

NightLightingComponentManager::NightLightingComponentManager() : ComponentManagerBase(fStringA(kName)), m_lamps(m_layout)
{
}

NightLightingComponentManager::~NightLightingComponentManager()
{
    while (m_lamps.Count() != 0)
        m_lamps.RemoveRow(m_lamps.Count() - 1);
}

uint8_t NightLightingComponentManager::LightLevelOf(float p)
{
    // The clamp keeps the factor in 0..1, so the product below fits a uint8_t, and phases from
    // 0.925 up to 2 all give full light.
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    float factor = 0.0f;
    // Both ramps are 0.025 long. Phase 0.0875 is halfway down the morning ramp and 0.9125 halfway
    // up the evening one: each gives a factor of about 0.5, a level near 127.
    if (p < 0.1f)
        factor = 1.0f - clamp01((p - 0.1f + 0.025f) / 0.025f);
    else if (p > 0.9f)
        factor = clamp01((p - 0.9f) / 0.025f);
    return uint8_t(factor * 255.0f);
}

uint8_t NightLightingComponentManager::Threshold(EntityID entity) const
{
    const int32_t row = m_lamps.FindRow(entity);
    return row < 0 ? 0 : m_lamps.ColumnAs<uint8_t>(kThreshold)[row];
}

bool NightLightingComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& request : batch)
    {
        // The transform is looked up before a row is made, so a refused entity leaves no row
        // behind. A refusal ends the batch; lamps added before it stay.
        const int32_t renderTransform = m_renderTransforms ? m_renderTransforms->GetRenderTransformID(request.entity) : -1;
        if (renderTransform == -1)
        {
            if (error)
                *error = String::Format("No RenderTransformID available for Entity %" PRIu64, uint64_t(request.entity));
            return false;
        }
        const uint32_t row = m_lamps.AddRow(request.entity);
        if (row == ComponentDataTable::kNoRow)
        {
            if (error)
                *error = String::Format("Entity %" PRIu64 " is a lamp already or no row could be made", uint64_t(request.entity));
            return false;
        }
        // 0 is left out of the draw: such a lamp would be lit at level 0, all day. It also lets
        // Threshold return 0 for an entity that is no lamp.
        const uint8_t threshold = uint8_t(fRandomRange(m_random, 1, 255));
        m_lamps.ColumnAs<int32_t>(kRenderTransform)[row] = renderTransform;
        m_lamps.ColumnAs<uint8_t>(kThreshold)[row] = threshold;
        // The new lamp is set to the present level at once, since Advance passes over lamps whose
        // threshold lies outside a change of level.
        if (m_lights)
            m_lights->SetLightEnabled(renderTransform, m_lightLevel >= threshold);
    }
    return true;
}

void NightLightingComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // A removed lamp keeps its last state.
    for (EntityID e : entities)
    {
        const int32_t row = m_lamps.FindRow(e);
        if (row >= 0)
            m_lamps.RemoveRow(uint32_t(row));
    }
}

void NightLightingComponentManager::Advance()
{
    if (!m_parkTime)
        return;
    const uint8_t level = LightLevelOf(m_parkTime->CurrentDayPhase());
    if (level == m_lightLevel)
        return;
    const uint8_t lo = level < m_lightLevel ? level : m_lightLevel;
    const uint8_t hi = level < m_lightLevel ? m_lightLevel : level;
    const uint32_t count = m_lamps.Count();
    const uint8_t* thresholds = m_lamps.ColumnAs<uint8_t>(kThreshold);
    const int32_t* renderTransforms = m_lamps.ColumnAs<int32_t>(kRenderTransform);
    for (uint32_t row = 0; row < count && m_lights; ++row)
    {
        const uint8_t t = thresholds[row];
        // From level 100 to 150, thresholds 100 to 150 are visited and switched on; 100 was on
        // already and is merely told again. From 150 back to 100, thresholds 101 to 150 go off and
        // 100 stays on.
        if (t >= lo && t <= hi)
            m_lights->SetLightEnabled(renderTransforms[row], level >= t);
    }
    // Stored after the loop's range is taken, which needs the old level. It is kept even without a
    // light switch, so lamps added later start from the right level.
    m_lightLevel = level;
}
} // namespace Game::Park
