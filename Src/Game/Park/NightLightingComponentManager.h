// "NightLighting": lamps (entities with a render light and this component) switch on in the
// evening and off in the morning with the park time's day phase. Each lamp draws a threshold in
// 1..255; a lamp is on while the light level is at or above it, so lamps come on one after
// another while the evening level rises and go out one after another in the morning. Only lamps
// whose threshold lies between the old and the new level are switched. The day phase is read
// without a lock (the park time publishes it by flipping its current record).
#pragma once

#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>

namespace Game::Park
{
// The render light manager's switch: posts a light update for the light of a render transform;
// nothing for -1.
class LightSwitch
{
public:
    virtual void SetLightEnabled(int32_t renderTransformId, bool enabled) = 0;

protected:
    ~LightSwitch() = default;
};

// The scene graph's table from entity to its render transform, -1 when it has none.
class RenderTransformTable
{
public:
    virtual int32_t GetRenderTransformID(EntityID entity) = 0;

protected:
    ~RenderTransformTable() = default;
};

// The park time's current day phase: 0 at 06:00, 1 at 18:00, below 2 before the next 06:00.
class ParkDayPhaseSource
{
public:
    virtual float CurrentDayPhase() const = 0;

protected:
    ~ParkDayPhaseSource() = default;
};

class NightLightingComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kName = "NightLighting";

    NightLightingComponentManager();
    ~NightLightingComponentManager() override;

    // The light switch, the render transform table and the park time come from subsystems that
    // are set up beside the world's managers; the world hands them over (see the setters).
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    void SetRenderSide(LightSwitch* lights, RenderTransformTable* renderTransforms)
    {
        m_lights = lights;
        m_renderTransforms = renderTransforms;
    }
    void SetParkTime(const ParkDayPhaseSource* parkTime) { m_parkTime = parkTime; }

    // The frame task "Game::Park::NightLightingComponentManager::Advance". Without a park time
    // there is no day phase and nothing changes.
    void Advance();

    // Full until phase 0.075, none from 0.1 to 0.9, full again from 0.925.
    static uint8_t LightLevelOf(float dayPhase);
    uint8_t LightLevel() const { return m_lightLevel; }
    uint32_t Count() const { return m_lamps.Count(); }
    // The lamp's switching threshold, 0 when the entity is no lamp.
    uint8_t Threshold(EntityID entity) const;

private:
    enum Column : uint16_t
    {
        kEntity,
        kRenderTransform,
        kThreshold,
        kColumnCount
    };
    struct Layout final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return kColumnCount; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override;
    };

    LightSwitch* m_lights = nullptr;
    const ParkDayPhaseSource* m_parkTime = nullptr;
    RenderTransformTable* m_renderTransforms = nullptr;
    Layout m_layout;
    ComponentDataTable m_lamps;
    uint8_t m_lightLevel = 0;
    // The lamps' thresholds come from a sequence of the manager's own.
    fRandomState m_random;
};
} // namespace Game::Park
