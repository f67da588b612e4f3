// The lamps' lights: the night lighting finds a lamp's render handle in the world's render table
// and switches its "Light" by that handle; the world's lighting counts the lights that are on.
// Switches come from the night lighting's additions and its frame task, never at the same time;
// the lit count may be read from any thread.
#pragma once

#include "Src/Game/Park/NightLightingComponentManager.h"

#include <atomic>
#include <cstdint>

class LightComponentManager;
class SceneGraphBackend;

namespace Game::Park
{
class ParkLampLights final : public LightSwitch, public RenderTransformTable
{
public:
    ParkLampLights(LightComponentManager* lights, SceneGraphBackend* backend) : m_lights(lights), m_backend(backend) {}

    int32_t GetRenderTransformID(EntityID entity) override;
    void SetLightEnabled(int32_t renderTransformId, bool enabled) override;

    // The world's local lights switched on, as its lighting last published them.
    uint32_t LitCount() const;
    uint64_t SwitchCount() const { return m_switches.load(std::memory_order_acquire); }

private:
    LightComponentManager* m_lights;
    SceneGraphBackend* m_backend;
    std::atomic<uint64_t> m_switches{0};
};
} // namespace Game::Park
