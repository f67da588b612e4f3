// Pause manager: request bookkeeping, range splitting and recomputation, the OS pause listener.
#include "kestro/src/core/entity/PauseManager.h"

#include "kestro/src/core/debug/DebugScreen.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/entity/EntityLog.h"

#include <cstdio>
#include <strings.h>

// Turns pause and speed requests into one time scale per level. AddRequest splits the cached range
// at the request's level and updates the bounds of the ranges up to it, RemoveRequest rebuilds
// bounds from the requests left, and both queue a message for a range whose product moved. Ranges
// are never merged again, so no request ends inside one; queries and the rebuild rely on that.
// OSPauseListener and TimeScaleRequest are clients that reach the manager through its request
// interface.
KESTRO_LOG_CHANNEL(g_logPause, "Pause");

const uint32_t PauseQueryInterface::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t PauseRequestInterface::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
class PauseDebugScreen final : public DebugScreen
{
public:
    fStringA GetName() const override { return fStringA("PauseManager"); }
    fStringA GetDescription() const override { return fStringA("Pause requests and time scales by level"); }
};

struct LevelName
{
    const char* name;
    uint32_t level;
};
constexpr LevelName kLevelNames[] = {
    {"Unpaused", PauseLevel::Unpaused}, {"Edit", PauseLevel::Edit},         {"World", PauseLevel::World},
    {"Lua", PauseLevel::Lua},           {"Camera", PauseLevel::Camera},     {"GUI", PauseLevel::GUI},
    {"GameFlow", PauseLevel::GameFlow}, {"OSPause", PauseLevel::OSPause}, {"Everything", PauseLevel::Everything},
};

// A NaN never equals a stored scale, so it reads as a change.
bool ScaleChanged(float before, float after)
{
    return !(before == after);
}
} // namespace

OSPauseListener::OSPauseListener(PauseRequestInterface* manager, OSEventSource* source)
    : m_manager(manager), m_source(source)
{
    if (m_source)
        m_source->RegisterListener(this);
}

OSPauseListener::~OSPauseListener()
{
    if (m_source)
        m_source->UnregisterListener(this);
}

void OSPauseListener::OnOSEvent(const OSEvent& event)
{
    if (event.Kind() != OSEvent::kPauseNotification || !m_manager)
        return;
    // Any non-zero flag becomes 1, so after flag 1 a flag of 5 is no change. Acting on changes
    // alone keeps at most one request outstanding, since every extra one would need its own
    // removal.
    uint8_t state = event.flag ? 1 : 0;
    if (state == m_lastState)
        return;
    m_lastState = state;
    if (state)
        m_manager->AddRequest(m_level, 0.0f, PauseChannel::Default);
    else
        m_manager->RemoveRequest(m_level, 0.0f, PauseChannel::Default);
}

void TimeScaleRequest::SetScale(float scale)
{
    if (scale == m_scale)
        return;
    // With no other requests, going from 0.5 to 0.25 drops the range straight to 0.25; removing
    // 0.5 then matches neither bound, so one message is queued instead of two.
    if (scale != 1.0f)
        m_owner->AddRequest(m_level, scale, m_channels);
    if (m_scale != 1.0f)
        m_owner->RemoveRequest(m_level, m_scale, m_channels);
    m_scale = scale;
}

PauseManager::PauseManager(OSEventSource* source) : m_source(source)
{
    m_requests.Reserve(4);
    m_ranges.Reserve(4);
    // One neutral range over the whole axis makes the partition complete from the start, so every
    // level falls in some range.
    m_ranges.PushBack({0, 0xffffffffu, 1.0f, 1.0f});
    m_debugScreen = new PauseDebugScreen();
}

PauseManager::~PauseManager()
{
    // Deleting the listener unregisters it, so the event source has to be alive still.
    delete m_listener;
    delete m_debugScreen;
    if (SymbolTable* symbols = SymbolTable::Global())
    {
        for (auto& entry : m_levelNames)
        {
            uint16_t handle = entry.key;
            symbols->Release(&handle);
        }
    }
    m_levelNames.Clear();
}

float PauseManager::GetTimeScale(uint32_t level, int32_t channels) const
{
    if (channels == PauseChannel::All)
    {
        // Ranges ascend without gaps, so the first one ending at or above the level contains it.
        for (const PauseRange& range : m_ranges)
            if (range.lastLevel >= level)
                return range.Scale();
        return 1.0f;
    }
    float lowest = 1.0f;
    float highest = 1.0f;
    for (const PauseRequest& r : m_requests)
    {
        // A request reaches down from its own level, so lower ones do not cover this level.
        // Channels match on a shared bit: AllButDebug (-3) and Debug (2) give 0 and are skipped.
        if (r.level < level || (r.channels & channels) == 0)
            continue;
        highest = r.scale > highest ? r.scale : highest;
        lowest = r.scale < lowest ? r.scale : lowest;
    }
    // Scales 0.5, 0.25 and 2.0 give 0.25 * 2.0 = 0.5; slow-downs do not multiply among themselves.
    return lowest * highest;
}

void PauseManager::GetTimeScalesByLevel(fTreeMap<uint32_t, float>& out, int32_t channels) const
{
    out.Clear();
    // A range's last level speaks for the whole range under any channel mask, because no request
    // ends between its first and last level.
    for (const PauseRange& range : m_ranges)
        out.FindOrAdd(range.lastLevel) = GetTimeScale(range.lastLevel, channels);
}

void PauseManager::AttachOSPauseSource(OSEventSource* source)
{
    delete m_listener;
    m_listener = new OSPauseListener(this, source);
}

void PauseManager::RegisterLevelNames()
{
    SymbolTable* symbols = SymbolTable::Global();
    if (!symbols)
        return;
    for (const LevelName& entry : kLevelNames)
    {
        uint16_t handle = symbols->Intern(entry.name, symbols->Hash(entry.name), false);
        if (!handle)
            continue;
        auto inserted = m_levelNames.Insert(handle, entry.level);
        if (!inserted.inserted)
        {
            // Registered before: the map already holds a reference for this name.
            if (inserted.node)
                inserted.node->value = entry.level;
            symbols->Release(&handle);
        }
    }
}

uint32_t PauseManager::FindLevel(const char* name) const
{
    SymbolTable* symbols = SymbolTable::Global();
    if (!symbols || !name)
        return 0;
    uint16_t handle = symbols->Find(name, symbols->Hash(name));
    if (!handle)
        return 0;
    const uint32_t* level = m_levelNames.Find(handle);
    return level ? *level : 0;
}

int32_t PauseManager::FindChannel(const char* name) const
{
    if (name && strcasecmp(name, "Debug") == 0)
        return PauseChannel::Debug;
    return PauseChannel::Default;
}

void PauseManager::AddRequest(uint32_t level, float scale, int32_t channels)
{
    // Adding 0.5 at 0x20000000 to the single initial range leaves 0..0x20000000 at 0.5 and
    // 0x20000001..0xffffffff at 1.0; the next range then starts above the level and the loop ends.
    for (uint64_t i = 0; i < m_ranges.Count() && m_ranges[i].firstLevel <= level; ++i)
    {
        const float before = m_ranges[i].Scale();
        const bool slower = scale < 1.0f && scale < m_ranges[i].lowest;
        const bool faster = scale > 1.0f && scale > m_ranges[i].highest;
        if (m_ranges[i].lastLevel > level)
        {
            // The upper part keeps the old bounds. level + 1 cannot overflow, as lastLevel is
            // greater than level here.
            PauseRange upper = m_ranges[i];
            upper.firstLevel = level + 1;
            m_ranges[i].lastLevel = level;
            m_ranges.Insert(i + 1, upper);
        }
        // Taken after the insert, which may move the array's elements.
        PauseRange& range = m_ranges[i];
        if (slower)
            range.lowest = scale;
        if (faster)
            range.highest = scale;
        // With lowest at 0, a 2.0 request raises highest but the product stays 0, so nothing is
        // queued.
        if (ScaleChanged(before, range.Scale()))
            QueueRangeChange(range.firstLevel, range.lastLevel, range.Scale());
    }
    m_requests.PushBack({level, channels, scale});
}

void PauseManager::RemoveRequest(uint32_t level, float scale, int32_t channels)
{
    for (uint64_t i = 0; i < m_requests.Count(); ++i)
    {
        const PauseRequest& r = m_requests[i];
        // All three values must match exactly, and one entry goes per call, so equal requests from
        // several owners are counted.
        if (r.level == level && r.scale == scale && r.channels == channels)
        {
            m_requests.Erase(i);
            break;
        }
    }
    for (uint64_t i = 0; i < m_ranges.Count() && m_ranges[i].firstLevel <= level; ++i)
    {
        PauseRange& range = m_ranges[i];
        // A scale that is neither bound did not set the product, so the range stands. The request
        // has left the list already; otherwise the rebuild below would count it again.
        if (scale != range.lowest && scale != range.highest)
            continue;
        const float before = range.Scale();
        float lowest = 1.0f;
        float highest = 1.0f;
        for (const PauseRequest& r : m_requests)
        {
            if (r.level < range.firstLevel)
                continue;
            lowest = r.scale < lowest ? r.scale : lowest;
            highest = r.scale > highest ? r.scale : highest;
        }
        range.lowest = lowest;
        range.highest = highest;
        if (ScaleChanged(before, range.Scale()))
            QueueRangeChange(range.firstLevel, range.lastLevel, range.Scale());
    }
}

void PauseManager::QueueRangeChange(uint32_t first, uint32_t last, float scale)
{
    m_pending.PushBack(PauseMessage(first, last, scale, this));
}

void PauseManager::WriteReport(DebugReportOutput& output) const
{
    char line[128];
    output.WriteLine("Outstanding requests:");
    for (const PauseRequest& r : m_requests)
    {
        std::snprintf(line, sizeof(line), "  0x%08x (%i) @ %.2f", r.level, r.channels, double(r.scale));
        output.WriteLine(line);
    }
    output.WriteLine("");
    output.WriteLine("Ranges:");
    for (const PauseRange& range : m_ranges)
    {
        std::snprintf(line, sizeof(line), "  0x%08x - 0x%08x: %.2f", range.firstLevel, range.lastLevel,
                      double(range.Scale()));
        output.WriteLine(line);
    }
}
