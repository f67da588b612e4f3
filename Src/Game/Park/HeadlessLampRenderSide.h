// The lamps' render side while the scene graph and the render lights are not there: an entity's
// render transform is its transform's id (none without a transform), and switching a light records
// its state, so the park's lamps are taken and switched and a run can report how many are lit.
// Switches come from the night lighting's additions and its frame task, never at the same time;
// the lit count may be read from any thread.
#pragma once

#include "Src/Game/Park/NightLightingComponentManager.h"
#include "kestro/src/core/containers/fHashMap.h"

#include <atomic>
#include <cstdint>

class TransformManager;

namespace Game::Park
{
class HeadlessLampRenderSide final : public LightSwitch, public RenderTransformTable
{
public:
    explicit HeadlessLampRenderSide(TransformManager* transforms) : m_transforms(transforms) {}

    int32_t GetRenderTransformID(EntityID entity) override;
    void SetLightEnabled(int32_t renderTransformId, bool enabled) override;

    uint32_t LitCount() const { return m_lit.load(std::memory_order_acquire); }
    uint64_t SwitchCount() const { return m_switches.load(std::memory_order_acquire); }

private:
    TransformManager* m_transforms;
    fHashMap<int32_t, bool> m_states;
    std::atomic<uint32_t> m_lit{0};
    std::atomic<uint64_t> m_switches{0};
};
} // namespace Game::Park
