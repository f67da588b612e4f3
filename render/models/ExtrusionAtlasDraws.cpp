// The extrusion stream-data type and the submission of extrusion draws to the atlas renderer.
#include "render/models/ExtrusionAtlasDraws.h"

#include "render/models/frAtlasModelRenderer.h"

namespace
{
// Bytes 0-31 zero, then four floats 1.0: what an element starts from.
const ExtrusionInstanceRecord g_extrusionInitialRecord = {0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}};
} // namespace

// Registration happens once, here; each later submission passes the set made from it, so the
// renderer must outlive this object, which keeps a reference to it.
ExtrusionAtlasDraws::ExtrusionAtlasDraws(frAtlasModelRenderer& atlas) : m_atlas(atlas)
{
    // Both element sizes are 48 bytes. The initial record has static storage, so its address stays
    // good after the constructor returns, while the descriptor itself is a local.
    const frAtlasStreamTypeDesc desc = {kBufferParameter,
                                        kEnableParameter,
                                        ExtrusionManager::kTransformParameter,
                                        uint32_t(sizeof(ExtrusionInstanceRecord)),
                                        uint32_t(sizeof(ExtrusionTransform)),
                                        &g_extrusionInitialRecord};
    m_type = atlas.RegisterStreamDataType(desc);
    // The set is asked for with a type in hand; without one it stays null.
    m_set = m_type ? atlas.GetStreamDataSet(&m_type, 1) : nullptr;
}

void ExtrusionAtlasDraws::AddInstances(const void* meshResource, uint32_t lodMesh,
                                       const frAtlasMaterial* const* materials,
                                       const frAtlasPassState* const* submitContext,
                                       const ExtrusionInstanceRecord* records, uint32_t count,
                                       const frAtlasShaderBindings* bindings, const uint32_t* masks, uint32_t flags)
{
    // One data pointer per type of the set: the set has one type, so the array has one element.
    const void* data[1] = {records};
    m_atlas.AddInstances(m_set, static_cast<const uint8_t*>(meshResource), lodMesh, materials, submitContext, data,
                         count, bindings, masks, flags);
}
