// The atlas main-pass material of a global-effect program.
#include "render/models/frAtlasMainPassMaterial.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

namespace
{
f3dxEffect* AtlasMainPassEffect(fRenderPipeline* pipeline, const char* name)
{
    fRenderGlobalState* global = pipeline ? pipeline->GlobalState() : nullptr;
    fRenderEffectTable* table = global ? global->EffectTable() : nullptr;
    SymbolTable* symbols = SymbolTable::Global();
    if (!table || !symbols || !name)
        return nullptr;
    const uint16_t symbol = symbols->Find(name, symbols->Hash(name));
    f3dxEffect* effect = nullptr;
    return symbol && table->Lookup(symbol, &effect) ? effect : nullptr;
}

fRenderPassBucket* AtlasMainPassBucket(const fRenderPass& pass)
{
    if (pass.defaultBucket >= 0 && uint32_t(pass.defaultBucket) < pass.BucketCapacity())
        if (fRenderPassBucket* b = pass.Bucket(uint32_t(pass.defaultBucket)))
            return b;
    for (uint32_t i = 0; i < pass.BucketCapacity(); ++i)
        if (fRenderPassBucket* b = pass.Bucket(i))
            if (!b->DepthSorted())
                return b;
    return nullptr;
}
} // namespace

frAtlasMainPassMaterial::frAtlasMainPassMaterial(fRenderPipeline* pipeline, const char* effectName, uint32_t programId)
    : m_pipeline(pipeline), m_effect(AtlasMainPassEffect(pipeline, effectName)), m_programId(programId)
{
}

bool frAtlasMainPassMaterial::ApplyProgram(void* effect)
{
    auto* e = static_cast<f3dxEffect*>(effect);
    e->Definition()->Pool()->SetTechnique(0);
    return e->Apply();
}

const frAtlasMaterial* frAtlasMainPassMaterial::Material()
{
    if (!m_effect || !m_pipeline)
        return nullptr;
    fRenderPassTable* passes = m_pipeline->GetPassTable();
    for (uint32_t id = 0; id < frAtlasMaterial::kMaxPasses; ++id)
    {
        fRenderPass* pass = id < passes->Capacity() ? passes->Slot(id) : nullptr;
        fRenderPassBucket* bucket = pass && (pass->Kind() & fRenderPass::kMain) ? AtlasMainPassBucket(*pass) : nullptr;
        if (!bucket)
        {
            m_material.programs[id] = nullptr;
            continue;
        }
        m_programs[id] = {m_programId, bucket->Index(), bucket->Bit(), m_effect, &ApplyProgram};
        m_material.programs[id] = &m_programs[id];
    }
    return &m_material;
}
