// A fragment material made from arbitrary bytes: its record block (with the record's four pointer
// slots relocated to offsets the input gives, or left as the bytes say) and its string block go
// through the archive writer; the archive loads with the material system started, the material
// is asked for by name (names resolved, programs assembled for the pass), released, and the
// archive unloads. Every program and copy must be gone afterwards. Input: u16 block length, the
// block, a byte of relocation bits, four u16 targets, then the string block (the rest).
// Built with KESTRO_FUZZ_SEED_WRITER it writes the writer's materials as seeds.
#include "FuzzSeeds.h"

#include "tools/material_writer/FragmentMaterialWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Each input becomes an archive on disk and goes through the resource loader, against a render
// scene built once at start-up. The material is asked for through the library, everything is
// undone in turn, and the counts of materials, passes and effect instances must be back at their
// start-up values or the run aborts. Encode in the seed-writer build produces the same byte layout
// that the fuzz entry point decodes, so the two must change together. Both use these slot offsets:
// relocation bit i and target i belong to entry i.
constexpr uint32_t kFuzzPointerSlots[4] = {16, 24, 32, 40};
} // namespace

#ifndef KESTRO_FUZZ_SEED_WRITER
#include "FuzzFiles.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dxEffectPool.h"
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"
#include "tools/kestro_archive/ArchiveWriter.h"

#include <memory>

namespace
{
// Holds what outlives a single input. The raw pointers are deleted or released by hand in
// TearDownFuzzScene, which also resets the smart pointers itself, so the order there counts and
// not the order of the members.
struct FuzzMaterialScene
{
    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = nullptr;
    f3dDevice* device = nullptr;
    f3dxEffectPool* pool = nullptr;
    std::unique_ptr<fRenderPipeline> pipeline;
    std::unique_ptr<fRenderPass> pass;
    std::unique_ptr<fRenderPassBucket> buckets[2];
    fMaterialLibrary* library = nullptr;
    f3dxEffect* effect = nullptr;
    uint32_t baseInstances = 0;  // the pass effect and what the pipeline keeps
};
FuzzMaterialScene* g_scene = nullptr;
std::string g_folder;

// A pass effect "SurfaceMain" with a used vector, a used texture and an unused integer.
std::vector<uint8_t> FuzzEffectFile()
{
    using namespace EffectWriter;
    using namespace f3dxFormat;
    Effect e;
    e.name = "SurfaceMain";
    e.sourcePath = "Shaders\\SurfaceMain.fx";
    e.instanceSize = 32;
    // The three parameters share an instance of 32 bytes: g_tint takes bytes 0 to 15, t_image 16
    // to 23 and c_unused 24 to 27. Offsets and sizes must not overlap or pass instanceSize.
    e.parameters = {{"g_tint", Location(kBankInstance, 0), 1, 16, uint16_t(FlagsOf(kTypeVector, 1, 4) | kFlagUsed), {}},
                    {"t_image", Location(kBankInstance, 16), 1, 8, uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed), {}},
                    {"c_unused", Location(kBankInstance, 24), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1)), {}}};
    // The slot repeats t_image's location, offset 16, and has to move with it.
    e.resourceSlots = {{Location(kBankInstance, 16), kKindTexture}};
    return WriteEffectFile({}, e, false);
}

// Runs the loader until it has nothing left to load or unload.
void SettleFuzzLoader(ResourceManager* m)
{
    // The bound keeps a request that never settles from hanging the fuzzer; after 10000 rounds the
    // function simply returns.
    for (int i = 0; i < 10000; ++i)
    {
        // Completed requests are handled again after the stages, so that work finished by
        // RunStages counts in the same round. Whether the loader is idle is judged before the lock
        // is given up.
        m->Lock();
        m->Loader()->AdmitRequests();
        m->Loader()->ProcessCompletedRequests();
        m->Loader()->ProcessUnloadRequests();
        m->Loader()->RunStages();
        m->Loader()->ProcessCompletedRequests();
        const bool idle = !m->Loader()->IsBusy() && !m->Loader()->HasUnloadRequests();
        m->Unlock();
        if (idle)
            return;
    }
}
} // namespace

// The scene goes at exit, so that the leak check sees only what the inputs left behind.
static void TearDownFuzzScene()
{
    FuzzMaterialScene& s = *g_scene;
    // Users go before what they use: the library before the pipeline it was built on, the buckets
    // before their pass, the pass before the pipeline whose pass table it was given, and the
    // effect before its pool.
    delete s.library;
    fMaterialSystem::Shutdown();
    for (auto& b : s.buckets)
        b.reset();
    s.pass.reset();
    s.pipeline.reset();
    s.effect->Release();
    s.pool->Release();
    // Drained while the device still exists, since objects released above may be waiting in the
    // queue.
    f3dObject::DrainDeferred();
    s.device->Release();
    s.adapters->Release();
    // The platform is a member by value, so it goes only here, after the device and the adapter
    // list that were built on it.
    delete g_scene;
    g_scene = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_folder = FuzzStartFiles();
    SetResourceArchiveFactory(&ResourcePackedArchive::Create);
    ResourceSystemAddUse();
    SymbolTable::CreateGlobal();
    g_scene = new FuzzMaterialScene();
    FuzzMaterialScene& s = *g_scene;
    s.adapters = new f3dAdapterList(&s.platform);
    s.device = f3dDevice::Create(s.adapters, 0);
    if (!s.device)
        std::abort();
    s.pool = new f3dxEffectPool(s.device);
    const std::vector<uint8_t> file = FuzzEffectFile();
    fMemoryStream stream(file.data(), file.size());
    fArray<f3dxEffect*> loaded;
    // The effect file comes from the project's own writer, so anything but exactly one loaded
    // effect means the set-up is broken, and no input could be judged against it.
    if (!s.pool->Load(stream, loaded, false) || loaded.Count() != 1)
        std::abort();
    s.effect = loaded[0];
    fRenderSettings settings;
    settings.device = s.device, settings.effectPool = s.pool, settings.passCapacity = 2, settings.rendererCapacity = 2;
    s.pipeline = std::make_unique<fRenderPipeline>(settings);
    const char* names[1] = {"Main"};
    s.pass = std::make_unique<fRenderPass>(s.pipeline->GetPassTable(), 0, 2, fRenderPass::kMain, names, 1);
    for (uint32_t i = 0; i < 2; ++i)
        s.buckets[i] = std::make_unique<fRenderPassBucket>(s.pass.get(), i, i, i == 1);
    SymbolTable* symbols = SymbolTable::Global();
    // The table entry is what a material's effect name is to lead to: the seeds say "Surface", the
    // pass is named "Main", and the entry carries the two joined.
    s.pipeline->GlobalState()->EffectTable()->AddEntry(symbols->Intern("SurfaceMain", symbols->Hash("SurfaceMain"), true), s.effect);
    s.library = new fMaterialLibrary(s.pipeline.get());
    if (!fMaterialSystem::Startup(s.pool, s.library, 2))
        std::abort();
    // Taken after the pipeline and the material system have started, so that their own instances
    // are in the baseline and only what an input adds shows as a difference.
    s.baseInstances = s.pool->InstanceCount();
    std::atexit(&TearDownFuzzScene);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    // Reading past the end gives 0, so a short input is still decoded and not refused. An empty
    // one gives a zeroed block of kRecordBytes, no relocations and no strings.
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    // The low byte is read in a statement of its own because the operands of | have no fixed order
    // of evaluation. The bytes 34 12 give 0x1234.
    auto word = [&]() -> uint16_t { const uint16_t lo = byte(); return uint16_t(lo | byte() << 8); };
    size_t blockBytes = word();
    // The length is held between one whole record and 4096 bytes: a length of 0 becomes
    // kRecordBytes, one of 60000 becomes 4096.
    blockBytes = std::max<size_t>(FragmentMaterialWriter::kRecordBytes, std::min<size_t>(blockBytes, 4096));
    std::vector<uint8_t> block(blockBytes, 0);
    for (size_t i = 0; i < blockBytes; ++i)
        block[i] = byte();
    const uint8_t relocate = byte();
    std::vector<std::pair<uint32_t, uint32_t>> pointers;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The target is read even when its bit is clear, so changing one relocation bit does not
        // shift the meaning of the bytes that follow.
        const uint16_t target = word();
        // The remainder keeps every target inside the block: 5000 in a block of 4096 bytes becomes
        // 904.
        if (relocate & (1u << i))
            pointers.push_back({kFuzzPointerSlots[i], uint32_t(target % blockBytes)});
    }
    std::vector<uint8_t> strings(data + std::min(at, size), data + size);

    ArchiveWriter::ArchiveDesc desc;
    desc.parts.push_back({});
    desc.parts[0].name = "main";
    const ArchiveWriter::TypeDesc type{"VELK", "FragmentMaterial", "fgm", 5, false};
    ArchiveWriter::AddRelocatedBlock(desc, desc.parts[0], type, "Fuzz", block, pointers);
    desc.parts[0].groups.push_back({0, 0, {{0, strings}}, 0, 0});
    ArchiveWriter::ArchiveFiles files;
    // A description the archive writer refuses ends the input here, before the scene or the loader
    // has been touched.
    if (!ArchiveWriter::Build(desc, files))
        return 0;
    // Each input writes under the same base name, so the previous archive has to be unloaded and
    // its handle released by then.
    for (const auto& [suffix, bytes] : files)
        FuzzWriteNative(g_folder + "/fgm" + suffix, bytes.data(), bytes.size());

    FuzzMaterialScene& s = *g_scene;
    ResourceManager* m = ResourceManager::Get();
    ResourceContext context(1);
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("\\Fuzz\\fgm"), &context);
    RequestLoad(h, nullptr, -1.0f);
    // The loader is driven from this thread, so the request is dealt with before the material is
    // looked up.
    SettleFuzzLoader(m);
    context.SetSlot(0, h);
    // Null is an accepted answer, since damaged bytes need not give a material.
    if (fMaterial* material = s.library->GetMaterialByName("Fuzz", &context, nullptr))
    {
        material->Validate(nullptr, nullptr);
        material->Release();
    }
    // Runs whether or not a material came back, so refused resources take this path too.
    s.library->AddParameterRecord("Fuzz", &context);
    // The context lets go of the archive before the unload is asked for, and the handle is
    // released only after the loader has settled, because the unload request still refers to it.
    context.ClearSlots();
    RequestUnload(h);
    SettleFuzzLoader(m);
    Release(h);
    // Every program and copy went with the resource.
    if (s.library->MaterialCount() != 0 || s.library->PassCount() != 0 || s.pool->InstanceCount() != s.baseInstances)
    {
        // Printed first so that the report tells which of the three counts is off.
        std::fprintf(stderr, "left alive: %llu materials, %llu passes, %u effect instances\n",
                     (unsigned long long)s.library->MaterialCount(), (unsigned long long)s.library->PassCount(),
                     s.pool->InstanceCount());
        std::abort();
    }
    return 0;
}
#else
namespace
{
// Writes a material in the layout the fuzz entry point decodes. The length is stored low byte
// first, so a block of 300 bytes starts with 0x2C 0x01. To be read back unchanged the block must
// be no shorter than kRecordBytes and no longer than 4096 bytes.
std::vector<uint8_t> Encode(const FragmentMaterialWriter::Material& m)
{
    const FragmentMaterialWriter::Written w = FragmentMaterialWriter::Write(m);
    std::vector<uint8_t> out = {uint8_t(w.block.size()), uint8_t(w.block.size() >> 8)};
    out.insert(out.end(), w.block.begin(), w.block.end());
    uint8_t bits = 0;
    uint16_t targets[4] = {};
    // Only pointers in the four known slots can be expressed in this layout. A slot without a
    // pointer keeps a clear bit and a target of 0, which is still written because the decoder
    // reads all four.
    for (const auto& [slot, target] : w.pointers)
        for (uint32_t i = 0; i < 4; ++i)
            if (kFuzzPointerSlots[i] == slot)
                bits |= uint8_t(1u << i), targets[i] = uint16_t(target);
    out.push_back(bits);
    for (uint16_t t : targets)
        out.push_back(uint8_t(t)), out.push_back(uint8_t(t >> 8));
    out.insert(out.end(), w.strings.begin(), w.strings.end());
    return out;
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    using FragmentMaterialWriter::FloatBytes;
    using FragmentMaterialWriter::IntBytes;
    std::vector<std::vector<uint8_t>> seeds;
    FragmentMaterialWriter::Material plain;
    plain.effect = "Surface";
    plain.tag = "Plain";
    seeds.push_back(Encode(plain));
    FragmentMaterialWriter::Material full = plain;
    full.tag = "Full";
    // The names mix parameters the pass effect has (t_image, g_tint, c_unused) with names it lacks
    // (t_detail, pRenderLayer, g_odd), so one seed covers both results of a lookup.
    full.textures = {{"t_image", 7, 0xFFFFFFFFu, 3}, {"t_detail", 8, 0, 1}};
    full.textureSlots = 1;
    full.constants = {{"g_tint", 3, FloatBytes({0.5f, 0.25f, 1, 1})}, {"pRenderLayer", 5, IntBytes(1)},
                      {"c_unused", 6, IntBytes(7)}, {"g_odd", 9, IntBytes(1)}};
    seeds.push_back(Encode(full));
    FragmentMaterialWriter::Material layered = full;
    // Index 1 is pRenderLayer, changed from 1 to 7 with all else equal. A constant put in front of
    // it in the list above would make this change the wrong one.
    layered.constants[1].value = IntBytes(7);
    seeds.push_back(Encode(layered));
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
