// The park clock: the two-rate day, the calendar with its season, the double-buffered records,
// the time-of-day message and the save client "ParkTime".
#include "Src/Game/Park/ParkTimeComponentManager.h"

#include "Src/Game/GameLog.h"
#include "Src/Game/Park/AmbienceTimeOfDaySoundboxMessage.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/World.h"

#include <cmath>

namespace Game::Park
{
namespace ParkClock
{
namespace
{
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// max(v, smallest normal); a NaN takes the smallest normal too, so every rate stays finite.
float AtLeastSmallest(float v)
{
    return v > kSmallestNormal ? v : kSmallestNormal;
}

bool IsOpen(float x, float opening, float closing)
{
    if (closing > opening)
        return x >= opening && x < closing;
    return x >= opening || x < closing;
}
} // namespace

ParkDayRecord DayRecord(float x)
{
    ParkDayRecord r;
    r.propThroughDay = x;
    const float hours = x * 24.0f;
    const float hour = std::floor(hours);
    r.hour = uint8_t(hour);
    r.minute = uint8_t(std::floor((hours - hour) * 60.0f));
    if (x < 0.25f)
        r.dayPhase = 2.0f * x + 1.5f;
    else if (x < 0.75f)
        r.dayPhase = 2.0f * (x - 0.25f);
    else
        r.dayPhase = 2.0f * (x - 0.75f) + 1.0f;
    return r;
}

uint32_t DaysInMonth(uint32_t month, uint32_t year)
{
    if (month < 1 || month > 12)
        return 31;
    if (month == 2 && year % 4 == 0)
        return 29;
    return kDays[month - 1];
}

float AdvanceDay(float x, float t, float opening, float closing, float dayDuration, float closedDuration)
{
    const bool crossesMidnight = !(closing > opening);
    bool open = IsOpen(x, opening, closing);
    const float length = closing - opening + (crossesMidnight ? 1.0f : 0.0f);
    const float openRate = length / AtLeastSmallest(dayDuration - closedDuration);
    const float closedRate = (1.0f - length) / AtLeastSmallest(closedDuration);
    // Whole days bring the clock back where it was: a step of many days (or a day far shorter
    // than the step's precision) would otherwise cross boundaries without using up the step.
    const float dayTime = length / openRate + (length < 1.0f ? (1.0f - length) / closedRate : 0.0f);
    if (t >= dayTime && dayTime > 0.0f)
        t = std::fmod(t, dayTime);
    // Each boundary passed uses up its span's time; within one day at most three are passed.
    for (;;)
    {
        float rate, boundary;
        bool openAfter;
        if (open)
        {
            rate = openRate;
            if (crossesMidnight && x >= opening)
            {
                boundary = 1.0f;
                openAfter = true;
            }
            else
            {
                boundary = closing;
                openAfter = false;
            }
        }
        else
        {
            rate = closedRate;
            if (!crossesMidnight && x >= closing)
            {
                boundary = 1.0f;
                openAfter = false;
            }
            else
            {
                boundary = opening;
                openAfter = true;
            }
        }
        const float y = x + rate * t;
        if (y < boundary)
            return y;
        if (rate > 0.0f)
        {
            t -= (boundary - x) / rate;
            if (t < 0.0f)
                t = 0.0f;
        }
        x = boundary == 1.0f ? 0.0f : boundary;
        open = openAfter;
    }
}

float WrapProportion(float p)
{
    if (!std::isfinite(p))
        return 0.0f;
    float w = p - std::floor(p);
    // A tiny negative value wraps to 1 - epsilon, which rounds to 1.
    if (!(w < 1.0f) || w < 0.0f)
        w = 0.0f;
    return w;
}
} // namespace ParkClock

ParkTimeComponentManager::ParkTimeComponentManager() : ComponentManagerBase(fStringA("ParkTime")), m_saveClient(*this)
{
    for (uint32_t i = 0; i < 2; ++i)
    {
        SetDayRecord(i, 0.5f);
        SetMonthRecord(i, 0.0f);
    }
}

ParkTimeComponentManager::~ParkTimeComponentManager() = default;

void ParkTimeComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    m_saveClient.Attach(world, "ParkTime", kSaveVersion, &m_saveClient);
}

void ParkTimeComponentManager::Shutdown()
{
    m_saveClient.Detach("ParkTime");
}

bool ParkTimeComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    fLiteArray<uint8_t> accepted;
    AddComponentsToEntitiesPerEntry(batch, error, accepted);
    return AllAccepted(accepted);
}

void ParkTimeComponentManager::AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                                               fLiteArray<uint8_t>& accepted)
{
    AddSingleComponent<ParkTimeSpec>(
        batch, error, accepted, "Only one ParkTimeComponent is allowed at any time.",
        [this] { return Spec() != nullptr; },
        [](const ParkTimeSpec* spec) -> const char* {
            // A month shorter than kMinMonthDuration passes more than one month in a frame, and the
            // day of the month leaves its month (and the 8 bits it is kept in); a non-finite one
            // is no duration. 0 or less keeps the calendar still, as designed.
            const float d = spec->MonthDuration;
            if (std::isfinite(d) && (d <= 0.0f || d >= kMinMonthDuration))
                return nullptr;
            fLogError(g_logGame, "Game", "ParkTime: MonthDuration %g refused: below %g s or not finite", double(d),
                      double(kMinMonthDuration));
            return "ParkTime: MonthDuration must be at least 1 second, or 0 or less for a calendar that stands still.";
        },
        [this](const ParkTimeSpec* spec, EntityID entity) {
            // Proportions may come from a save: a NaN or huge one would never pass a boundary of the
            // day's advance, so each is wrapped into [0, 1) and a non-finite one taken as 0.
            m_opening = ParkClock::WrapProportion(spec->OpeningPropThroughDay);
            m_closing = ParkClock::WrapProportion(spec->ClosingPropThroughDay);
            const uint32_t back = 1u - m_current.load(std::memory_order_relaxed);
            SetDayRecord(back, ParkClock::WrapProportion(spec->InitialPropThroughDay));
            SetMonthRecord(back, ParkClock::WrapProportion(spec->InitialPropThroughMonth));
            m_spec.store(spec, std::memory_order_release);
            m_saveClient.SetHolder(entity);
        });
}

void ParkTimeComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>&)
{
    m_spec.store(nullptr, std::memory_order_release);
    m_saveClient.SetHolder(0);
}

void ParkTimeComponentManager::SetDayRecord(uint32_t index, float x)
{
    m_propThroughDay = x;
    m_day[index] = ParkClock::DayRecord(x);
}

void ParkTimeComponentManager::SetMonthRecord(uint32_t index, float m)
{
    m_propThroughMonth = m;
    ParkMonthRecord& r = m_month[index];
    r.propThroughMonth = m;
    // m stays below 1 while a frame passes at most one month; the clamp keeps a longer frame
    // step inside the month instead of past the 8-bit day.
    const float days = float(ParkClock::DaysInMonth(r.month, r.year));
    const float day = std::floor(days * m) + 1.0f;
    r.dayOfMonth = uint8_t(day >= 1.0f ? (day <= days ? day : days) : 1.0f);
}

void ParkTimeComponentManager::Advance()
{
    AdvanceBy(TimeStep());
}

void ParkTimeComponentManager::AdvanceBy(float t)
{
    const ParkTimeSpec* spec = Spec();
    const uint32_t current = m_current.load(std::memory_order_relaxed);
    const uint32_t back = 1u - current;

    float x = m_propThroughDay;
    if (spec && spec->DayDuration > 0.0f)
        x = ParkClock::AdvanceDay(x, t, m_opening, m_closing, spec->DayDuration, spec->ClosedDuration);
    x -= std::floor(x);
    SetDayRecord(back, x);

    float m = m_propThroughMonth;
    if (spec && spec->MonthDuration > 0.0f)
        m += t / spec->MonthDuration;
    const ParkMonthRecord& now = m_month[current];
    ParkMonthRecord& next = m_month[back];
    if (m >= 1.0f)
    {
        // Once the first year is over the season runs from month 3 to month 10.
        if (now.month < 10)
        {
            next.month = uint8_t(now.month + 1);
            next.year = now.year;
        }
        else
        {
            next.month = 3;
            next.year = uint16_t(now.year + 1);
        }
        m -= 1.0f;
    }
    else
    {
        next.month = now.month;
        next.year = now.year;
    }
    SetMonthRecord(back, m);
    m_current.store(back, std::memory_order_release);
    PostTimeOfDay();
}

void ParkTimeComponentManager::PostTimeOfDay()
{
    Messaging::Manager* messaging = GetMessagingManager();
    if (!messaging)
        return;
    const ParkDayRecord day = GetTimeOfDay();
    auto* message = messaging->Create<AmbienceTimeOfDaySoundboxMessage>(
        day.propThroughDay, AmbienceTimeOfDaySoundboxMessage::TimeOfDayOfPhase(day.dayPhase), day.dayPhase);
    if (message)
        messaging->Post(message);
}

bool ParkTimeComponentManager::IsInOpeningHours() const
{
    if (!Spec())
        return false;
    const float x = GetTimeOfDay().propThroughDay;
    if (m_closing > m_opening)
        return x >= m_opening && x < m_closing;
    return x >= m_opening || x < m_closing;
}

bool ParkTimeComponentManager::TakePendingLoadToken(int64_t& token)
{
    const int64_t t = m_pendingLoadToken.exchange(-1, std::memory_order_acq_rel);
    if (t == -1)
        return false;
    token = t;
    return true;
}

void ParkTimeComponentManager::SaveClient::Save(Serialisation::Writer& writer)
{
    const ParkTimeSpec* spec = m_owner.Spec();
    writer.WriteUInt(spec ? 1 : 0, 1);
    if (!spec)
        return;
    const ParkDayRecord day = m_owner.GetTimeOfDay();
    const ParkMonthRecord month = m_owner.GetYearMonthDate();
    writer.WriteFloat(day.propThroughDay);
    writer.WriteFloat(month.propThroughMonth);
    writer.WriteFloat(spec->OpeningPropThroughDay);
    writer.WriteFloat(spec->ClosingPropThroughDay);
}

bool ParkTimeComponentManager::SaveClient::Stage(Serialisation::Reader& reader, uint32_t)
{
    m_staged = false;
    m_stagedPresent = reader.ReadUInt(1) != 0;
    if (m_stagedPresent)
        for (float& v : m_stagedValues)
            v = reader.ReadFloat();
    m_staged = !reader.HasFailed();
    return m_staged;
}

void ParkTimeComponentManager::SaveClient::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    if (!m_staged && !Stage(reader, savedVersion))
        return;
    m_staged = false;
    const int64_t token = entities ? int64_t(entities->TakeRequestToken()) : -1;
    m_owner.m_pendingLoadToken.store(token, std::memory_order_release);
    if (!m_stagedPresent || !prefabs)
        return;
    DestroyHolder();
    auto* properties = new Prefabs::PropertyValues();
    properties->SetFloat("InitialPropThroughDay", m_stagedValues[0]);
    properties->SetFloat("InitialPropThroughMonth", m_stagedValues[1]);
    properties->SetFloat("OpeningPropThroughDay", m_stagedValues[2]);
    properties->SetFloat("ClosingPropThroughDay", m_stagedValues[3]);
    Prefabs::EntityCreateParams request;
    request.prefabName = fStringA("ParkTime");
    request.entityName = fStringA("ParkTime");
    request.token = token;
    request.propertyValues = properties;
    request.hasTransform = 1;
    prefabs->QueueCreateEntity(request);
    request.Release();
}
} // namespace Game::Park
