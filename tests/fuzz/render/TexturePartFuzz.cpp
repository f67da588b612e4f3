// A streamed texture made from arbitrary bytes: its record fields, level table and the bytes of
// each level part go through the archive writer, then the archive loads, its level parts stream in
// and out in an order the input picks, frames end, and it unloads. Every device texture must be
// gone afterwards. Input: format, dimension, level count - 1 (mod 4), array size, order byte, then
// per level u16 width, u16 height, mips, then per level a u16 length and that many part bytes.
// Built with KESTRO_FUZZ_SEED_WRITER it writes well-formed textures of the writer as seeds.
#include "FuzzSeeds.h"

#include "tools/kestro_archive/TextureContentWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Input
{
    TextureContentWriter::Texture texture;
    uint8_t order = 0;
};

} // namespace

#ifndef KESTRO_FUZZ_SEED_WRITER
#include "FuzzFiles.h"

#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"

namespace
{
// Reads what the bytes hold; missing bytes read as zero.
Input Decode(const uint8_t* data, size_t size)
{
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    auto word = [&]() -> uint16_t { const uint16_t lo = byte(); return uint16_t(lo | byte() << 8); };
    Input in;
    TextureContentWriter::Texture& t = in.texture;
    t.name = "Fuzz";
    t.streamName = "FuzzStream";
    t.format = byte();
    t.dimension = byte();
    const uint32_t levels = (byte() & 3u) + 1u;
    t.arraySize = byte();
    in.order = byte();
    for (uint32_t i = 0; i < levels; ++i)
    {
        TextureContentWriter::Level l;
        l.width = word();
        l.height = word();
        l.mips = byte();
        t.levels.push_back(l);
    }
    for (uint32_t i = 0; i < levels; ++i)
    {
        size_t n = word();
        n = std::min(n, size - std::min(size, at));
        // Never empty: the writer would generate a part of the level's full size instead.
        t.data.emplace_back(data + at, data + at + n);
        if (t.data.back().empty())
            t.data.back().push_back(0);
        at += n;
    }
    return in;
}

GpuRecordingPlatform* g_platform = nullptr;
f3dAdapterList* g_adapters = nullptr;
f3dDevice* g_device = nullptr;
std::string g_folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_folder = FuzzStartFiles();
    SetResourceArchiveFactory(&ResourcePackedArchive::Create);
    ResourceSystemAddUse();
    static TextureResourceType textureType(false);
    static TextureStreamResourceType streamType;
    g_platform = new GpuRecordingPlatform();
    g_adapters = new f3dAdapterList(g_platform);
    g_device = f3dDevice::Create(g_adapters, 0);
    if (!g_device)
        std::abort();
    TextureResource::SetLoaderDevice(g_device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Input in = Decode(data, size);
    ArchiveWriter::ArchiveFiles files;
    if (!ArchiveWriter::Build(TextureContentWriter::TextureArchive({in.texture}), files))
        return 0;
    for (const auto& [suffix, bytes] : files)
        FuzzWriteNative(g_folder + "/tex" + suffix, bytes.data(), bytes.size());

    ResourceManager* m = ResourceManager::Get();
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("\\Fuzz\\tex"), nullptr);
    RequestLoad(h, nullptr, -1.0f);
    m->Flush();
    const uint32_t levels = uint32_t(in.texture.levels.size());
    if (ArchiveLoadState(h) == 2)
    {
        // Parts in and out in the input's order; a frame end between steps runs queued work.
        for (uint32_t step = 0; step < 2 * levels; ++step)
        {
            const uint32_t level = (in.order >> (step % 4 * 2)) % levels;
            const fStringA part(TextureContentWriter::LevelPartName(level).c_str());
            if (step < levels)
                h->RequestPart(part, fStringA(), 0, 0.0f);
            else
                h->ReleasePart(part);
            m->Flush();
            g_device->BeginFrame();
            g_device->EndFrame();
        }
    }
    RequestUnload(h);
    m->Flush();
    Release(h);
    g_device->BeginFrame();
    g_device->EndFrame();
    if (g_device->TextureCount() != 0)
        std::abort();
    return 0;
}
#else
namespace
{
std::vector<uint8_t> Encode(const TextureContentWriter::Texture& t, uint8_t order)
{
    std::vector<uint8_t> out = {t.format, t.dimension, uint8_t(t.levels.size() - 1), uint8_t(t.arraySize), order};
    for (const TextureContentWriter::Level& l : t.levels)
    {
        out.push_back(uint8_t(l.width));
        out.push_back(uint8_t(l.width >> 8));
        out.push_back(uint8_t(l.height));
        out.push_back(uint8_t(l.height >> 8));
        out.push_back(l.mips);
    }
    for (uint32_t i = 0; i < t.levels.size(); ++i)
    {
        const std::vector<uint8_t> bytes = TextureContentWriter::Pattern(t, i);
        out.push_back(uint8_t(bytes.size()));
        out.push_back(uint8_t(bytes.size() >> 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    TextureContentWriter::Texture grid;
    grid.format = 35;
    grid.levels = {{16, 16, 5}, {8, 8, 4}, {4, 4, 3}};
    seeds.push_back(Encode(grid, 0x1B));
    seeds.push_back(Encode(grid, 0xE4));
    TextureContentWriter::Texture bc;
    bc.format = 97;
    bc.levels = {{20, 12, 3}, {8, 8, 2}};
    seeds.push_back(Encode(bc, 0x06));
    TextureContentWriter::Texture cube;
    cube.format = 35;
    cube.dimension = 3;
    cube.arraySize = 6;
    cube.levels = {{8, 8, 4}, {4, 4, 3}};
    seeds.push_back(Encode(cube, 0x04));
    TextureContentWriter::Texture slices;
    slices.format = 28;
    slices.arraySize = 3;
    slices.levels = {{8, 4, 2}};
    seeds.push_back(Encode(slices, 0));
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
