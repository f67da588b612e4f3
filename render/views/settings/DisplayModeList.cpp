// Building the display mode list and choosing the nearest mode and rate.
#include "render/views/settings/DisplayModeList.h"

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dAdapterList.h"

#include <cstdio>
#include <cstring>

namespace
{
// The two field orders of interlaced modes.
constexpr uint32_t kScanlineUpperFieldFirst = 2;
// Build marks a mode interlaced for either field order and treats every other ordering value as
// not interlaced.
constexpr uint32_t kScanlineLowerFieldFirst = 3;

// A strict order on four keys, height before width: 1920x1080 comes before 1280x1440. Equal keys
// give false, which is what stops the search in FindOrInsertMode at an existing entry.
bool ModeLess(const DisplayMode& m, uint32_t format, uint32_t width, uint32_t height, uint8_t interlaced)
{
    if (m.format != format)
        return m.format < format;
    if (m.height != height)
        return m.height < height;
    if (m.width != width)
        return m.width < width;
    return m.interlaced < interlaced;
}

// Walks to the first mode that is not less than the wanted one, which is either the match or the
// place to insert. The returned reference points into the array, so it must be used before the
// next insertion.
DisplayMode& FindOrInsertMode(fArray<DisplayMode>& modes, uint32_t width, uint32_t height, uint8_t interlaced)
{
    uint64_t at = 0;
    while (at < modes.Count() && ModeLess(modes[at], DisplayMode::kFormatRgba8, width, height, interlaced))
        ++at;
    // The format needs no test here, because modes made by this function all keep the default
    // format.
    if (at < modes.Count() && modes[at].width == width && modes[at].height == height &&
        modes[at].interlaced == interlaced)
        return modes[at];
    DisplayMode mode;
    mode.width = width;
    mode.height = height;
    mode.interlaced = interlaced;
    modes.Insert(at, mode);
    return modes[at];
}

// A zero denominator gives 0, so such a rate sorts first instead of dividing by zero.
double RateValue(uint32_t numerator, uint32_t denominator)
{
    return denominator ? double(numerator) / double(denominator) : 0.0;
}

// Keeps the rates in rising order, so 60000/1001 (about 59.94) comes before 60/1. An exact repeat
// is dropped, and the modeIndex of the first record stays.
void FindOrInsertRate(fArray<DisplayRefreshRate>& rates, uint32_t numerator, uint32_t denominator, uint32_t modeIndex)
{
    const double value = RateValue(numerator, denominator);
    uint64_t at = 0;
    while (at < rates.Count() && RateValue(rates[at].numerator, rates[at].denominator) < value)
        ++at;
    // Different fractions can have the same value, as 60/1 and 120/2 do, so the whole run of equal
    // values is searched. Both fractions are kept, the later one in front.
    for (uint64_t i = at; i < rates.Count() && RateValue(rates[i].numerator, rates[i].denominator) == value; ++i)
        if (rates[i].numerator == numerator && rates[i].denominator == denominator)
            return;
    rates.Insert(at, DisplayRefreshRate{numerator, denominator, modeIndex});
}
}  // namespace

DisplayModeList::BuildResult DisplayModeList::Build(const f3dAdapterList& list)
{
    // Starting over invalidates the pointers that Adapter, Output and Mode gave out earlier.
    m_adapters.Clear();
    bool anyOutput = false;
    for (uint32_t i = 0; i < list.AdapterCount(); ++i)
    {
        const f3dAdapterEntry& entry = list.Adapter(i);
        if (entry.outputs.Count() == 0)
            continue;
        // Set before the feature level test, so that a machine whose only adapter with a monitor
        // is below 11.0 gives kNoCapableAdapter and not kNoOutput.
        anyOutput = true;
        if (entry.featureLevel < kFeatureLevel11)
            continue;
        f3dAdapterInfo info;
        std::memset(&info, 0, sizeof info);
        list.GetAdapterInfo(i, &info);
        // Forces an end to the text even if the description fills the whole buffer, since it is
        // read as a C string next.
        info.description[sizeof info.description - 1] = '\0';
        DisplayAdapter adapter;
        adapter.description = info.description;
        // Skipped adapters make the two numberings differ: if device adapter 0 has no output,
        // device adapter 1 is listed at 0 and keeps index 1 here.
        adapter.index = i;
        for (uint32_t j = 0; j < entry.outputs.Count(); ++j)
        {
            f3dMonitorName monitor;
            list.GetMonitorName(i, j, &monitor);
            monitor.name[sizeof monitor.name - 1] = '\0';
            DisplayOutput output;
            output.outputIndex = j;
            output.monitorId = monitor.monitor;
            // Monitors of one model share a name: later ones get " (n)", n the earlier ones of it.
            uint32_t earlier = 0;
            for (uint32_t k = 0; k < j; ++k)
            {
                // Asks for the device's raw name again, because the stored names may already carry
                // a suffix. Three monitors called "Panel" become "Panel", "Panel (1)" and "Panel
                // (2)".
                f3dMonitorName other;
                list.GetMonitorName(i, k, &other);
                other.name[sizeof other.name - 1] = '\0';
                if (std::strcmp(other.name, monitor.name) == 0)
                    ++earlier;
            }
            if (earlier)
            {
                char name[64];
                std::snprintf(name, sizeof name, "%s (%u)", monitor.name, earlier);
                output.name = name;
            }
            else
            {
                output.name = monitor.name;
            }
            const fArray<GpuModeDesc>& modes = entry.outputs[j].modes;
            for (uint32_t m = 0; m < modes.Count(); ++m)
            {
                const uint8_t interlaced = modes[m].scanlineOrdering == kScanlineUpperFieldFirst ||
                                           modes[m].scanlineOrdering == kScanlineLowerFieldFirst;
                DisplayMode& mode = FindOrInsertMode(output.modes, modes[m].width, modes[m].height, interlaced);
                // The position m in the device's list is passed along because sorting and merging
                // lose it, and MakeDisplayConfig has to return it.
                FindOrInsertRate(mode.refreshRates, modes[m].refreshRate.numerator, modes[m].refreshRate.denominator, m);
            }
            // An output is listed even when it has no modes, so Mode can return null for a valid
            // output.
            adapter.outputs.PushBack(output);
        }
        m_adapters.PushBack(adapter);
    }
    if (!anyOutput)
        return kNoOutput;
    return m_adapters.Count() ? kBuilt : kNoCapableAdapter;
}

uint64_t DisplayModeList::OutputCount(uint64_t adapter) const
{
    return adapter < m_adapters.Count() ? m_adapters[adapter].outputs.Count() : 0;
}

const DisplayAdapter* DisplayModeList::Adapter(uint64_t adapter) const
{
    return adapter < m_adapters.Count() ? &m_adapters[adapter] : nullptr;
}

// Builds on Adapter, as Mode builds on this, so an index out of range at any level comes out as
// null.
const DisplayOutput* DisplayModeList::Output(uint64_t adapter, uint64_t output) const
{
    const DisplayAdapter* a = Adapter(adapter);
    return a && output < a->outputs.Count() ? &a->outputs[output] : nullptr;
}

const DisplayMode* DisplayModeList::Mode(uint64_t adapter, uint64_t output, uint64_t mode) const
{
    const DisplayOutput* o = Output(adapter, output);
    return o && mode < o->modes.Count() ? &o->modes[mode] : nullptr;
}

// Zero is also a real device index, so the result alone does not tell whether the adapter was in
// range.
uint32_t DisplayModeList::DeviceAdapterIndex(uint64_t adapter) const
{
    return adapter < m_adapters.Count() ? m_adapters[adapter].index : 0;
}

uint64_t DisplayModeList::FindResolutionIndex(const DisplayOutput& output, uint32_t width, uint32_t height)
{
    uint64_t best = 0;
    uint64_t bestDistance = UINT64_MAX;
    for (uint64_t i = 0; i < output.modes.Count(); ++i)
    {
        const DisplayMode& m = output.modes[i];
        // Of two modes with the same size the non-interlaced one is found, since it sorts first.
        if (m.width == width && m.height == height)
            return i;
        // Both sides must be strictly smaller, which also keeps the unsigned subtractions from
        // wrapping. For 1600x900 with 1280x720 and 1920x1080 listed, only the first qualifies, at
        // distance 320 + 180 = 500.
        if (m.width < width && m.height < height)
        {
            const uint64_t distance = uint64_t(width - m.width) + uint64_t(height - m.height);
            if (distance < bestDistance)
            {
                best = i;
                bestDistance = distance;
            }
        }
    }
    return best;
}

uint64_t DisplayModeList::FindResolutionIndex(uint64_t adapter, uint64_t output, uint32_t width, uint32_t height) const
{
    const DisplayOutput* o = Output(adapter, output);
    return o ? FindResolutionIndex(*o, width, height) : 0;
}

uint64_t DisplayModeList::FindRefreshRateIndex(const DisplayMode& mode, uint32_t numerator, uint32_t denominator)
{
    const float wanted = denominator ? float(numerator) / float(denominator) : 0.0f;
    uint64_t best = 0;
    // Below every possible rate, so even a rate of value 0 can become the first candidate.
    float bestValue = -1.0f;
    for (uint64_t i = 0; i < mode.refreshRates.Count(); ++i)
    {
        const DisplayRefreshRate& r = mode.refreshRates[i];
        if (r.numerator == numerator && r.denominator == denominator)
            return i;
        const float value = r.denominator ? float(r.numerator) / float(r.denominator) : 0.0f;
        // For a wanted 60/1 with 50/1 and 60000/1001 listed, the second wins, being below 60 and
        // above 50.
        if (value < wanted && value > bestValue)
        {
            best = i;
            bestValue = value;
        }
    }
    return best;
}

uint64_t DisplayModeList::FindRefreshRateIndex(uint64_t adapter, uint64_t output, uint64_t mode, uint32_t numerator,
                                               uint32_t denominator) const
{
    const DisplayMode* m = Mode(adapter, output, mode);
    return m ? FindRefreshRateIndex(*m, numerator, denominator) : 0;
}

// Fills the config in stages and returns early when the output or mode is missing, leaving the
// defaults in the fields not yet reached. The window, its size and the flags are set first and so
// are present in each result.
DisplayConfig DisplayModeList::MakeDisplayConfig(void* window, uint32_t windowWidth, uint32_t windowHeight,
                                                 const DisplaySelection& selection) const
{
    DisplayConfig c;
    c.window = window;
    // Only screen mode 1 is full screen; every other value gives a windowed config.
    c.windowed = selection.screenMode == 1 ? 0 : 1;
    c.flags[0] = selection.flags[0];
    c.flags[1] = selection.flags[1];
    c.width = windowWidth;
    c.height = windowHeight;
    const uint64_t a = selection.adapter < AdapterCount() ? selection.adapter : 0;
    const uint64_t o = selection.output < OutputCount(a) ? selection.output : 0;
    const DisplayOutput* output = Output(a, o);
    if (!output)
        return c;
    c.adapterIndex = DeviceAdapterIndex(a);
    c.outputIndex = output->outputIndex;
    // Null here means that the output has no modes, since an index out of range has already become
    // 0.
    const DisplayMode* mode = Mode(a, o, selection.mode < output->modes.Count() ? selection.mode : 0);
    if (!mode)
        return c;
    c.format = mode->format;
    if (selection.screenMode == 1)
    {
        c.width = mode->width;
        c.height = mode->height;
    }
    const uint64_t r = selection.rate < mode->refreshRates.Count() ? selection.rate : 0;
    // Index 0 can still be out of range when the mode has no rates; the config then keeps 60/1 and
    // mode record 0.
    if (r < mode->refreshRates.Count())
    {
        // The device's record number belongs to the rate, not the size, because Build merges
        // records that differ only in rate into one mode. It is filled in for windowed configs
        // too.
        c.modeIndex = mode->refreshRates[r].modeIndex;
        c.refreshNumerator = mode->refreshRates[r].numerator;
        c.refreshDenominator = mode->refreshRates[r].denominator;
    }
    return c;
}
