/*
 * Checks material sets, the material library, parameter blocks, draw binders and the texture array
 * binder against materials written in memory. A typical library case adds pass effects, puts a
 * written material into the provider under a name, requests it from the library, and then inspects
 * the passes, their effects and the counts. Pass effects are added before the request, because the
 * passes are filled from them. Materials, blocks and binders are reference counted: a case
 * releases what it obtained, and several checks count those references. The set cases run without
 * the fixture and expect the process-wide pools to be empty when they start.
 */
#include "MaterialTestSupport.h"

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dTexture.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using FragmentMaterialWriter::ConstantParameter;
using FragmentMaterialWriter::Material;
using FragmentMaterialWriter::TextureParameter;

namespace
{
// The baseline material the cases vary: one solid white texture parameter and one four-float tint.
// The tag becomes the material's name in the library, so two materials can differ in name while
// their contents are equal.
Material SurfaceEffectMaterial(const char* tag = "Stone")
{
    Material m;
    m.effect = "Surface";
    m.tag = tag;
    m.textures = {{"t_image", 7, 0xFFFFFFFFu, 11}};
    m.constants = {{"g_tint", 3, FragmentMaterialWriter::FloatBytes({0.5f, 0.25f, 1.0f, 1.0f})}};
    return m;
}
} // namespace

// A pool appears with the first set of its size class and goes with the last. Six entries still
// fit class 16; from seven on SizeClass gives 0 and no pool is involved. A set of zero entries is
// still a real object that has to be released.
TEST(MaterialSets, SizeClassesPoolsAndHeap)
{
    fMaterialSet* empty = fMaterialSet::Allocate(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Count(), 0u);
    EXPECT_TRUE(empty->Validate(nullptr, nullptr));
    EXPECT_EQ(fMaterialSet::SizeClass(6), 16u);
    EXPECT_EQ(fMaterialSet::SizeClass(7), 0u);
    fMaterialSet* six = fMaterialSet::Allocate(6);
    EXPECT_TRUE(fMaterialSet::PoolExists(16));
    // Exactly one live set is expected, so this holds only if no other code keeps a set of this
    // class.
    EXPECT_EQ(fMaterialSet::PoolLiveSets(16), 1u);
    fMaterialSet* seven = fMaterialSet::Allocate(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->Count(), 7u);
    six->Release();
    // The seven-entry set is still alive at this point, which shows that it does not keep pool 16
    // in being.
    EXPECT_FALSE(fMaterialSet::PoolExists(16));
    // Allocating after the pool has gone must create it again.
    fMaterialSet* again = fMaterialSet::Allocate(6);
    EXPECT_TRUE(fMaterialSet::PoolExists(16));
    again->Release();
    seven->Release();
    empty->Release();
    // The count field holds 13 bits: a larger set is refused rather than freed wrongly.
    fMaterialSet* largest = fMaterialSet::Allocate(8191);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->Count(), 8191u);
    largest->Release();
    // 8191 is the largest 13-bit number. Cut to 13 bits, 8192 would read as 0 and 20000 as 3616.
    EXPECT_EQ(fMaterialSet::Allocate(8192), nullptr);
    EXPECT_EQ(fMaterialSet::Allocate(20000), nullptr);
}

// The threads share nothing but the pools and the mismatch counter; each one releases only sets it
// allocated. Fixed seeds repeat the same requests on each run, though not the same interleaving.
TEST(MaterialSets, RandomSetsOnEightThreadsAgreeWithThePoolModel)
{
    constexpr int kThreads = 8, kSteps = 3000;
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &mismatches] {
            std::mt19937 rng(1234u + uint32_t(t));
            std::vector<fMaterialSet*> held;
            for (int i = 0; i < kSteps; ++i)
            {
                // About two steps in three allocate and the third releases, so the held list grows
                // by roughly one set per three steps. The empty test comes first, so the release
                // branch has a non-empty list and its modulo is not by zero.
                if (held.empty() || rng() % 3 != 0)
                {
                    // Sizes run from 0 to 20 and so mix pooled sets (up to 6 entries) with heap
                    // sets (7 and more).
                    const uint32_t n = rng() % 21;
                    fMaterialSet* s = fMaterialSet::Allocate(n);
                    // A fresh set must have its requested count and the value 1 in the low 17 bits
                    // of flags, whatever an earlier user of the same memory left there.
                    if (!s || s->Count() != n || (s->flags & 0x1FFFFu) != 1)
                        ++mismatches;
                    // Entries must start out null, also in a block that is being reused.
                    for (uint32_t k = 0; s && k < n; ++k)
                        if (s->Entries()[k])
                            ++mismatches;
                    // A failed allocation is stored as null too, which is why both release paths
                    // test the pointer.
                    held.push_back(s);
                }
                else
                {
                    const size_t k = rng() % held.size();
                    if (held[k])
                        held[k]->Release();
                    held.erase(held.begin() + long(k));
                }
            }
            for (fMaterialSet* s : held)
                if (s)
                    s->Release();
        });
    // The counts below are meaningful only once the threads have joined, since each frees its
    // remaining sets just before it ends.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The model: with every set freed, no class has a live set or a pool.
    for (uint32_t c = 0; c <= 16; ++c)
    {
        EXPECT_EQ(fMaterialSet::PoolLiveSets(c), 0u) << c;
        EXPECT_FALSE(fMaterialSet::PoolExists(c)) << c;
    }
}

class MaterialLibraryTest : public MaterialFixture
{
};

// Follows one material from two equal requests to its removal from the library, checking the
// references at each end.
TEST_F(MaterialLibraryTest, EqualRequestsShareOneMaterialAndPassesHoldTheirEffects)
{
    f3dxEffect* main = AddPassEffect("SurfaceMain");
    provider->Add("stone", SurfaceEffectMaterial());
    auto ref = Ref("stone");
    fMaterial* a = library->GetMaterial(*ref, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    fMaterial* b = library->GetMaterial(*ref, nullptr, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2u);
    EXPECT_STREQ(a->name, "Stone");
    ASSERT_NE(a->passes[0], nullptr);
    EXPECT_EQ(a->passes[1], nullptr);  // the shadow pass has no effect for "Surface"
    fMaterialPass* p = a->passes[0];
    EXPECT_EQ(p->bucket, scene->buckets[0].get());
    // The drawn program is the material's interned copy (its colour and tint written), not the
    // pass effect itself.
    EXPECT_NE(p->baseEffect, main);
    EXPECT_TRUE(p->baseEffect->Interned());
    EXPECT_EQ(p->effect, p->baseEffect);
    // A binderless pass holds two references on its base effect (plus the program's own).
    const uint32_t before = p->baseEffect->RefCount();
    // a and b are the same object: the first release takes its count from 2 to 1, and the second
    // takes it to 0 and removes it from the library.
    b->Release();
    a->Release();
    EXPECT_EQ(library->MaterialCount(), 0u);
    EXPECT_EQ(library->PassCount(), 0u);
    // The program outlives the material because the provider's record still holds it, so its count
    // can be compared after the pass is gone. The difference of two is what the pass held.
    auto* fm = provider->materials["stone"].record();
    EXPECT_EQ(fm->programs[1]->RefCount(), before - 2);
}

TEST_F(MaterialLibraryTest, AssembledProgramsCarryTheMaterialsValuesAndShareSolidColours)
{
    AddPassEffect("SurfaceMain");
    provider->Add("stone", SurfaceEffectMaterial("A"));
    provider->Add("marble", SurfaceEffectMaterial("B"));
    Material missing = SurfaceEffectMaterial("C");
    // With no texture slot to refer to, the parameter gets the solid colour 0xFF141414 instead of
    // an image.
    missing.textures = {{"t_image", 8, 5, 0}};  // slot 5 of none: a missing texture
    provider->Add("missing", missing);
    fMaterial* a = library->GetMaterialByName("stone", provider.get(), nullptr);
    fMaterial* b = library->GetMaterialByName("marble", provider.get(), nullptr);
    fMaterial* c = library->GetMaterialByName("missing", provider.get(), nullptr);
    ASSERT_TRUE(a && b && c && a->passes[0] && c->passes[0]);
    f3dxEffect* e = a->passes[0]->effect;
    // These handles are looked up once on the first material's effect and then used on the effects
    // of the other two, which derive from the same pass effect.
    const f3dxEffectParam* image = e->FindParameter("t_image", false);
    const f3dxEffectParam* tint = e->FindParameter("g_tint", false);
    auto* white = static_cast<f3dTexture*>(e->GetParameterElement(image, 0));
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white, GetSolidColourTexture(0xFFFFFFFFu));
    EXPECT_EQ(white, b->passes[0]->effect->GetParameterElement(image, 0));
    EXPECT_EQ(c->passes[0]->effect->GetParameterElement(image, 0), GetSolidColourTexture(0xFF141414u));
    // Three materials use two colours: white, shared by the first two, and the one that stands in
    // for the missing texture.
    EXPECT_EQ(fMaterialSystem::SolidColourTextureCount(), 2u);
    const float* t = static_cast<const float*>(e->ValueAddress(tint->location));
    EXPECT_FLOAT_EQ(t[0], 0.5f);
    EXPECT_FLOAT_EQ(t[1], 0.25f);
    // Equal contents intern to one copy.
    EXPECT_EQ(a->passes[0]->effect, b->passes[0]->effect);
    a->Release(), b->Release(), c->Release();
}

// The pRenderLayer constant is the index of the main pass's bucket. A layer outside the range,
// such as 7 or -3, leaves the material without a main pass but still valid, and its other pass is
// unaffected.
TEST_F(MaterialLibraryTest, RenderLayerPicksTheBucket)
{
    AddPassEffect("SurfaceMain");
    // Gives the second pass an effect, so that passes[1] exists for the check at the end of the
    // loop.
    AddPassEffect("SurfaceSW");
    struct Case
    {
        int32_t layer;
        int bucket;  // -1: no main pass
    } cases[] = {{2, 2}, {1, 1}, {7, -1}, {-3, -1}};
    for (const Case& k : cases)
    {
        Material m = SurfaceEffectMaterial();
        m.constants.push_back({"pRenderLayer", 5, FragmentMaterialWriter::IntBytes(k.layer)});
        // Each case needs its own name, or the provider entry of an earlier layer would be in the
        // way.
        const std::string name = "layer" + std::to_string(k.layer);
        provider->Add(name, m);
        fMaterial* mat = library->GetMaterialByName(name.c_str(), provider.get(), nullptr);
        ASSERT_NE(mat, nullptr);
        if (k.bucket < 0)
            EXPECT_EQ(mat->passes[0], nullptr) << k.layer;
        else
            EXPECT_EQ(mat->passes[0]->bucket, scene->buckets[size_t(k.bucket)].get()) << k.layer;
        // A pass of one bucket always uses it.
        ASSERT_NE(mat->passes[1], nullptr);
        EXPECT_EQ(mat->passes[1]->bucket, scene->pipeline.GetPassTable()->Slot(1)->Bucket(0));
        mat->Release();
    }
}

TEST_F(MaterialLibraryTest, ConstantAndTextureReferencesOutsideTheMaterialAreSkipped)
{
    AddPassEffect("SurfaceMain");
    Material m = SurfaceEffectMaterial();
    // Here the third field is a texture slot index, far beyond what the material has.
    m.textures = {{"t_image", 8, 0x7FFFFFFF, 0}};
    provider->Add("bad", m);
    frFragmentMaterial* fm = provider->materials["bad"].record();
    // The offset is changed in the finished record, before the library is asked for the material
    // and copies its constants into the program.
    fm->constantParameters[0].offset = 1u << 30;  // past the constant data
    fMaterial* mat = library->GetMaterialByName("bad", provider.get(), nullptr);
    ASSERT_TRUE(mat && mat->passes[0]);
    f3dxEffect* e = mat->passes[0]->effect;
    EXPECT_EQ(e->GetParameterElement(e->FindParameter("t_image", false), 0), GetSolidColourTexture(0xFF141414u));
    const float* t = static_cast<const float*>(e->ValueAddress(e->FindParameter("g_tint", false)->location));
    // The material asked for 0.5, so 1.0 shows that the constant was skipped rather than read from
    // a wrong place.
    EXPECT_FLOAT_EQ(t[0], 1.0f);  // the effect's own value
    mat->Release();
}

// A binder counts towards a material's identity only if an effect of the material has one of its
// parameters. An unsupported binder yields the plain material itself; a supported one yields a
// separate material with its own effect copy.
TEST_F(MaterialLibraryTest, ABinderNoEffectSupportsIsDropped)
{
    AddPassEffect("SurfaceMain");
    provider->Add("stone", SurfaceEffectMaterial());
    fMaterialParameterBlockBuilder builder;
    builder.AddInt("g_unknown", 4);
    fMaterialParameterBlock* unknown = builder.Build();
    auto ref = Ref("stone");
    fMaterial* plain = library->GetMaterial(*ref, nullptr, nullptr);
    fMaterial* withUnknown = library->GetMaterial(*ref, unknown, nullptr);
    // Both requests returned the same object, so it carries two references and is released twice
    // at the end.
    EXPECT_EQ(plain, withUnknown);
    // The array is a temporary that ends with this statement, so the later check of o[2] also
    // relies on the builder not reading it afterwards.
    builder.AddFloats("g_offset", std::array<float, 4>{1, 2, 3, 4}.data(), 4);
    fMaterialParameterBlock* offset = builder.Build();
    fMaterial* specialised = library->GetMaterial(*ref, offset, nullptr);
    ASSERT_NE(specialised, plain);
    fMaterialPass* p = specialised->passes[0];
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->effect, p->baseEffect);  // a private copy holding the binder's values
    const float* o = static_cast<const float*>(p->effect->ValueAddress(p->effect->FindParameter("g_offset", false)->location));
    EXPECT_FLOAT_EQ(o[2], 3.0f);
    EXPECT_EQ(offset->RefCount(), 2u);  // ours and the pass's
    plain->Release(), withUnknown->Release(), specialised->Release();
    unknown->Release(), offset->Release();
}

// A failed copy does not fail the request: the material comes back with its pass in place, but the
// pass has no effect, and both report themselves invalid.
TEST_F(MaterialLibraryTest, APassWhoseEffectCopyFailedDrawsNothingAndIsInvalid)
{
    AddPassEffect("SurfaceMain");
    provider->Add("stone", SurfaceEffectMaterial());
    auto ref = Ref("stone");
    // Requested first so that the material's shared program is already made. The one failure armed
    // below then hits the private copy for the binder.
    fMaterial* plain = library->GetMaterial(*ref, nullptr, nullptr);
    fMaterialParameterBlockBuilder builder;
    builder.AddFloats("g_offset", std::array<float, 4>{1, 2, 3, 4}.data(), 4);
    fMaterialParameterBlock* offset = builder.Build();
    fMaterialFailNextClones(1);
    fMaterial* m = library->GetMaterial(*ref, offset, nullptr);
    ASSERT_TRUE(m && m->passes[0]);
    EXPECT_EQ(m->passes[0]->effect, nullptr);
    EXPECT_FALSE(m->passes[0]->Validate(nullptr, nullptr));
    EXPECT_FALSE(m->Validate(nullptr, nullptr));
    m->Release(), plain->Release(), offset->Release();
}

// Covers two substitutions. An unknown name returns the fallback material instead of null, while a
// known material whose effect is not drawn in a pass keeps its pass but draws it with the
// fallback's program.
TEST_F(MaterialLibraryTest, FallbacksStandInForMissingMaterialsAndUndrawnPasses)
{
    AddPassEffect("SurfaceMain");
    AddPassEffect("GlassMain", false);  // known, not drawn in the main pass
    provider->Add("fallback", SurfaceEffectMaterial("Fallback"));
    Material glass = SurfaceEffectMaterial("Glass");
    glass.effect = "Glass";
    provider->Add("glass", glass);
    library->SetFallback(0, "fallback", provider.get());
    library->SetFallback(1, "fallback", provider.get());
    fMaterial* absent = library->GetMaterialByName("nowhere", provider.get(), nullptr);
    ASSERT_NE(absent, nullptr);
    EXPECT_STREQ(absent->name, "Fallback");
    fMaterial* g = library->GetMaterialByName("glass", provider.get(), nullptr);
    ASSERT_TRUE(g && g->passes[0]);
    // programs[1] of the fallback's record is the program its own main pass would use, so the
    // glass pass borrows exactly that one.
    EXPECT_EQ(g->passes[0]->baseEffect, provider->materials["fallback"].record()->programs[1]);
    absent->Release(), g->Release();
}

TEST_F(MaterialLibraryTest, ParameterRecordsFillEightValuesAndReuseFreedIndices)
{
    Material m;
    m.effect = "Surface";
    // Ten values are offered but a record has room for eight, so it ends up with 100 to 107 and
    // the last two are left out.
    for (uint32_t i = 0; i < 10; ++i)
        m.textures.push_back({"t" + std::to_string(i), 7, 0, 100 + i});
    provider->Add("many", m);
    EXPECT_EQ(library->AddParameterRecord("many", provider.get()), 1u);
    // Index 0 is the answer for a material that cannot be found, which is why real records start
    // at 1.
    EXPECT_EQ(library->AddParameterRecord("nowhere", provider.get()), 0u);
    const uint32_t* r = library->ParameterRecord(1);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(r[i], 100 + i);
    // The index is put on the free list directly; the next record must take it instead of growing
    // the table.
    library->FreeRecordIndices().PushBack(1);
    EXPECT_EQ(library->AddParameterRecord("many", provider.get()), 1u);
    // The count includes index 0, so one record in use gives 2, and reusing index 1 leaves it
    // unchanged.
    EXPECT_EQ(library->ParameterRecordCount(), 2u);
    f3dBuffer* buffer = library->GetParameterRecordBuffer();
    ASSERT_NE(buffer, nullptr);
    // The buffer is made 1024 elements larger than the current count, here 1026.
    EXPECT_EQ(buffer->ElementCount(), 2u + 1024u);
}

// A name offset past the string block, or a name with no terminator inside it, must resolve to
// symbol 0 without disturbing the other names of the same record.
TEST_F(MaterialLibraryTest, NamesOutsideTheStringBlockAreNotInterned)
{
    Material m = SurfaceEffectMaterial();
    FragmentMaterialWriter::Written w = FragmentMaterialWriter::Write(m);
    std::vector<uint8_t> block = w.block;
    auto* fm = reinterpret_cast<frFragmentMaterial*>(block.data());
    // The written block stores its pointers as pairs of offsets. Each is turned into an address
    // inside this vector, so the vector must not be resized afterwards.
    for (auto [slot, target] : w.pointers)
    {
        uint8_t* p = block.data() + target;
        std::memcpy(block.data() + slot, &p, 8);
    }
    fm->textureParameters[0].name = 1000;  // past the block
    // The constant's name runs to the block's end without its terminator.
    std::vector<uint8_t> strings = w.strings;
    strings.pop_back();
    // The shortened size is what bounds the lookup, so the constant's name now runs out before a
    // terminator is found.
    frFragmentMaterialResolveNames(*fm, reinterpret_cast<const char*>(strings.data()), strings.size());
    EXPECT_EQ(fm->textureParameters[0].name, 0u);
    EXPECT_EQ(fm->constantParameters[0].name, 0u);
    EXPECT_STREQ(SymbolTable::Global()->Text(fm->nameSymbol), "Surface");
    EXPECT_STREQ(SymbolTable::Global()->Text(fm->tagSymbol), "Stone");
    frFragmentMaterialUnload(*fm);
}

TEST_F(MaterialLibraryTest, ParameterBlockAndDrawBinderListCases)
{
    f3dxEffect* e = AddPassEffect("SurfaceMain");
    fMaterialParameterBlockBuilder builder;
    builder.AddFloats("pLayer", std::array<float, 1>{2.0f}.data(), 1);
    // The same name is added twice with different types, the float first, so a lookup by name
    // alone would stop at the wrong entry.
    builder.AddInt("pLayer", 5);
    fMaterialParameterBlock* block = builder.Build();
    int32_t v = -1;
    EXPECT_TRUE(block->FindInt(&v, TestSymbol("pLayer")));
    symbols.push_back(uint16_t(v == 5 ? TestSymbol("pLayer") : 0));
    EXPECT_EQ(v, 5);  // the float entry of that name is passed over
    block->Release();

    // Kind 7 with no textures clears every element.
    f3dTexture* white = GetSolidColourTexture(0xFFFFFFFFu);
    const f3dxEffectParam* image = e->FindParameter("t_image", false);
    // The element is given a texture first, so that finding null after Apply proves the clearing.
    fMaterialSetTexture(e, image, white);
    builder.AddTextureList("t_image", nullptr, 0);
    fMaterialParameterBlock* clear = builder.Build();
    clear->Apply(e);
    EXPECT_EQ(e->GetParameterElement(image, 0), nullptr);
    clear->Release();

    // A probe that records the start of the parameter range it is handed and touches no effect, so
    // the list's splitting can be checked by address.
    struct Counting final : fMaterialDrawBinder
    {
        explicit Counting(uint64_t n) : n(n) {}
        void Apply(f3dxEffect*, f3dxEffectParam* const* p) override { first = p; }
        uint64_t GetCount() override { return n; }
        void Resolve(f3dxEffect*, f3dxEffectParam** p, uint64_t) override { first = p; }
        bool Supports(f3dxEffect*) override { return false; }
        uint64_t n;
        f3dxEffectParam* const* first = nullptr;
    };
    auto* a = new Counting(3);
    auto* b = new Counting(2);
    auto* list = new fMaterialDrawBinderList(a, b);
    EXPECT_EQ(list->GetCount(), 5u);
    f3dxEffectParam* params[5] = {};
    // The list gives each child its own stretch of the array, sized by the child's count: the
    // first gets elements 0 to 2, the second starts at element 3.
    list->Resolve(e, params, 5);
    EXPECT_EQ(a->first, params);
    EXPECT_EQ(b->first, params + 3);
    list->Release();
    // The test still holds its own references to both children after the list has gone.
    a->Release(), b->Release();
}

// The fixture has already started the system, so the FragmentMaterial type can be found and a
// second Startup is refused. The editor type is separate: it appears only through its own register
// call and is unregistered again, leaving the registry as it was.
TEST_F(MaterialLibraryTest, TheSystemRegistersItsTypesWhileStarted)
{
    auto find = [](const char* name, const char* extension, uint32_t version) {
        return FindType(fStringA("VELK"), fStringA(name), fStringA(extension), version);
    };
    EXPECT_NE(find("FragmentMaterial", "fgm", 5), nullptr);
    EXPECT_FALSE(fMaterialSystem::Startup(pool, library, 6)) << "already started";
    EXPECT_EQ(find("MaterialEditorParamDesc", "materialeditorparamdesc", 1), nullptr);
    fMaterialSystem::RegisterMaterialEditorParamDesc();
    EXPECT_NE(find("MaterialEditorParamDesc", "materialeditorparamdesc", 1), nullptr);
    fMaterialSystem::UnregisterMaterialEditorParamDesc();
    EXPECT_EQ(find("MaterialEditorParamDesc", "materialeditorparamdesc", 1), nullptr);
}

namespace
{
// A B8G8R8A8 texture whose every texel of mip k is `value + k`.
f3dTexture* FilledTexture(f3dDevice* device, uint16_t size, uint8_t mips, uint32_t value)
{
    f3dTexture* t = device->CreateTexture2D(74, size, size, mips, 0, 0, 1, nullptr);
    // If the texture could not be created, the loop does not run and null is returned to the
    // caller.
    for (uint8_t k = 0; t && k < mips; ++k)
        if (f3dView* v = t->GetRenderTargetView(0, k))
        {
            const f3dLockedRect r = v->Lock(1);
            // Halves the size per mip without going below 1: a size of 4 gives sides 4, 2 and 1.
            const uint32_t side = std::max(1, size >> k);
            // Rows are stepped by the locked pitch, which may be wider than the texels of one row.
            for (uint32_t y = 0; r.data && y < side; ++y)
                for (uint32_t x = 0; x < side; ++x)
                    static_cast<uint32_t*>(r.data)[y * (r.rowPitch / 4) + x] = value + k;
            // Only a lock that gave data is unlocked, but the view is released in either case.
            if (r.data)
                v->Unlock();
            v->Release();
        }
    return t;
}

// Reads one texel, which is enough because FilledTexture gives a whole mip the same value. If the
// view or the lock fails, the marker value is returned, which matches none of the expected texels.
uint32_t FirstTexel(f3dTexture* t, uint16_t slice, uint8_t mip)
{
    uint32_t texel = 0xDEADBEEFu;
    if (f3dView* v = t->GetRenderTargetView(slice, mip))
    {
        const f3dLockedRect r = v->Lock(0);
        if (r.data)
        {
            texel = *static_cast<const uint32_t*>(r.data);
            v->Unlock();
        }
        v->Release();
    }
    return texel;
}
} // namespace

TEST_F(MaterialLibraryTest, ATextureArrayOfThreeMaterialsReadsBackSliceForSlice)
{
    // Material 1's texture is larger with one more mip: each array mip takes its mip of equal size.
    f3dTexture* sources[3] = {FilledTexture(device, 4, 3, 0x100), FilledTexture(device, 8, 4, 0x200),
                              FilledTexture(device, 4, 3, 0x300)};
    TextureResource records[3] = {};
    const char* names[4] = {"layer0", "layer1", "layer2", "nowhere"};
    for (int i = 0; i < 3; ++i)
    {
        records[i].texture = sources[i];
        Material m;
        m.effect = "Surface";
        // Both parameters refer to slot 0, but only t_albedo is asked for below, so the binder is
        // expected to end up with one entry.
        m.textures = {{"t_albedo", 8, 0, 0}, {"t_other", 8, 0, 0}};
        m.textureSlots = 1;
        frFragmentMaterial* fm = provider->Add(names[i], m);
        // The slot points at a local record, which has to stay alive for as long as the binder
        // builds from this material.
        fm->textures[0] = &records[i];
    }
    auto* binder = new fMaterialTextureArrayBinder(device);
    const char* parameters[1] = {"t_albedo"};
    // Inside a device frame nothing is built: the builder opens and closes its own.
    ASSERT_TRUE(device->BeginFrame());
    EXPECT_FALSE(binder->Build(provider.get(), names, 3, parameters, 1));
    device->EndFrame();
    EXPECT_EQ(binder->GetCount(), 0u);
    ASSERT_TRUE(binder->Build(provider.get(), names, 3, parameters, 1));
    ASSERT_EQ(binder->GetCount(), 1u);
    f3dTexture* array = binder->Entries()[0].texture;
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->ArraySize(), 3u);
    for (uint16_t slice = 0; slice < 3; ++slice)
        for (uint8_t mip = 0; mip < 3; ++mip)
            EXPECT_EQ(FirstTexel(array, slice, mip), 0x100u * (slice + 1) + mip + (slice == 1 ? 1 : 0))
                << "slice " << slice << " mip " << mip;
    // A missing third material stops the copies there; its slice stays as made.
    const char* gap[3] = {"layer0", "layer1", "nowhere"};
    ASSERT_TRUE(binder->Build(provider.get(), gap, 3, parameters, 1));
    // The array is fetched from the binder again, since the pointer taken earlier belongs to the
    // previous build.
    EXPECT_EQ(FirstTexel(binder->Entries()[0].texture, 1, 0), 0x201u);
    EXPECT_NE(FirstTexel(binder->Entries()[0].texture, 2, 0), 0x300u);
    // Without the first material nothing is built.
    const char* none[1] = {"nowhere"};
    // Build reports success here although it makes no entry, so a caller has to look at GetCount
    // as well as the result.
    ASSERT_TRUE(binder->Build(provider.get(), none, 1, parameters, 1));
    EXPECT_EQ(binder->GetCount(), 0u);
    binder->Release();
    for (f3dTexture* t : sources)
        t->Release();
}
