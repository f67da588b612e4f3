// The effect writer's texture and constant additions: a texture array and a volume given to an
// effect reach the pixel stage's slots as arrays and volumes (the recording back end logs their
// shapes), clamped samplers clamp, a stage vector lands after the sun's constants; the shape check
// against a shader's SPIR-V refuses what the shader would not sample; the global constants' GLSL
// takes array and volume textures.
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "kestro/src/platform/gpu/SpirvImageBindings.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/support/TestPaths.h"

#include <algorithm>

namespace
{
using namespace EffectTest;

// The fields are the effect parameter's name, the image shape, the pixel slot and whether the
// sampler clamps. The array goes to slot 2 and wraps, the volume to slot 3 and clamps; slot 1
// stays empty, so the bound views have a gap.
const EffectWriter::TextureBinding kWriterLayers{"t_layers", SpirvImages::kShape2DArray, 2, false};
const EffectWriter::TextureBinding kWriterVolume{"t_volume", SpirvImages::kShape3D, 3, true};

class EffectWriterTextures : public EffectPoolFixture
{
protected:
    // Picks the log details of one platform call and strips the call's name. The space is part of
    // the comparison, so a longer call name that starts the same does not match.
    // "PSSetShaderResources 0 4 2d" comes back as "0 4 2d".
    std::vector<std::string> DetailsOf(const std::string& call) const
    {
        std::vector<std::string> out;
        for (const std::string& d : platform.Details())
            if (d.compare(0, call.size() + 1, call + " ") == 0)
                out.push_back(d.substr(call.size() + 1));
        return out;
    }
};
} // namespace

TEST_F(EffectWriterTextures, ArraysAndVolumesReachTheirSlotsWithTheirSamplers)
{
    EffectWriter::Effect e = TestEffect();
    // The test effect already has one image, at slot 0, so these two additions bring the first
    // variant to three texture and sampler pairs.
    EffectWriter::AddPixelTexture(e, kWriterLayers);
    EffectWriter::AddPixelTexture(e, kWriterVolume);
    // Every built variant binds both; the unbuilt one is left alone.
    EXPECT_EQ(e.techniques[0].variants[0].pixel.pairs.size(), 3u);
    EXPECT_TRUE(e.techniques[0].variants[1].pixel.pairs.empty());
    // A pixel shader that reads slots 0, 2 and 3 (the recording back end takes any byte code).
    EffectWriter::ShaderChunk pixel;
    pixel.key[0] = kPixelKey;
    pixel.stage = 1;
    // One bit per slot: 0xD is 1101 in binary, so bits 0, 2 and 3 are set and bit 1 is clear.
    pixel.textureSlots = 0xD;
    // Just the five-word SPIR-V header (magic, version 1.0, generator, id bound, schema) with no
    // instructions after it.
    pixel.spirv = {0x07230203u, 0x10000u, 0, 1, 0};
    std::vector<f3dxEffect*> effects =
        Load(EffectWriter::WriteEffectFile({FakeShader(kVertexKey, 0), EffectWriter::WriteShaderChunk(pixel)}, e, false));
    ASSERT_EQ(effects.size(), 1u);
    f3dxEffect* effect = effects[0];

    const uint32_t texels[4] = {};
    // One entry per array slice, all three reading the same texels: a row is 2 texels of 4 bytes,
    // so 8, and a slice is 2 rows, so 16. The single image needs only the first entry.
    const f3dTextureInitData init[3] = {{texels, 8, 16}, {texels, 8, 16}, {texels, 8, 16}};
    f3dTexture* image = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, init);
    f3dTexture* layers = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 3, init);
    f3dTexture* volume = device->CreateTexture3D(35, 2, 2, 2, 1, 0);
    ASSERT_TRUE(image && layers && volume);
    // A volume gets its device texture with its first lock, as the coarse noise's does.
    f3dSurface* surface = volume->GetSurface(0);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->Lock().data, nullptr);
    surface->Unlock();
    // GetSurface gave this test a reference of its own, which has to be returned apart from the
    // volume's.
    surface->Release();
    for (const auto& [name, texture] : {std::pair<const char*, f3dTexture*>{"t_image", image}, {"t_layers", layers},
                                        {"t_volume", volume}})
    {
        const f3dxEffectParam* p = effect->FindParameter(name, false);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->flags & kFlagUsed) << name;
        // SetResources takes an array of object pointers and a count, so a single texture is
        // passed as an array of one.
        void* objects[1] = {texture};
        ASSERT_TRUE(effect->SetResources(p, objects, 1)) << name;
    }
    f3dContext* context = device->ImmediateContext();
    f3dView* target = device->CreateRenderTarget(35, 4, 4, 0x6);
    const f3dVertexElementDesc elements[2] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}};
    f3dInputLayout* layout = device->GetInputLayout(elements, 2, 1);
    const float quad[4][5] = {};
    // Each vertex is five floats, which makes the stride of 20 bytes. The contents do not matter
    // here, as the checks read only the bindings.
    f3dBuffer* vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, quad);
    context->SetRenderTarget(0, target);
    context->SetVertexBuffer(0, vertices, 0, layout);
    // Drops what creating and filling the objects logged, so the details read below come from
    // Apply and Draw alone.
    platform.ClearLog();
    ASSERT_TRUE(effect->Apply());
    context->Draw(4, 2);
    // Read after the draw, so binds made by either Apply or Draw are seen. The last one is
    // compared because it is what the draw ended up with.
    const std::vector<std::string> bound = DetailsOf("PSSetShaderResources");
    ASSERT_FALSE(bound.empty());
    // First slot 0, four slots, then one word per slot: the image, the gap at slot 1, the array
    // with its three slices, and the volume.
    EXPECT_EQ(bound.back(), "0 4 2d none array3 3d");

    // The volume's sampler is clamped on every axis, the array's wrapped as the image's.
    auto address = [&](uint32_t slot) {
        // The first index is the stage, 1 for pixel. With no sampler in the slot the description
        // stays zeroed, so the comparison fails with readable values and nothing is dereferenced
        // through null.
        const auto* s = static_cast<const f3dSamplerState*>(context->Slots().samplers[1][slot]);
        GpuSamplerDesc d = {};
        if (s && s->Platform())
            s->Platform()->GetDesc(&d);
        return std::vector<uint32_t>{d.addressU, d.addressV, d.addressW};
    };
    EXPECT_EQ(address(3), (std::vector<uint32_t>{kGpuAddress_CLAMP, kGpuAddress_CLAMP, kGpuAddress_CLAMP}));
    EXPECT_EQ(address(2), (std::vector<uint32_t>{kGpuAddress_WRAP, kGpuAddress_WRAP, kGpuAddress_WRAP}));

    // The context's slots are emptied first, so none of them still names an object when the test
    // gives up its references.
    context->UnbindAll();
    for (f3dObject* o : {static_cast<f3dObject*>(vertices), static_cast<f3dObject*>(layout), static_cast<f3dObject*>(target),
                         static_cast<f3dObject*>(image), static_cast<f3dObject*>(layers), static_cast<f3dObject*>(volume)})
        o->Release();
}

// The vector is one parameter in the instance bank that both stages read. Each stage's fill
// program gets a copy from that one location to the end of its own constants.
TEST(EffectWriterStageVector, AVectorFollowsTheSunsConstantsOnBothStages)
{
    EffectWriter::Effect e = TestEffect();
    EffectWriter::Variant& v = e.techniques[0].variants[0];
    EffectWriter::AddSceneLighting(e, v.vertex);
    EffectWriter::AddSceneLighting(e, v.pixel);
    // Sizes taken after the lighting constants went in, since the vector must be placed behind
    // them. The two stages may differ, so each is kept.
    const uint32_t before[2] = {v.vertex.constantBytes, v.pixel.constantBytes};
    EffectWriter::AddStageVector(e, "c_extra", 8);
    const EffectWriter::Parameter& p = e.parameters.back();
    EXPECT_EQ(p.name, "c_extra");
    EXPECT_EQ(BankOf(p.location), kBankInstance);
    // The source must start on a 16-byte boundary and its 16 bytes must end inside the instance
    // data, or the copy would read past it.
    EXPECT_EQ(OffsetOf(p.location) % 16, 0u);
    EXPECT_LE(OffsetOf(p.location) + 16, e.instanceSize);
    for (int stage = 0; stage < 2; ++stage)
    {
        const EffectWriter::Stage* s = stage == 0 ? &v.vertex : &v.pixel;
        // The old size is rounded up to 16 before the vector's 16 bytes are added: 100 becomes 112
        // and then 128, while 96 needs no rounding and becomes 112.
        EXPECT_EQ(s->constantBytes, (before[stage] + 15) / 16 * 16 + 16) << stage;
        // Guards the index below, which would wrap around on a list shorter than two.
        ASSERT_GE(s->constants.size(), 2u);
        EXPECT_EQ(s->constants[s->constants.size() - 2], FillOp(kFillCopy16, 16, p.location));
        // The end mark must stay last, with the new copy just before it. Only the low byte, the
        // operation, is compared here.
        EXPECT_EQ(s->constants.back() & 0xFF, kFillEnd);
    }
}

TEST(EffectWriterGlobalInclude, ArrayAndVolumeTexturesAreTextureParameters)
{
    EffectWriter::Effect e;
    std::string error;
    ASSERT_TRUE(EffectWriter::GlobalIncludeFromGlsl("vec4 gA; texture2DArray gLayers; texture3D gVolume;", false, &e, &error))
        << error;
    for (const char* name : {"gLayers", "gVolume"})
    {
        const auto it = std::find_if(e.parameters.begin(), e.parameters.end(),
                                     [&](const EffectWriter::Parameter& p) { return p.name == name; });
        ASSERT_NE(it, e.parameters.end()) << name;
        EXPECT_EQ(it->flags & kFlagTypeMask, kTypeTexture) << name;
        EXPECT_EQ(it->elementSize, 8u) << name;
        // The parameter and its resource slot are tied by their location, so a slot of the right
        // kind at another location does not count.
        EXPECT_TRUE(std::any_of(e.resourceSlots.begin(), e.resourceSlots.end(), [&](const EffectWriter::ResourceSlot& r) {
            return r.location == it->location && r.kind == kKindTexture;
        })) << name;
    }
}

#if defined(KESTRO_TEST_SHAPESQUAD_PS) && defined(KESTRO_TEST_TEXQUAD_PS)
// Reads the image shapes out of real compiled shaders and holds effects against them. The check
// works both ways: a texture must match the shape declared at its slot, and each declared image
// needs a texture.
TEST(EffectWriterShapeCheck, AnEffectMustSampleWhatItsShaderDeclares)
{
    // The shader: an array at binding 0 and a volume at 1 (set 1), their samplers at 0 and 1 (set 2).
    std::vector<uint32_t> spirv;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_SHAPESQUAD_PS, spirv));
    uint8_t shapes[SpirvImages::kBindings], samplers[SpirvImages::kBindings];
    ASSERT_TRUE(SpirvImages::ReadShapes(spirv.data(), spirv.size(), 1, shapes));
    ASSERT_TRUE(SpirvImages::ReadShapes(spirv.data(), spirv.size(), 2, samplers));
    EXPECT_EQ(shapes[0], SpirvImages::kShape2DArray);
    EXPECT_EQ(shapes[1], SpirvImages::kShape3D);
    // Counts over the whole table, so a shape reported at a binding the shader does not use would
    // lower the 30.
    EXPECT_EQ(std::count(shapes, shapes + SpirvImages::kBindings, SpirvImages::kShapeNone), 30);
    EXPECT_EQ(samplers[0], SpirvImages::kShapeSampler);
    EXPECT_EQ(samplers[1], SpirvImages::kShapeSampler);
    // Three words are fewer than the SPIR-V header's five, so the read is refused.
    EXPECT_FALSE(SpirvImages::ReadShapes(spirv.data(), 3, 1, shapes));
    // Read again because the refused call was given the same table, and the cases below depend on
    // its contents.
    ASSERT_TRUE(SpirvImages::ReadShapes(spirv.data(), spirv.size(), 1, shapes));

    struct Case
    {
        const char* what;
        std::vector<EffectWriter::TextureBinding> textures;
        bool accepted;
        // A piece of the expected message, looked for anywhere in the error text.
        const char* reason;
    };
    const Case cases[] = {
        {"both as declared", {{"a", SpirvImages::kShape2DArray, 0, false}, {"v", SpirvImages::kShape3D, 1, false}}, true, ""},
        {"a 2D texture where an array is declared",
         {{"a", SpirvImages::kShape2D, 0, false}, {"v", SpirvImages::kShape3D, 1, false}}, false, "not of the shape"},
        {"the volume left out", {{"a", SpirvImages::kShape2DArray, 0, false}}, false, "which no texture fills"},
        {"a slot the shader does not declare",
         {{"a", SpirvImages::kShape2DArray, 0, false}, {"v", SpirvImages::kShape3D, 1, false}, {"x", SpirvImages::kShape2D, 5, false}},
         false, "not declared"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectWriter::Effect e = TestEffect();
        // The effect's own image sits at slot 0, where the cases put their array, so it is taken
        // out first. A new effect per case keeps one case's textures from reaching the next.
        e.techniques[0].variants[0].pixel.pairs.clear();
        for (const EffectWriter::TextureBinding& b : c.textures)
            EffectWriter::AddPixelTexture(e, b);
        std::string error;
        EXPECT_EQ(EffectWriter::CheckPixelTextures(e, c.textures, shapes, &error), c.accepted);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A plain 2D shader and the test effect's one image agree.
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_TEXQUAD_PS, spirv));
    ASSERT_TRUE(SpirvImages::ReadShapes(spirv.data(), spirv.size(), 1, shapes));
    std::string error;
    // No added bindings are listed, so the effect's own image at slot 0 is all there is to match
    // against the shader's 2D image.
    EXPECT_TRUE(EffectWriter::CheckPixelTextures(TestEffect(), {}, shapes, &error)) << error;
}
#endif
