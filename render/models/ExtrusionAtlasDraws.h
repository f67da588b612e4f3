// The extrusion stream-data type of the atlas model renderer (48-byte instance records) and the
// sink that hands the extrusion managers' draws to that renderer. Registered at render start-up,
// after the renderer's own types.
#pragma once

#include "render/models/ExtrusionManager.h"

class frAtlasModelRenderer;
struct frAtlasStreamSet;
struct frAtlasStreamType;

class ExtrusionAtlasDraws final : public ExtrusionDrawSink
{
public:
    static constexpr const char* kBufferParameter = "gExtrusionInstance3dStreamIndirectAtlasData";
    static constexpr const char* kEnableParameter = "gExtrusionInstance3dStreamIndirectAtlasDataEnable";

    // Registers the type and its one-type set with the renderer.
    explicit ExtrusionAtlasDraws(frAtlasModelRenderer& atlas);

    frAtlasStreamType* Type() const { return m_type; }
    const frAtlasStreamSet* Set() const { return m_set; }

    void AddInstances(const void* meshResource, uint32_t lodMesh, const frAtlasMaterial* const* materials,
                      const frAtlasPassState* const* submitContext, const ExtrusionInstanceRecord* records,
                      uint32_t count, const frAtlasShaderBindings* bindings, const uint32_t* masks,
                      uint32_t flags) override;

private:
    frAtlasModelRenderer& m_atlas;
    frAtlasStreamType* m_type;
    const frAtlasStreamSet* m_set;
};
