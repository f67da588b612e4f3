// Per-draw constants on the Vulkan back end: 10,000 quads, each with its own 4 KB constant buffer
// contents, written through a dynamic buffer mapped with discard (the ring) against one default
// buffer updated in the command stream before every draw. Both sides draw the same quads into the
// same target and read it back; the pixels are compared outside the timing.
#include "common/PairedRatio.h"
#include "tests/support/TestPaths.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_BENCH_CBQUAD_VS)
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "tests/support/VulkanQuadRig.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

KESTRO_BENCH_GROUP(ConstantRing)
{
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
    {
        std::printf("constant ring: skipped (%s)\n", error ? error : "no Vulkan driver");
        return;
    }
    auto* list = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(list, 0);
    std::vector<uint32_t> vs, ps;
    Bench::Check(device && EffectWriter::LoadSpirv(KESTRO_BENCH_CBQUAD_VS, vs) &&
                     EffectWriter::LoadSpirv(KESTRO_BENCH_CBQUAD_PS, ps),
                 "the device and the shaders load");
    {
        VulkanQuadRig rig(device->PlatformDevice(), device->PlatformContext(), vs, ps);
        Bench::Check(rig.ok, "the quad rig is made");
        constexpr uint32_t kQuads = 10000;
        Bench::Check(rig.Run(kQuads, true) == rig.Run(kQuads, false), "both sides draw the same pixels");
        Bench::Pair("10,000 quads: constants by discard map (ring) vs update in the command stream", 3.0,
                    [&] { return Bench::WallTime([&] { rig.Run(kQuads, true); }); },
                    [&] { return Bench::WallTime([&] { rig.Run(kQuads, false); }); });
    }
    device->Release();
    list->Release();
    f3dObject::DrainDeferred();
}
#endif
