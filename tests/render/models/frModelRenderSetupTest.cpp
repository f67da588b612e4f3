// The model layer's render start-up: the atlas renderer takes a renderer index, its built-in
// types come first and the animation runtime's two types follow as 16-byte zero elements; a full
// renderer table leaves it without views; the types come and go with the setup.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dBuffer.h"
#include "render/models/ExtrusionAtlasDraws.h"
#include "render/models/frModelRenderSetup.h"
#include "render/models/frModelResources.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tools/effect_writer/EffectFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

TEST(ModelRenderSetup, TheAtlasRendererStartsWithItsTypesAndTheAnimationPlaceholders)
{
    SymbolTable::CreateGlobal();
    {
        RecordingDeviceScope scope;
        for (const uint32_t capacity : {11u, 0u})
        {
            SCOPED_TRACE(capacity);
            fRenderSettings settings = SceneTestSettings(scope.device);
            settings.rendererCapacity = capacity;
            ScenePipeline scene(settings);
            fRenderViewContext context(scene.pipeline.GetContextRegistry());
            fRenderView view(&scene.pipeline, 11, &context, scene.main.get());
            uint32_t masks[512] = {};
            frModelRenderSetup setup;
            setup.RegisterModelTypes(scope.device);
            EXPECT_NE(ModelSetResourceType(), nullptr);
            EXPECT_EQ(setup.CreateRenderers(scene.pipeline, masks), capacity != 0);
            frAtlasModelRenderer* atlas = setup.AtlasRenderer();
            ASSERT_NE(atlas, nullptr);
            EXPECT_EQ(atlas->ViewNodeCount(), capacity ? 1u : 0u) << "a view made before the renderer gets its node";
            // The atlas's four, the two animation placeholders and the extrusion records.
            ASSERT_EQ(atlas->TypeCount(), 7u);
            const uint32_t sizes[7] = {28, 4, 32, 4, 16, 16, 48};
            for (uint32_t i = 0; i < 7; ++i)
            {
                EXPECT_EQ(atlas->Type(i)->index, i);
                EXPECT_EQ(atlas->Type(i)->desc.elementSize, sizes[i]);
                ASSERT_NE(atlas->Type(i)->defaultElements, nullptr);
                EXPECT_EQ(atlas->Type(i)->defaultElements->Stride(), sizes[i]);
            }
            EXPECT_EQ(setup.AnimationType(0), atlas->Type(4));
            ASSERT_NE(setup.ExtrusionDraws(), nullptr);
            EXPECT_EQ(setup.ExtrusionDraws()->Type(), atlas->Type(6));
            EXPECT_EQ(atlas->SetCount(), 4u) << "the extrusion type's own set too";
            setup.DestroyRenderers();
            EXPECT_EQ(setup.AtlasRenderer(), nullptr);
            UnregisterModelResourceTypes();
            EXPECT_EQ(ModelSetResourceType(), nullptr);
        }
        f3dObject::DrainDeferred();
    }
    SymbolTable::ReleaseGlobal();
}

// The global effect file declares what the atlas renderer looks up: every built-in stream type's
// buffer as a buffer view, its switch as an int, the extra blocks, the instanced camera position
// and world-to-clip matrix, all pool parameters (the programs read what the renderer writes); the
// extrusion managers' global transform stays the effect's own.
TEST(ModelRenderSetup, TheGlobalEffectDeclaresTheAtlasStreamParameters)
{
    using namespace f3dxFormat;
    std::ifstream in(KESTRO_TEST_GLOBAL_INCLUDE, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EffectWriter::Effect global;
    std::string error;
    ASSERT_TRUE(EffectWriter::GlobalIncludeFromGlsl(text, true, &global, &error)) << error;
    auto typeOf = [&](const std::string& name) -> int {
        for (const auto& p : global.parameters)
            if (p.name == name)
            {
                EXPECT_EQ(BankOf(p.location) == kBankPool, name != ExtrusionManager::kGlobalTransformParameter) << name;
                return int(p.flags & kFlagTypeMask);
            }
        return -1;
    };
    SymbolTable::CreateGlobal();
    {
        RecordingDeviceScope scope;
        ScenePipeline scene(SceneTestSettings(scope.device));
        uint32_t masks[512] = {};
        frAtlasModelRenderer atlas(&scene.pipeline, nullptr, masks);
        for (uint32_t i = 0; i < atlas.TypeCount(); ++i)
        {
            const frAtlasStreamTypeDesc& d = atlas.Type(i)->desc;
            EXPECT_EQ(typeOf(d.bufferParameter), int(kTypeBufferView)) << d.bufferParameter;
            EXPECT_EQ(typeOf(d.enableParameter), int(kTypeInt)) << d.enableParameter;
            if (d.extraParameter)
            {
                EXPECT_EQ(typeOf(d.extraParameter), int(kTypeBufferView)) << d.extraParameter;
            }
        }
        EXPECT_EQ(typeOf("gInstancedCameraPosition"), int(kTypeVector));
        EXPECT_EQ(typeOf("gInstancedWorldToClip"), int(kTypeMatrix));
        // The extrusion type's buffers and switch, and the managers' global transform.
        EXPECT_EQ(typeOf(ExtrusionAtlasDraws::kBufferParameter), int(kTypeBufferView));
        EXPECT_EQ(typeOf(ExtrusionAtlasDraws::kEnableParameter), int(kTypeInt));
        EXPECT_EQ(typeOf(ExtrusionManager::kTransformParameter), int(kTypeBufferView));
        EXPECT_EQ(typeOf(ExtrusionManager::kGlobalTransformParameter), int(kTypeMatrix));
        f3dObject::DrainDeferred();
    }
    SymbolTable::ReleaseGlobal();
}
