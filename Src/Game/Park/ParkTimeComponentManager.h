// The park's clock and calendar: one ParkTime component per world. The day runs at two rates,
// one for the opening hours and one for the closed hours. Advance (one frame task) writes the
// back day and month records and publishes them by flipping the current index (release);
// readers on other tasks acquire the index and read the current records without a lock.
#pragma once

#include "Src/Game/Park/NightLightingComponentManager.h"
#include "Src/Game/Park/ParkSingleComponent.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <atomic>
#include <cstdint>

namespace Prefabs
{
class PrefabManager;
}
namespace Entity
{
class EntityManagerImpl;
}

namespace Game::Park
{
// The ParkTime component's specification record.
struct ParkTimeSpec
{
    float DayDuration = 0.0f;
    float MonthDuration = 0.0f;
    float InitialPropThroughDay = 0.0f;
    float InitialPropThroughMonth = 0.0f;
    float OpeningPropThroughDay = 0.0f;
    float ClosingPropThroughDay = 0.0f;
    float ClosedDuration = 0.0f;
};
static_assert(sizeof(ParkTimeSpec) == 28, "the ParkTime specification is 28 bytes");

struct ParkDayRecord
{
    float propThroughDay = 0.0f;
    float dayPhase = 0.0f;
    uint8_t hour = 0;
    uint8_t minute = 0;
};

struct ParkMonthRecord
{
    float propThroughMonth = 0.0f;
    uint8_t dayOfMonth = 1;
    uint8_t month = 1;
    uint16_t year = 1;
};

// The clock's pure steps, shared with the tests.
namespace ParkClock
{
// x in [0, 1): hour, minute and phase (0 at 06:00, 1 at 18:00, 2 at the next 06:00).
ParkDayRecord DayRecord(float x);
// Days of the month (1..12); February has 29 in years divisible by 4.
uint32_t DaysInMonth(uint32_t month, uint32_t year);
// The proportion through the day after t seconds at the open and closed rates.
float AdvanceDay(float x, float t, float opening, float closing, float dayDuration, float closedDuration);
// A proportion as the clock takes it: wrapped into [0, 1), a non-finite one as 0.
float WrapProportion(float p);
} // namespace ParkClock

class ParkTimeComponentManager final : public ComponentManagerBase, public ParkDayPhaseSource
{
public:
    // The shortest positive MonthDuration taken, in seconds.
    static constexpr float kMinMonthDuration = 1.0f;
    static constexpr uint32_t kSaveVersion = 1;

    ParkTimeComponentManager();
    ~ParkTimeComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return int64_t(sizeof(ParkTimeSpec)); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                         fLiteArray<uint8_t>& accepted) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The frame step "Game::Park::ParkTimeComponentManager::Advance" with the scaled frame step.
    void Advance();
    // The same with an explicit step (tests, tools).
    void AdvanceBy(float t);

    ParkDayRecord GetTimeOfDay() const { return m_day[m_current.load(std::memory_order_acquire)]; }
    ParkMonthRecord GetYearMonthDate() const { return m_month[m_current.load(std::memory_order_acquire)]; }
    // The night lighting's source of the day phase.
    float CurrentDayPhase() const override { return GetTimeOfDay().dayPhase; }
    // Whether the current proportion lies in the opening hours (false without a component).
    bool IsInOpeningHours() const;
    bool TakePendingLoadToken(int64_t& token);

    const ParkTimeSpec* Spec() const { return m_spec.load(std::memory_order_acquire); }
    uint32_t CurrentIndex() const { return m_current.load(std::memory_order_acquire); }

    // The save client registered under the component's name.
    Serialisation::WorldSerialisationClient& GetSaveClient() { return m_saveClient; }

private:
    class SaveClient final : public Serialisation::WorldSerialisationClient, public ParkSaveClientLink
    {
    public:
        explicit SaveClient(ParkTimeComponentManager& owner) : m_owner(owner) {}
        void Save(Serialisation::Writer& writer) override;
        bool AcceptsOlderVersion(uint32_t) override { return false; }
        bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
        void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
        void Discard() override { m_staged = false; }

    private:
        ParkTimeComponentManager& m_owner;
        // What Stage read: whether the save holds a clock, and its four proportions.
        bool m_staged = false;
        bool m_stagedPresent = false;
        float m_stagedValues[4] = {};
    };

    void SetDayRecord(uint32_t index, float x);
    void SetMonthRecord(uint32_t index, float m);
    void PostTimeOfDay();

    SaveClient m_saveClient;
    std::atomic<int64_t> m_pendingLoadToken{-1};
    std::atomic<const ParkTimeSpec*> m_spec{nullptr};
    float m_propThroughDay = 0.5f;
    float m_propThroughMonth = 0.0f;
    // The opening hours as the clock uses them: the specification's, wrapped into [0, 1).
    float m_opening = 0.0f;
    float m_closing = 0.0f;
    std::atomic<uint32_t> m_current{0};
    ParkDayRecord m_day[2];
    ParkMonthRecord m_month[2];
};
} // namespace Game::Park
