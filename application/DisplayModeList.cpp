// Choosing display modes.
#include "application/DisplayModeList.h"

// Choosing a mode starts with Build, which keeps the adapters that have an output and reach
// feature level 11.0, in two arrays that run in step: the adapter and its index in the source
// list. The other methods take positions in this filtered list, and Adapter, Output and Resolution
// build on one another, so an index out of range at one level gives null at the levels below. The
// two Find methods return 0 when nothing fits, which is also the index of a real first entry.
DisplayModeList::BuildResult DisplayModeList::Build(const GraphicsAdapterList& adapters)
{
    // Both arrays are emptied first, so a rebuild replaces the earlier list, and a result other
    // than kBuilt leaves it empty.
    m_adapters.Clear();
    m_deviceIndices.Clear();
    bool anyOutput = false;
    for (uint64_t i = 0; i < adapters.adapters.Count(); ++i)
    {
        const GraphicsAdapter& a = adapters.adapters[i];
        if (a.outputs.Count() == 0)
            continue;
        anyOutput = true;
        if (a.featureLevel >= GraphicsAdapter::kFeatureLevel11)
        {
            m_adapters.PushBack(a);
            // Pushed together with the adapter to keep the arrays in step. If source adapter 0 has
            // no output and adapter 1 is capable, listed adapter 0 maps to device index 1.
            m_deviceIndices.PushBack(uint32_t(i));
        }
    }
    if (m_adapters.Count() > 0)
        return kBuilt;
    return anyOutput ? kNoCapableAdapter : kNoOutput;
}

uint64_t DisplayModeList::OutputCount(uint64_t adapter) const
{
    return adapter < m_adapters.Count() ? m_adapters[adapter].outputs.Count() : 0;
}

const GraphicsAdapter* DisplayModeList::Adapter(uint64_t adapter) const
{
    return adapter < m_adapters.Count() ? &m_adapters[adapter] : nullptr;
}

uint32_t DisplayModeList::DeviceAdapterIndex(uint64_t adapter) const
{
    // An index out of range gives 0, which looks the same as the device's first adapter.
    return adapter < m_deviceIndices.Count() ? m_deviceIndices[adapter] : 0;
}

const GraphicsOutput* DisplayModeList::Output(uint64_t adapter, uint64_t output) const
{
    const GraphicsAdapter* a = Adapter(adapter);
    return a && output < a->outputs.Count() ? &a->outputs[output] : nullptr;
}

const GraphicsResolution* DisplayModeList::Resolution(uint64_t adapter, uint64_t output, uint64_t resolution) const
{
    const GraphicsOutput* o = Output(adapter, output);
    return o && resolution < o->resolutions.Count() ? &o->resolutions[resolution] : nullptr;
}

uint64_t DisplayModeList::FindResolutionIndex(uint64_t adapter, uint64_t output, uint32_t width, uint32_t height) const
{
    const GraphicsOutput* o = Output(adapter, output);
    if (!o)
        return 0;
    uint64_t best = 0;
    uint64_t bestArea = 0;
    for (uint64_t i = 0; i < o->resolutions.Count(); ++i)
    {
        const GraphicsResolution& r = o->resolutions[i];
        if (r.width == width && r.height == height)
            return i;
        // Widened before multiplying, so a large width and height cannot overflow 32 bits.
        const uint64_t area = uint64_t(r.width) * r.height;
        // Both sides must fit: for 1600x900, with 1280x720, 1366x768 and 1920x1080 listed,
        // 1366x768 wins with the larger area. Of equal areas the first stays.
        if (r.width <= width && r.height <= height && area > bestArea)
        {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

uint64_t DisplayModeList::FindRefreshRateIndex(uint64_t adapter, uint64_t output, uint64_t resolution,
                                               uint32_t numerator, uint32_t denominator) const
{
    const GraphicsResolution* r = Resolution(adapter, output, resolution);
    if (!r || denominator == 0)
        return 0;
    uint64_t best = 0;
    double bestRate = -1.0;
    const double wanted = double(numerator) / denominator;
    for (uint64_t i = 0; i < r->refreshRates.Count(); ++i)
    {
        const GraphicsRefreshRate& rate = r->refreshRates[i];
        // Cross-multiplied in 64 bits, so 60000/1000 matches 60/1 exactly, without rounding.
        if (uint64_t(rate.numerator) * denominator == uint64_t(numerator) * rate.denominator)
            return i;
        if (rate.denominator == 0)
            continue;
        const double value = double(rate.numerator) / rate.denominator;
        // For a wanted 60/1 among 50/1, 60000/1001 and 75/1, the second is taken at about 59.94;
        // 75 is above the request and never chosen.
        if (value < wanted && value > bestRate)
        {
            best = i;
            bestRate = value;
        }
    }
    return best;
}
