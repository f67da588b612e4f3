// kestro_gpu_info: what the device layer sees of the machine's graphics: the back end that
// KESTRO_GRAPHICS chose, its adapters with their outputs and display modes, and on request each
// adapter's capability record and per-format support.
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dAdapterList.h"

#include <cstdio>
#include <cstring>

namespace
{
// Prints a text report of the graphics adapters to standard output. main parses the whole command
// line before it asks for the platform, so a bad option never starts a back end. It then builds an
// adapter list on the platform and walks adapters, outputs and modes, calling PrintCaps and
// PrintFormats for the optional parts. The exit code is 0 after a report or help, 1 without a
// platform and 2 for an unknown option.
const char* const kUsage =
    "usage: kestro_gpu_info [--caps] [--formats] [--all]\n"
    "  --caps      each adapter's capability record\n"
    "  --formats   each adapter's support bits and largest sample count per engine format\n"
    "  --all       both\n"
    "KESTRO_GRAPHICS chooses the back end: unset or \"recording\" (the headless inventory), or\n"
    "\"vulkan\".\n";

// A level outside the list still prints, as "unknown", rather than stopping the report.
const char* LevelName(uint32_t level)
{
    switch (level)
    {
    case kGpuFeatureLevel_9_1: return "9_1";
    case kGpuFeatureLevel_9_2: return "9_2";
    case kGpuFeatureLevel_9_3: return "9_3";
    case kGpuFeatureLevel_10_0: return "10_0";
    case kGpuFeatureLevel_10_1: return "10_1";
    case kGpuFeatureLevel_11_0: return "11_0";
    case kGpuFeatureLevel_11_1: return "11_1";
    default: return "unknown";
    }
}

void PrintCaps(const f3dAdapterList& list, uint32_t i)
{
    f3dDeviceCaps c;
    list.GetAdapterCaps(i, &c);
    std::printf("  caps: texture %ux%u, volume %u, shader model %x/%x, constants %u/%u, anisotropy %u,\n"
                "        render targets %u, vertex streams %u, slots %u/%u, primitives %u, compute level %u\n",
                c.maxTextureWidth, c.maxTextureHeight, c.maxVolumeExtent, c.vertexShaderModel, c.pixelShaderModel,
                c.constantLimit1, c.constantLimit2, c.maxAnisotropy, c.maxRenderTargets, c.maxVertexStreams,
                c.slotCountsA[0], c.slotCountsA[1], c.maxPrimitiveCount, c.computeLevel);
}

// Prints a row for each format number, even where support is 0. The number f is also the index
// into the adapter's format table, and the support bits are shown raw in hexadecimal.
void PrintFormats(const f3dAdapterEntry& a)
{
    std::printf("  %-4s %-24s %-10s %s\n", "fmt", "name", "support", "samples");
    for (int32_t f = 0; f < kf3dFormatCount; ++f)
        std::printf("  %-4d %-24s 0x%08x %u\n", f, f3dGetFormatName(f), a.formats[f].support, a.formats[f].maxSamples);
}
} // namespace

int main(int argc, char** argv)
{
    bool caps = false, formats = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--caps"))
            caps = true;
        else if (!std::strcmp(argv[i], "--formats"))
            formats = true;
        else if (!std::strcmp(argv[i], "--all"))
            caps = formats = true;
        else
        {
            // Help that was asked for goes to standard output with code 0; any other unknown
            // argument sends the same text to standard error with code 2. The first such argument
            // ends the run, so "--caps -h" prints only the help.
            std::fputs(kUsage, !std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help") ? stdout : stderr);
            return !std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help") ? 0 : 2;
        }
    }
    const char* error = nullptr;
    GpuPlatform* platform = GpuPlatform::Get(&error);
    if (!platform)
    {
        // The error pointer may still be null here, and passing null to %s is undefined, hence the
        // fallback text.
        std::fprintf(stderr, "kestro_gpu_info: %s\n", error ? error : "no graphics back end");
        return 1;
    }
    auto* list = new f3dAdapterList(platform);
    std::printf("back end: %s\nadapters: %u\n", platform->Name(), list->AdapterCount());
    for (uint32_t i = 0; i < list->AdapterCount(); ++i)
    {
        // A reference into the list, so it must not be used after the Release below.
        const f3dAdapterEntry& a = list->Adapter(i);
        f3dAdapterInfo info;
        list->GetAdapterInfo(i, &info);
        // The shift by 20 divides by 1048576: 8589934592 prints as 8192 MB. The cast matches the
        // argument to %llu.
        std::printf("adapter %u: \"%s\" vendor %04x device %04x, feature level %s, compute %s, %llu MB\n", i,
                    info.description, info.vendorId, info.deviceId, LevelName(a.featureLevel), a.compute ? "yes" : "no",
                    (unsigned long long)(info.dedicatedVideoMemory >> 20));
        for (uint32_t j = 0; j < a.outputs.Count(); ++j)
        {
            f3dMonitorName name;
            list->GetMonitorName(i, j, &name);
            std::printf("  output %u: \"%s\", %llu modes\n", j, name.name, (unsigned long long)a.outputs[j].modes.Count());
            // The rate stays a fraction, so 60000/1001 is shown without rounding.
            for (const GpuModeDesc& m : a.outputs[j].modes)
                std::printf("    %ux%u at %u/%u Hz\n", m.width, m.height, m.refreshRate.numerator, m.refreshRate.denominator);
        }
        if (caps)
            PrintCaps(*list, i);
        if (formats)
            PrintFormats(a);
    }
    list->Release();
    // Runs after Release so that whatever the release deferred is included in the drain.
    f3dObject::DrainDeferred();
    return 0;
}
