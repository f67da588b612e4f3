// One program of the global effect file as an atlas material drawn in every main pass of the scene
// renderer: for each such pass its sort class is the pass's default bucket and its flags that
// bucket's bit, so the atlas renderer's records draw where the pass's opaque draws do. The
// pipeline's effect table keeps the program's effect; the material lives no longer than the
// pipeline. Render thread only.
#pragma once

#include "render/models/frAtlasModelRenderer.h"

#include <cstdint>

class f3dxEffect;
class fRenderPipeline;

class frAtlasMainPassMaterial
{
public:
    // effectName: the program's base name in the pipeline's global effect table; programId its
    // digit of the atlas draw key (below frAtlasModelRenderer::kScenePrograms).
    frAtlasMainPassMaterial(fRenderPipeline* pipeline, const char* effectName, uint32_t programId);
    frAtlasMainPassMaterial(const frAtlasMainPassMaterial&) = delete;
    frAtlasMainPassMaterial& operator=(const frAtlasMainPassMaterial&) = delete;

    // The material with its programs for the pipeline's current main passes (passes come and go
    // with views); null when the effect file holds no such program.
    const frAtlasMaterial* Material();
    f3dxEffect* Effect() const { return m_effect; }

    // Selects the effect's first technique and applies it on the calling thread's context.
    static bool ApplyProgram(void* effect);

private:
    fRenderPipeline* m_pipeline;
    f3dxEffect* m_effect = nullptr;
    uint32_t m_programId;
    frAtlasProgram m_programs[frAtlasMaterial::kMaxPasses] = {};
    frAtlasMaterial m_material;
};
