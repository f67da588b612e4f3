// The model side over the atlas renderer with the atlas test effect, for the Vulkan batch tests
// and the batch benchmark: the six instance stream types, an instance manager, a render side
// whose model names resolve to a set's models, and one view that every visibility class shows in.
// Every material of a batch draws with the effect's one program.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dxEffect.h"
#include "render/models/frModelRenderSetup.h"
#include "render/views/models/ModelAtlasDraws.h"
#include "render/views/models/SceneGraphModelSubSystem.h"
#include "tests/render/models/ModelSetTestSupport.h"

#include <map>
#include <string>
#include <vector>

struct ModelBatchLookups final : ModelResourceLookup, ModelParameterSlots, ModelAtlasMaterials
{
    const uint8_t* FindModel(uint16_t nameSymbol, ResourceProvider*) override
    {
        auto found = models.find(nameSymbol);
        return found == models.end() ? nullptr : found->second;
    }
    uint32_t AllocateSlot(const char*, ResourceProvider*) override { return 0; }
    void FreeSlot(uint32_t) override {}
    const frAtlasMaterial* AtlasMaterial(const fMaterial*, uint32_t, f3dTexture*) override { return material; }

    std::map<uint16_t, const uint8_t*> models;
    const frAtlasMaterial* material = nullptr;
};

struct ModelBatchRig
{
    static constexpr uint32_t kRendererSlots = 11;

    // Model m of the set is named kinds[m].
    ModelBatchRig(fRenderPipeline& pipeline, fRenderPass* mainPass, f3dxEffect* effect, const ModelSetStages& set,
                  const std::vector<std::string>& kinds)
        : viewContext(pipeline.GetContextRegistry()), view(&pipeline, kRendererSlots, &viewContext, mainPass),
          parameters(effect), atlas(&pipeline, &parameters, classes + 2),
          program{1, 0, 0x1, effect, [](void* e) { return static_cast<f3dxEffect*>(e)->Apply(); }},
          instances(atlas, Types(), nullptr), system(instances, lookups, lookups, nullptr, classes), draws(atlas, lookups)
    {
        material.programs[0] = &program;
        lookups.material = &material;
        for (const std::string& kind : kinds)
            names.emplace_back(kind.c_str());
        for (uint32_t k = 0; k < names.size(); ++k)
            lookups.models[names[k].Id()] = set.Model(k);
    }

    // A row of the kind's model in the rig's resource context.
    void AddModel(uint32_t handle, uint32_t kind)
    {
        const ModelAddPayload payload{names[kind].Id(), reinterpret_cast<ResourceProvider*>(&resourceTag), 0, 1.0f};
        system.AddModels(&handle, &payload, 1);
    }

    // One frame of the model side into the cleared target: views and levels, the batches'
    // submissions, the atlas frame and the view's draws. The program flags of the drawn records.
    uint32_t DrawFrame(f3dContext* context, f3dView* target, const ExtrusionViewInfo& info)
    {
        system.FrameUpdate(nullptr, nullptr, nullptr);
        system.IssueLodTasks(&info, 1);
        atlas.Reset();
        system.SubmitViews(draws, nullptr);
        atlas.Prepare();
        atlas.Finish();
        context->SetRenderTarget(0, target);
        const float cleared[4] = {0, 0, 0, 0};
        context->ClearFloat(0x1, cleared, 0.0f, 0);
        const uint32_t flags = atlas.BuildDrawList(&view, pass, context);
        atlas.DrawPass(&view, pass, context);
        atlas.EndView(context);
        context->SetRenderTarget(0, nullptr);
        return flags;
    }
    // After the frame's draws are read: the lists go.
    void EndFrame()
    {
        atlas.ResetLists();
        draws.ResetFrame();
    }

    uint32_t classes[2 + 512];  // two header words, then the view-class masks
    fRenderViewContext viewContext;
    fRenderView view;
    frAtlasGlobalEffectParameters parameters;
    frAtlasModelRenderer atlas;
    frAtlasStreamType* types[kModelStreamBits];
    frAtlasProgram program;
    frAtlasMaterial material;
    ModelBatchLookups lookups;
    ModelInstanceManager instances;
    SceneGraphModelSystem system;
    ModelAtlasDraws draws;
    std::vector<SymbolHandle> names;
    const frAtlasPass pass{0, 1, 0, 1, 2, 1};
    int resourceTag = 0;

private:
    // Fills the view-class table and the stream types before the instance manager takes them.
    frAtlasStreamType* const* Types()
    {
        for (uint32_t& m : classes)
            m = view.Bit();
        RegisterModelStreamTypes(atlas, types);
        return types;
    }
};
