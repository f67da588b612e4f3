// Model sets from our writer taken through the staged loader's stages in memory, for the model
// resource and atlas renderer tests and the model benchmarks.
#pragma once

#include "kestro/src/core/resource/archive/ResourceEntryLink.h"
#include "render/models/frModelResources.h"
#include "tests/support/MemoryContentReader.h"
#include "tools/kestro_archive/Model2SetWriter.h"

#include <cstring>
#include <string>
#include <vector>

// One set's resident record, its models' links and its stages.
struct ModelSetStages
{
    // False with the writer's reason when the description cannot be written.
    bool Take(const Model2SetWriter::Description& d, std::string* error = nullptr)
    {
        if (!Model2SetWriter::Write(d, image, error))
            return false;
        std::memset(record, 0, sizeof record);
        std::memcpy(record, image.record.data(), image.record.size());
        links.assign(d.models.size(), ResourceEntryLink{});
        named.clear();
        for (auto& l : links)
            named.push_back({"model", &l});
        return true;
    }
    bool Stage(frModelSetLoader& loader, uint32_t stage, const std::vector<uint8_t>& bytes)
    {
        if (!loader.PrepareChunk(uint32_t(bytes.size()), stage))
            return false;
        MemoryContentReader reader(bytes);
        if (!loader.ReadChunk(reader, uint32_t(bytes.size()), stage))
            return false;
        loader.FinaliseChunkWithLinks(stage, stage == 1 ? named.data() : nullptr, stage == 1 ? named.size() : 0);
        return true;
    }
    // Stages 0 and 1; whether the set was fixed up.
    bool LoadRecords(frModelSetLoader& loader) { return Stage(loader, 0, image.stage0) && Stage(loader, 1, image.stage1) && loader.SetLoaded(); }
    bool LoadAll(frModelSetLoader& loader)
    {
        if (!LoadRecords(loader))
            return false;
        for (size_t b = 0; b < image.bufferSets.size(); ++b)
            if (!Stage(loader, uint32_t(2 + b), image.bufferSets[b]))
                return false;
        return true;
    }
    bool LoadAll()
    {
        frModelSetLoader loader(record, false);
        return LoadAll(loader);
    }
    // Release in reverse stage order through a new loader, as the archive does.
    void Unload()
    {
        frModelSetLoader fresh(record, false);
        for (uint32_t s = uint32_t(2 + image.bufferSets.size()); s-- > 0;)
            fresh.ReleaseChunk(s);
    }
    uint8_t* Model(uint32_t m) const
    {
        return frModelLayout::Pointer(record, frModelLayout::kSetModels) + uint64_t(m) * frModelLayout::kModelBytes;
    }

    Model2SetWriter::Image image;
    alignas(16) uint8_t record[frModelLayout::kSetRecordBytes];
    std::vector<ResourceEntryLink> links;
    std::vector<ResourceNamedLink> named;
};

// One model per named quad (four corners, x y z each), drawn from both faces: one level, one
// mesh, one material.
inline Model2SetWriter::Description TwoSidedQuadModels(const std::vector<std::pair<const char*, std::vector<float>>>& quads,
                                                       const char* material, float radius)
{
    namespace W = Model2SetWriter;
    W::Description d;
    for (const auto& quad : quads)
    {
        W::Model m;
        m.name = quad.first;
        m.radius = radius;
        m.materials = {{material, 0}};
        W::Geometry g;
        g.positions = quad.second;
        g.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        m.meshes.push_back(W::AddGeometry(d, 0, g));
        m.meshRefs.push_back({0, 0});
        m.levels.push_back({10000.0f, 0, 1, 0, 0});
        d.models.push_back(m);
    }
    return d;
}
