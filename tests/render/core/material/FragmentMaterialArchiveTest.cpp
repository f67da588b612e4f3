// Fragment materials written into an archive by the project's writer, loaded through the resource
// system with the material system started: names resolved from the string chunk, programs
// assembled per pass, both fallbacks, and nothing alive once everything is released.
#include "MaterialTestSupport.h"

#include "core/resource/archive/ArchiveTestSupport.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/archive/ResourceFileStream.h"
#include "render/core/material/fFragmentMaterialType.h"
#include "render/device/TextureResource.h"
#include "tools/kestro_archive/MaterialContentWriter.h"
#include "tools/kestro_archive/TextureContentWriter.h"

#include <gtest/gtest.h>

class FragmentMaterialArchive : public ArchiveTest
{
};

TEST(FragmentMaterialText, MalformedFormsAreRefused)
{
    MaterialContentWriter::NamedMaterial m;
    // In turn: empty text, no name, no effect, a value list without values, five floats, a colour
    // of three digits, a value that is no number, and a parameter without a value.
    for (const char* bad : {"", "=Surface", "Stone=", "Stone=Surface;g=f:", "Stone=Surface;g=f:1,2,3,4,5", "Stone=Surface;t=#FFF",
                            "Stone=Surface;p=i:x", "Stone=Surface;p"})
        EXPECT_FALSE(MaterialContentWriter::ParseMaterial(bad, m)) << bad;
    // The form is name=effect/tag, followed by parameters split by semicolons. The colour goes
    // into the textures, while i: and f: values go into the constants in the order written.
    ASSERT_TRUE(MaterialContentWriter::ParseMaterial("Stone=Surface/Tag;t=#FF102030;p=i:-2;g=f:1,2", m));
    EXPECT_EQ(m.material.tag, "Tag");
    ASSERT_EQ(m.material.textures.size(), 1u);
    EXPECT_EQ(m.material.textures[0].value, 0xFF102030u);
    ASSERT_EQ(m.material.constants.size(), 2u);
    EXPECT_EQ(m.material.constants[1].kind, 1u);  // two floats
    // Each @TEXTURE takes the next slot and names the texture the archive points it at.
    ASSERT_TRUE(MaterialContentWriter::ParseMaterial("Moss=Surface;a=@MossA;c=#FF000000;b=@MossB", m));
    ASSERT_EQ(m.material.textures.size(), 3u);
    EXPECT_EQ(m.material.textures[0].kind, 8u);
    EXPECT_EQ(m.material.textures[2].value, 1u);
    EXPECT_EQ(m.material.textureSlots, 2u);
    EXPECT_EQ(m.slotTextures, (std::vector<std::string>{"MossA", "MossB"}));
    EXPECT_FALSE(MaterialContentWriter::ParseMaterial("Moss=Surface;a=@", m));
}

TEST_F(FragmentMaterialArchive, TheSystemLoadsOurWritersMaterialsAndBothFallbacks)
{
    // Declared ahead of the other locals, so its destructor runs after theirs and the symbol table
    // outlives them. It also covers the early return of a failed ASSERT.
    struct SymbolScope
    {
        ~SymbolScope() { SymbolTable::ReleaseGlobal(); }
    } symbolsGoLast;
    SymbolTable::CreateGlobal();
    RecordingDeviceScope recording;
    f3dDevice* device = recording.device;
    ASSERT_NE(device, nullptr);
    auto* pool = new f3dxEffectPool(device);
    fArray<f3dxEffect*> loaded;
    {
        std::vector<uint8_t> file = EffectTest::TestFile(false, NamedTestEffect("SurfaceMain"));
        fMemoryStream stream(file.data(), file.size());
        ASSERT_TRUE(pool->Load(stream, loaded, false));
    }
    {
        // Lives in an inner block so that the scene is gone before the effects and the pool are
        // released and counted.
        MaterialScenePipeline scene(device, pool);
        uint16_t surfaceMain = TestSymbol("SurfaceMain");
        scene.pipeline.GlobalState()->EffectTable()->AddEntry(surfaceMain, loaded[0]);
        auto* library = new fMaterialLibrary(&scene.pipeline);
        ASSERT_TRUE(fMaterialSystem::Startup(pool, library, scene.pipeline.GetPassTable()->Capacity()));

        // The loader device and the texture type have to be in place before an archive with
        // texture records is loaded.
        TextureResource::SetLoaderDevice(device);
        TextureResourceType* textureType = TextureResource::RegisterResourceType(false);
        ArchiveWriter::ArchiveDesc desc;
        desc.parts.push_back({});
        desc.parts[0].name = "main";
        // Moss's texture slot points at the archive's own texture.
        ASSERT_TRUE(TextureContentWriter::AddResidentTextures(
            desc, desc.parts[0], {TextureContentWriter::PatternedTexture("MossTexture", 0xFF3A6B2Au, 8, 20)}));
        // Missing and Stone serve as the two fallbacks, Undrawn names an effect with no program in
        // the table, and Moss takes its texture from the archive.
        std::vector<MaterialContentWriter::NamedMaterial> materials(4);
        ASSERT_TRUE(MaterialContentWriter::ParseMaterial("Stone=Surface/Stone;t_image=#FFFFFFFF;pRenderLayer=i:1;g_tint=f:0.5,0.25,1,1", materials[0]));
        ASSERT_TRUE(MaterialContentWriter::ParseMaterial("Missing=Surface/Missing", materials[1]));
        ASSERT_TRUE(MaterialContentWriter::ParseMaterial("Undrawn=Glass/Undrawn", materials[2]));
        ASSERT_TRUE(MaterialContentWriter::ParseMaterial("Moss=Surface/Moss;t_image=@MossTexture", materials[3]));
        MaterialContentWriter::AddMaterials(desc, materials);
        Write("materials", desc);
        // The same archive with Moss's slot filled by an entry site in place of the reference: the
        // slot would hold the entry's address, no texture record. Refused: a slot list holds
        // nothing but references.
        ArchiveWriter::ArchiveDesc damaged = desc;
        ASSERT_EQ(damaged.references.size(), 1u);
        // Copied by value, because clearing the list destroys the element. The entry fixup then
        // reuses the block and offset of the reference it replaces.
        const ArchiveWriter::ReferenceDesc slot = damaged.references[0];
        damaged.references.clear();
        damaged.parts[0].entryFixups.push_back({slot.block, slot.offset, 0});
        Write("damaged", damaged);
        ResourceArchiveHandle* refused = Load("damaged");
        EXPECT_NE(ArchiveLoadState(refused), 2);
        Unload(refused);
        // Lookups by name go through this context, whose single slot holds the loaded archive.
        ResourceContext context(1);
        ResourceArchiveHandle* handle = Load("materials", &context);
        ASSERT_NE(handle, nullptr);
        context.SetSlot(0, handle);
        // A name the content lacks is reported; with both present, none is.
        EXPECT_STREQ(library->AssignFallbacks("Missing", "Absent", &context), "Absent");
        EXPECT_EQ(library->AssignFallbacks("Missing", "Stone", &context), nullptr);
        ASSERT_NE(library->GetFallbackReference(0)->Data(), nullptr);

        // The caller owns a reference to the returned material and has to release it before the
        // library's counts can reach 0.
        fMaterial* stone = library->GetMaterialByName("Stone", &context, nullptr);
        ASSERT_TRUE(stone && stone->passes[0]);
        EXPECT_STREQ(stone->name, "Stone");
        // pRenderLayer=i:1 in Stone's text puts its pass into bucket 1.
        EXPECT_EQ(stone->passes[0]->bucket, scene.buckets[1].get());
        f3dxEffect* e = stone->passes[0]->effect;
        EXPECT_TRUE(e->Interned());
        // Comparing pointers shows that one colour maps to one shared texture.
        EXPECT_EQ(e->GetParameterElement(e->FindParameter("t_image", false), 0), GetSolidColourTexture(0xFFFFFFFFu));
        fMaterial* moss = library->GetMaterialByName("Moss", &context, nullptr);
        ASSERT_TRUE(moss && moss->passes[0]);
        const ResourceReference mossTexture("MossTexture:tex", &context);
        const auto* record = static_cast<const TextureResource*>(mossTexture.Data());
        ASSERT_TRUE(record && record->texture);
        f3dxEffect* m = moss->passes[0]->effect;
        // The program must hold the very texture of the archive's record, which proves that the
        // slot was resolved to it.
        EXPECT_EQ(m->GetParameterElement(m->FindParameter("t_image", false), 0), record->texture);
        moss->Release();
        // Not in the archive: fallback 0 stands in.
        fMaterial* absent = library->GetMaterialByName("Nowhere", &context, nullptr);
        ASSERT_NE(absent, nullptr);
        EXPECT_STREQ(absent->name, "Missing");
        absent->Release();
        stone->Release();
        EXPECT_EQ(library->MaterialCount(), 0u);
        EXPECT_EQ(library->PassCount(), 0u);
        // Teardown goes from user to provider. The context lets go of the archive before it is
        // unloaded, the texture type and loader device follow, and the library is deleted before
        // the material system shuts down.
        context.ClearSlots();
        Unload(handle);
        delete textureType;
        TextureResource::ClearLoaderDevice();
        delete library;
        fMaterialSystem::Shutdown();
        EXPECT_EQ(fMaterialSystem::SolidColourTextureCount(), 0u);
        SymbolTable::Global()->Release(&surfaceMain);
    }
    // The references from loading are still held here; they have to go before the instance count
    // can be 0.
    for (f3dxEffect* e : loaded)
        e->Release();
    EXPECT_EQ(pool->InstanceCount(), 0u) << "every program and copy released";
    pool->Release();
    // Runs while the recording device still exists, since that scope ends with the test body.
    f3dObject::DrainDeferred();
}

namespace
{
// A chunk reader over bytes in memory that fails a read past their end, as an archive's does.
class MemoryChunkReader final : public ResourceContentReader
{
public:
    // The base class requires a stream and a tracker, but Read below uses neither of them.
    MemoryChunkReader(ResourceFileStream& stream, ResourceCompletionTracker& tracker, std::vector<uint8_t> bytes)
        : ResourceContentReader(stream, tracker, nullptr), bytes(std::move(bytes))
    {
    }
    bool Read(void* buffer, uint64_t size) override
    {
        // The position never passes the size, so this subtraction cannot wrap, whereas adding a
        // huge size to the position could. A refused read copies nothing and leaves the position
        // where it was.
        if (size > bytes.size() - at)
            return false;
        std::memcpy(buffer, bytes.data() + at, size);
        at += size;
        return true;
    }
    std::vector<uint8_t> bytes;
    size_t at = 0;
};
} // namespace

TEST(FragmentMaterialLoading, AShortStringChunkFailsTheLoad)
{
    SymbolTable::CreateGlobal();
    FragmentMaterialWriter::Material m;
    m.effect = "Surface";
    m.tag = "Stone";
    FragmentMaterialWriter::Written w = FragmentMaterialWriter::Write(m);
    // The path need not exist: opening is deferred, and the reader takes its bytes from memory.
    ResourceFileStream stream(fStringA("\\Nowhere\\none"), ResourceFileStream::kModeDeferOpen);
    ResourceCompletionTracker tracker;
    // The record is a view into the written block, so that block has to outlive both loaders.
    auto* record = reinterpret_cast<frFragmentMaterial*>(w.block.data());
    {
        FragmentMaterialLoader loader(record);
        // Only 4 bytes are supplied while the full chunk size is announced, so the read runs short
        // and the load has to report it.
        MemoryChunkReader shortReader(stream, tracker, std::vector<uint8_t>(w.strings.begin(), w.strings.begin() + 4));
        EXPECT_FALSE(loader.ReadStrings(shortReader, uint32_t(w.strings.size())));
    }
    {
        FragmentMaterialLoader loader(record);
        MemoryChunkReader reader(stream, tracker, w.strings);
        ASSERT_TRUE(loader.ReadStrings(reader, uint32_t(w.strings.size())));
        // Names can be resolved only once the string chunk has been read.
        loader.ResolveNames();
        EXPECT_STREQ(SymbolTable::Global()->Text(record->nameSymbol), "Surface");
        EXPECT_STREQ(SymbolTable::Global()->Text(record->tagSymbol), "Stone");
        // Unloading gives the symbols back and zeroes the name field, so it has to happen before
        // the table is released.
        loader.Unload();
        EXPECT_EQ(record->nameSymbol, 0u);
    }
    SymbolTable::ReleaseGlobal();
}
