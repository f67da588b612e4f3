// Materials over a recording device: an effect pool, a pipeline with a three-bucket main pass
// and the built-in passes, pass effects in the pipeline's effect table, and a provider that
// holds fragment materials made by the project's writer.
#pragma once

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialBinders.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "tools/material_writer/FragmentMaterialWriter.h"

#include "../../device/EffectTestSupport.h"
#include "../scene/SceneTestSupport.h"

#include <map>
#include <memory>
#include <string>

// Fragment materials in memory, found by name (without extension; lookups come lower-cased).
class MaterialTestProvider final : public ResourceProvider
{
public:
    ~MaterialTestProvider() override
    {
        for (auto& [name, m] : materials)
        {
            frFragmentMaterialUnload(*m.record());
            MemFree(m.block);
        }
    }
    frFragmentMaterial* Add(const std::string& name, const FragmentMaterialWriter::Material& desc)
    {
        FragmentMaterialWriter::Written w = FragmentMaterialWriter::Write(desc);
        Held& h = materials[name];
        h.block = static_cast<uint8_t*>(MemAllocAligned(16, w.block.size()));
        std::memcpy(h.block, w.block.data(), w.block.size());
        for (auto [slot, target] : w.pointers)
        {
            uint8_t* p = h.block + target;
            std::memcpy(h.block + slot, &p, 8);
        }
        frFragmentMaterialResolveNames(*h.record(), reinterpret_cast<const char*>(w.strings.data()), w.strings.size());
        h.entry.data = reinterpret_cast<uint64_t>(h.block);
        return h.record();
    }
    // Any other resource: the caller's record, found by its lower-case name; it outlives the provider.
    void AddRecord(const std::string& name, const void* record) { records[name].data = reinterpret_cast<uint64_t>(record); }
    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t, uint32_t) override
    {
        const ResourceLowerSymbol lowered(symbol);
        const char* name = lowered.Text() ? lowered.Text() : "";
        auto it = materials.find(name);
        if (it != materials.end())
            return &it->second.entry;
        auto other = records.find(name);
        return other == records.end() ? nullptr : &other->second;
    }
    void VisitArchives(ResourceArchiveVisitor&, void*, void*) override {}
    uint32_t DepthOf(const ResourceProvider*) override { return 0; }
    void EnumerateResources(ResourceEnumerator&, const fStringA&) override {}
    void VisitArchiveNames(ResourceArchiveNameVisitor&) override {}
    int64_t GetMemoryUse(const fStringA&, uint64_t&, uint64_t&) override { return -1; }
    bool RequestPart(const fStringA&, const fStringA&, int32_t, float) override { return false; }
    bool ReleasePart(const fStringA&) override { return false; }
    bool IsPartLoaded(const fStringA&) override { return false; }
    bool HasPart(const fStringA&) override { return false; }

    struct Held
    {
        uint8_t* block = nullptr;
        ResourceEntry entry;
        frFragmentMaterial* record() const { return reinterpret_cast<frFragmentMaterial*>(block); }
    };
    std::map<std::string, Held> materials;
    std::map<std::string, ResourceEntry> records;
};

inline uint16_t TestSymbol(const char* text)
{
    SymbolTable* s = SymbolTable::Global();
    return s->Intern(text, s->Hash(text), false);
}

// The test effect of the device tests under another name; one reference for the caller.
inline EffectWriter::Effect NamedTestEffect(const std::string& name)
{
    EffectWriter::Effect e = EffectTest::TestEffect();
    e.name = name;
    return e;
}

// A main pass of three buckets (0, 1 and the depth-sorted 2; default bucket 0) and a shadow
// pass of one.
struct MaterialScenePipeline
{
    MaterialScenePipeline(f3dDevice* device, f3dxEffectPool* pool) : pipeline(SceneTestSettings(device, pool))
    {
        fRenderPassTable* table = pipeline.GetPassTable();
        const char* names[1] = {"Main"};
        main = std::make_unique<fRenderPass>(table, 0, 3, fRenderPass::kMain, names, 1);
        main->defaultBucket = 0;
        table->mainPass = main.get();
        for (uint32_t i = 0; i < 3; ++i)
            buckets.push_back(std::make_unique<fRenderPassBucket>(main.get(), i, i, i == 2));
        table->CreateShadowPass();
    }
    ~MaterialScenePipeline()
    {
        buckets.clear();
        main.reset();
    }
    fRenderPipeline pipeline;
    std::unique_ptr<fRenderPass> main;
    std::vector<std::unique_ptr<fRenderPassBucket>> buckets;
};


class MaterialFixture : public EffectPoolFixture
{
protected:
    void SetUp() override
    {
        EffectPoolFixture::SetUp();
        scene = std::make_unique<MaterialScenePipeline>(device, pool);
        library = new fMaterialLibrary(&scene->pipeline);
        scene->pipeline.materialLibrary = library;
        ASSERT_TRUE(fMaterialSystem::Startup(pool, library, scene->pipeline.GetPassTable()->Capacity()));
        provider = std::make_unique<MaterialTestProvider>();
    }
    void TearDown() override
    {
        // The library's fallback references leave the provider's entries before those go.
        delete library;
        provider.reset();
        fMaterialSystem::Shutdown();
        scene.reset();
        for (uint16_t& s : symbols)
            SymbolTable::Global()->Release(&s);
        EffectPoolFixture::TearDown();
    }
    // Registers an effect under "<prefix><variant>" in the effect table (null: known, not drawn).
    f3dxEffect* AddPassEffect(const std::string& name, bool drawn = true)
    {
        f3dxEffect* e = nullptr;
        if (drawn)
            e = Load(EffectTest::TestFile(false, NamedTestEffect(name)))[0];
        symbols.push_back(TestSymbol(name.c_str()));
        scene->pipeline.GlobalState()->EffectTable()->AddEntry(symbols.back(), e);
        return e;
    }
    std::unique_ptr<ResourceReference> Ref(const char* name)
    {
        fStringA key(name);
        key.Append(":fgm");
        return std::make_unique<ResourceReference>(key, provider.get());
    }

    std::unique_ptr<MaterialScenePipeline> scene;
    fMaterialLibrary* library = nullptr;
    std::unique_ptr<MaterialTestProvider> provider;
    std::vector<uint16_t> symbols;
};
