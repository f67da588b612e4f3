// Arbitrary bytes as an effect file through the effect pool on the recording device: every effect
// that loads is given a texture, applied and released, and the pool and device end with no
// objects left. Built with KESTRO_FUZZ_SEED_WRITER it writes effect files of the project's writer.
#include "FuzzSeeds.h"

#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include <cstdint>
#include <cstdlib>
#include <vector>


#ifndef KESTRO_FUZZ_SEED_WRITER
#include "FuzzEngineMemory.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"

namespace
{
// The device and one texture last for the whole run, while each input gets a fresh pool that is
// released before the run ends. Loaded effects are filled, applied, validated, copied, interned
// and released, and then the context is unbound and the deferred objects are drained. After that
// the texture must be back at the one reference held here, so a lost or extra reference stops the
// fuzzer. The seed-writer build encodes one movie effect in several forms.
f3dDevice* g_device = nullptr;
f3dTexture* g_texture = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    auto* platform = new GpuRecordingPlatform();
    platform->SetLogging(false);
    auto* adapters = new f3dAdapterList(platform);
    g_device = f3dDevice::Create(adapters, 0);
    if (!g_device)
        std::abort();
    // Two rows of 8 bytes make up the 16 bytes of the 2 by 2 texture.
    const uint8_t texels[16] = {};
    f3dTextureInitData init = {texels, 8, 16};
    g_texture = g_device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* pool = new f3dxEffectPool(g_device);
    fMemoryStream stream(data, size);
    fArray<f3dxEffect*> effects;
    // The lowest bit of the last byte picks Load's flag, and that byte is still part of the
    // stream. The size is tested first because an empty input has no last byte; its flag is false.
    pool->Load(stream, effects, size > 0 && (data[size - 1] & 1));
    for (f3dxEffect* e : effects)
    {
        for (uint32_t i = 0; i < e->Definition()->ParameterCount(); ++i)
        {
            f3dxEffectParam* p = e->Definition()->ParameterAt(i);
            // SetResources is told there are four objects, so all four entries hold a valid
            // texture.
            void* objects[4] = {g_texture, g_texture, g_texture, g_texture};
            if (p->Type() == 10)
                e->SetResources(p, objects, 4);
            else if (!p->HoldsObjects())
            {
                const float values[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                e->SetRawValue(p, values);
            }
        }
        e->Apply();
        e->Validate(nullptr, nullptr);
        // The copy is not released directly: the reference given up is the one on whatever effect
        // InternEffect returns.
        auto* copy = new f3dxEffect(*e);
        pool->InternEffect(copy)->Release();
        e->Release();
    }
    pool->Release();
    // The last Apply can leave the texture bound, and released objects can wait in the deferred
    // queue. Unbinding, draining and then counting must keep this order, or the count would
    // include references that are about to go.
    g_device->ImmediateContext()->UnbindAll();
    f3dObject::DrainDeferred();
    if (g_texture->RefCount() != 1)
        std::abort();
    return 0;
}
#else
namespace
{
// Makes a shader chunk with no instructions. The five words are just a SPIR-V header: the magic
// number, version 1.0, generator 0, an id bound of 1 and the reserved 0. Only stage 0 gets an
// input signature.
std::vector<uint8_t> FakeShader(uint32_t key, uint16_t stage)
{
    EffectWriter::ShaderChunk c;
    c.key[0] = key;
    c.stage = stage;
    if (stage == 0)
        c.signature = {{"POSITION0", 1, 0, 3}, {"TEXCOORD0", 6, 0, 3}};
    c.spirv = {0x07230203u, 0x10000u, 0, 1, 0};
    return EffectWriter::WriteShaderChunk(c);
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::vector<std::vector<uint8_t>> shaders = {FakeShader(EffectWriter::kMovieVertexKey, 0),
                                                       FakeShader(EffectWriter::kMoviePixelKey, 1)};
    EffectWriter::Effect movie = EffectWriter::MovieEffect();
    // The pooled variant adds g_time at offset 0 of the pool bank and points the first technique's
    // stencil reference at that same location, so a seed covers values kept outside the effect's
    // own instance.
    EffectWriter::Effect pooled = movie;
    pooled.name = "Pooled";
    pooled.parameters.push_back({"g_time", f3dxFormat::Location(f3dxFormat::kBankPool, 0), 1, 4,
                                 uint16_t(f3dxFormat::FlagsOf(f3dxFormat::kTypeFloat, 1, 1) | f3dxFormat::kFlagUsed), {}});
    pooled.techniques[0].stencilRef = f3dxFormat::Location(f3dxFormat::kBankPool, 0);
    std::vector<std::vector<uint8_t>> seeds = {EffectWriter::WriteEffectFile(shaders, movie, false),
                                               EffectWriter::WriteEffectFile(shaders, movie, true),
                                               EffectWriter::WriteEffectFile(shaders, pooled, false)};
    // This wraps the second seed, so the order of the list above matters.
    seeds.push_back(EffectWriter::WriteDeflateChunk(seeds[1]));
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
