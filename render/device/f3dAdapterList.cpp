// Enumeration and probing of the adapters, their outputs and modes, and the capability tables.
#include "render/device/f3dAdapterList.h"

#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dSignaturePool.h"

#include <cstring>

namespace
{
// Graphics drivers keep process-wide state from their loading to the process's exit; it goes to
// the bootstrap heap, which outlives the engine heap. That holds for what the driver's own threads
// build too (Mesa's lavapipe compiles shaders on its queue thread at draw time).
void EnterGraphicsDriverScope()
{
    fMemorySystem& memory = fMemorySystem::Instance();
    // Leaving the scope does not undo this setting: the driver's own threads allocate outside any
    // scope as well, for instance while compiling at draw time.
    memory.SetForeignThreadHeap(memory.BootstrapHeap());
    fPushHeap(memory.BootstrapHeap());
}
// Takes back the push alone, so each entry needs its own leave or the calling code stays on the
// bootstrap heap.
void LeaveGraphicsDriverScope() { fPopHeap(); }
// The object exists for its constructor: it registers the pair during static initialisation,
// before an adapter list built from main makes its first platform call.
struct GraphicsDriverScopeRegistration
{
    GraphicsDriverScopeRegistration() { GpuPlatform::SetDriverScope(&EnterGraphicsDriverScope, &LeaveGraphicsDriverScope); }
} g_graphicsDriverScope;

// Copies at most limit bytes of a C string and ends it with a NUL.
void CopyCut(char* out, const char* text, size_t limit)
{
    // The text must already end in a NUL, and out needs room for limit + 1 bytes; callers
    // therefore pass the size of the array less one.
    size_t n = std::strlen(text);
    if (n > limit)
        n = limit;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void ReadModes(f3dOutputEntry& entry)
{
    uint32_t count = 0;
    // With a null array the call only reports how many modes there are. If it fails, the output
    // stays in the list with no modes.
    GpuResult r = entry.output->GetDisplayModeList(kGpuFormat_R8G8B8A8_UNORM, kGpuEnumModes_Interlaced, &count, nullptr);
    if (!f3dDevice::CheckResult(r, nullptr))
        return;
    // Grows by the reported count and asks again while the output has more than fitted; entries
    // the call did not write stay zero.
    for (;;)
    {
        uint64_t base = entry.modes.Count();
        entry.modes.Resize(base + count);
        uint32_t written = count;
        r = entry.output->GetDisplayModeList(kGpuFormat_R8G8B8A8_UNORM, kGpuEnumModes_Interlaced, &written,
                                             entry.modes.Data() + base);
        if (r == kGpuMoreData && count != 0)
            continue;
        if (!f3dDevice::CheckResult(r, nullptr))
            return;
        // The list may have shrunk since it was counted. With 40 counted and 38 written from base
        // 0, the resize to 38 drops the two zero entries at the end.
        if (written < count)
            entry.modes.Resize(base + written);
        return;
    }
}

// Needs a live device, because these questions cannot be put to an adapter. The answers go into
// the entry, so the device can be released afterwards.
void ProbeFormats(GpuDevice* probe, f3dAdapterEntry& entry)
{
    uint32_t compute = 0;
    if (f3dDevice::CheckResult(probe->CheckComputeOn10xHardware(&compute), probe))
        entry.compute = compute ? 1 : 0;
    for (int32_t i = 0; i < kf3dFormatCount; ++i)
    {
        uint32_t format = f3dGetViewFormat(i);
        uint32_t support = 0;
        GpuResult r = probe->CheckFormatSupport(format, &support);
        // This result is the ordinary answer for a format the device does not support, so it is
        // recorded as no support and kept away from the error check.
        if (r == kGpuFail)
            support = 0;
        else if (!f3dDevice::CheckResult(r, probe))
            support = 0;
        entry.formats[i].support = support;
        // The first count without a quality level ends the search.
        uint32_t last = 0;
        for (uint32_t n = 1; n <= 32; ++n)
        {
            uint32_t levels = 0;
            if (!GpuSucceeded(probe->CheckMultisampleQualityLevels(format, n, &levels)) || levels == 0)
                break;
            last = n;
        }
        // Zero here means that not even a single sample had a quality level for this format.
        entry.formats[i].maxSamples = last;
    }
}
} // namespace

f3dAdapterList::f3dAdapterList(GpuPlatform* platform) : m_platform(platform)
{
    // The thread that builds the list becomes its owner.
    SetOwnerThread(fGetUniqueThreadNumber());
    if (platform && !f3dDevice::CheckResult(platform->CreateFactory(&m_factory), nullptr))
        m_factory = nullptr;
    // Without a platform or factory the loop body never runs and the list stays empty, but the
    // constructor still completes.
    for (uint32_t i = 0; m_factory; ++i)
    {
        GpuAdapter* adapter = nullptr;
        // Running past the last adapter is reported as a failure, so a failure here is the normal
        // end of the enumeration and does not go through CheckResult. The outputs below end the
        // same way.
        if (!GpuSucceeded(m_factory->EnumAdapters(i, &adapter)) || !adapter)
            break;
        f3dAdapterEntry& entry = m_adapters.EmplaceBack();
        // The entry takes over the reference from the enumeration; the destructor gives it back.
        entry.adapter = adapter;
        for (uint32_t j = 0;; ++j)
        {
            GpuOutput* output = nullptr;
            if (!GpuSucceeded(adapter->EnumOutputs(j, &output)) || !output)
                break;
            f3dOutputEntry& out = entry.outputs.EmplaceBack();
            out.output = output;
            ReadModes(out);
        }
        uint32_t level = 0;
        GpuDevice* probe = nullptr;
        // Given no list of levels and no place for a device, this call only reports the highest
        // level the adapter reaches. The next call then creates the probe at exactly that level.
        if (GpuSucceeded(platform->CreateDevice(adapter, nullptr, 0, nullptr, &level, nullptr)))
            entry.featureLevel = level;
        GpuResult r = platform->CreateDevice(adapter, &entry.featureLevel, 1, &probe, &level, nullptr);
        if (!f3dDevice::CheckResult(r, nullptr) || !probe)
        {
            // No probe device: the adapter is left out.
            for (f3dOutputEntry& o : entry.outputs)
                GpuSafeRelease(o.output);
            // The destructor releases only what is still in the array, so the references must go
            // before the entry is erased. Later adapters move up: if the system's adapter 0 has no
            // probe, its adapter 1 becomes index 0 here, so list indices need not match the
            // system's.
            GpuSafeRelease(entry.adapter);
            m_adapters.Erase(m_adapters.Count() - 1);
            continue;
        }
        ProbeFormats(probe, entry);
        probe->Release();
    }
    // Both globals are created even for an empty list, which lets the destructor tear them down
    // unconditionally, in reverse order.
    SymbolTable::CreateGlobal();
    f3dSignaturePool::Create();
}

f3dAdapterList::~f3dAdapterList()
{
    f3dSignaturePool::Destroy();
    SymbolTable::ReleaseGlobal();
    for (f3dAdapterEntry& a : m_adapters)
    {
        for (f3dOutputEntry& o : a.outputs)
            GpuSafeRelease(o.output);
        GpuSafeRelease(a.adapter);
    }
    GpuSafeRelease(m_factory);
}

bool f3dAdapterList::GetAdapterInfo(uint32_t adapter, f3dAdapterInfo* info) const
{
    // Cleared first because the return value is true on every path: an unknown index or a failed
    // query shows only as an all-zero record.
    std::memset(info, 0, sizeof *info);
    if (adapter >= m_adapters.Count())
        return true;
    GpuAdapterDesc desc;
    if (!f3dDevice::CheckResult(m_adapters[adapter].adapter->GetDesc(&desc), nullptr))
        return true;
    // A description that fills its whole array may lack a terminator, and CopyCut measures the
    // text with strlen.
    desc.description[sizeof desc.description - 1] = '\0';
    CopyCut(info->description, desc.description, sizeof info->description - 1);
    info->vendorId = desc.vendorId;
    info->deviceId = desc.deviceId;
    info->subsystemId = desc.subSysId;
    info->revision = desc.revision;
    info->luidLow = desc.luidLow;
    info->luidHigh = uint32_t(desc.luidHigh);
    info->dedicatedVideoMemory = desc.dedicatedVideoMemory;
    info->dedicatedSystemMemory = desc.dedicatedSystemMemory;
    info->sharedSystemMemory = desc.sharedSystemMemory;
    return true;
}

void f3dAdapterList::GetMonitorName(uint32_t adapter, uint32_t output, f3dMonitorName* name) const
{
    std::memset(name, 0, sizeof *name);
    // The adapter index is tested first, since the output count is read through it.
    if (adapter >= m_adapters.Count() || output >= m_adapters[adapter].outputs.Count())
        return;
    GpuOutputDesc desc;
    if (!f3dDevice::CheckResult(m_adapters[adapter].outputs[output].output->GetDesc(&desc), nullptr))
        return;
    desc.deviceName[sizeof desc.deviceName - 1] = '\0';
    desc.friendlyName[sizeof desc.friendlyName - 1] = '\0';
    // The monitor's own name when the system has one, else the output's device name.
    const char* text = desc.friendlyName[0] ? desc.friendlyName : desc.deviceName;
    CopyCut(name->name, text, sizeof name->name - 1);
    name->monitor = desc.monitor;
}

bool f3dAdapterList::GetAdapterCaps(uint32_t adapter, f3dDeviceCaps* caps) const
{
    const bool known = adapter < m_adapters.Count();
    // An unknown adapter is described as level 0 without compute, and the call still returns true.
    // The fixed fields are filled regardless, so they do not show whether the adapter exists.
    f3dFillDeviceCaps(adapter, known ? m_adapters[adapter].featureLevel : 0, known ? m_adapters[adapter].compute : 0,
                      caps);
    return true;
}

// Fills the values common to every adapter first, then those that depend on the feature level.
// Fields set by neither step stay zero.
void f3dFillDeviceCaps(uint32_t adapterIndex, uint32_t level, uint8_t compute, f3dDeviceCaps* c)
{
    std::memset(c, 0, sizeof *c);
    c->adapterIndex = adapterIndex;
    c->capabilityMaskA = 0x7FFFFFFFFEull;
    // Same as the first mask except that bit 6 is clear.
    c->capabilityMaskB = 0x7FFFFFFFBEull;
    c->reserved6a = 6;
    c->supportedQueries = 3;
    c->maxAnisotropy = 16;
    c->maxRenderTargets = 8;
    c->reserved16 = 16;
    c->maxVertexStreams = 16;
    c->reservedAllOnes = 0xFFFFFFFFu;
    c->slotCountsA[0] = 64;
    c->slotCountsA[1] = 64;
    c->slotCountsB[0] = 64;
    c->slotCountsB[1] = 64;
    c->slotCountsB[2] = 64;
    static const uint8_t kFlags[8] = {1, 1, 1, 0, 0, 1, 1, 1};
    std::memcpy(c->flags, kFlags, sizeof kFlags);
    c->reserved6b = 6;
    c->featureLevel = level;

    struct Row
    {
        // Several columns feed two fields each: texture gives width and height, model both shader
        // models, constants both constant limits, and primitives the primitive and vertex index
        // maxima.
        uint32_t level, texture, volume, model, constants, limit6, primitives, computeLevel;
    };
    // computeLevel ~0: the adapter's compute flag.
    static const Row kRows[] = {
        {kGpuFeatureLevel_9_1, 2048, 256, 0x300, 256, 512, 0xFFFF, 0},
        {kGpuFeatureLevel_9_2, 2048, 256, 0x300, 256, 512, 0xFFFFF, 0},
        {kGpuFeatureLevel_9_3, 4096, 256, 0x300, 256, 512, 0xFFFFF, 0},
        {kGpuFeatureLevel_10_0, 8192, 2048, 0x400, 4096, 4096, 0xFFFFFFFF, ~0u},
        {kGpuFeatureLevel_10_1, 8192, 2048, 0x400, 4096, 4096, 0xFFFFFFFF, ~0u},
        {kGpuFeatureLevel_11_0, 16384, 2048, 0x500, 4096, 4096, 0xFFFFFFFF, 2},
    };
    for (const Row& r : kRows)
    {
        // The match is exact, with no fallback to the nearest lower level. A level without a row
        // leaves knownLevel and the limits below at zero, so supporting a new level means adding a
        // row.
        if (r.level != level)
            continue;
        c->maxTextureWidth = r.texture;
        c->maxTextureHeight = r.texture;
        c->maxVolumeExtent = r.volume;
        c->knownLevel = 1;
        c->vertexShaderModel = r.model;
        c->pixelShaderModel = r.model;
        c->constantLimit1 = r.constants;
        c->constantLimit2 = r.constants;
        c->limits4096[0] = c->limits4096[1] = c->limits4096[2] = 4096;
        c->limit6 = r.limit6;
        c->maxPrimitiveCount = r.primitives;
        c->maxVertexIndex = r.primitives;
        // Compute is optional on level 10 hardware, so there the probed flag decides between 1 and
        // 0. Level 11_0 gives 2 and the level 9 rows give 0, whatever the flag says.
        c->computeLevel = r.computeLevel == ~0u ? (compute ? 1u : 0u) : r.computeLevel;
    }
}
