// The model layer's render start-up: the atlas renderer takes a renderer index, its built-in
// types come first and the animation runtime's two types follow as 16-byte zero elements; a full
// renderer table leaves it without views; the types come and go with the setup.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dBuffer.h"
#include "render/models/frModelRenderSetup.h"
#include "render/models/frModelResources.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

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
            ASSERT_EQ(atlas->TypeCount(), 6u);
            const uint32_t sizes[6] = {28, 4, 32, 4, 16, 16};
            for (uint32_t i = 0; i < 6; ++i)
            {
                EXPECT_EQ(atlas->Type(i)->index, i);
                EXPECT_EQ(atlas->Type(i)->desc.elementSize, sizes[i]);
                ASSERT_NE(atlas->Type(i)->defaultElements, nullptr);
                EXPECT_EQ(atlas->Type(i)->defaultElements->Stride(), sizes[i]);
            }
            EXPECT_EQ(setup.AnimationType(0), atlas->Type(4));
            EXPECT_EQ(atlas->SetCount(), 3u);
            setup.DestroyRenderers();
            EXPECT_EQ(setup.AtlasRenderer(), nullptr);
            UnregisterModelResourceTypes();
            EXPECT_EQ(ModelSetResourceType(), nullptr);
        }
        f3dObject::DrainDeferred();
    }
    SymbolTable::ReleaseGlobal();
}
