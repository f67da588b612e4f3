// The shader selector of the interface HAL: a primitive's fill (its type, colour and texture's
// format) and mesh kind become one of the built-in effect's 20 techniques and the values of its six
// switches, with the constant block's rows staged for both stages. Every value is compared with
// what was last sent, so an unchanged fill sends no switch and rewrites no constant; the technique
// is applied again after every SetPrimitive. Render thread only, one per HAL.
#pragma once

#include "interface/kit/KitHALProfiler.h"
#include "interface/movies/render/VertexLayoutTable.h"
#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class f3dContext;
class f3dDevice;
class f3dSamplerState;
class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;
class f3dxEffectPool;

namespace movies
{
class ShaderSelector
{
public:
    static constexpr uint32_t kTechniqueCount = 20;
    static constexpr uint32_t kNoTechnique = kTechniqueCount;  // none selected
    // The effect's techniques, in their table order (the names are the effect's).
    static const char* const kTechniqueNames[kTechniqueCount];
    enum Switch : uint32_t
    {
        kSwitchBatched,
        kSwitchInstanced,
        kSwitchAlphaWrite,
        kSwitchFactors,
        kSwitchMultiply,
        kSwitchInstanceStream,
        kSwitchCount,
    };
    static const char* const kSwitchNames[kSwitchCount];
    // What SetFill found texture 0 to be.
    enum TextureKind : uint32_t
    {
        kTextureNone,
        kTextureRGBA,
        kTextureAlpha,
        kTextureYUV,
        kTextureYUVA,
    };
    enum MeshKind : uint32_t
    {
        kMeshSingle = 0,
        kMeshBatch = 1,
        kMeshInstanced = 2,
    };
    // The kit's fill types the techniques serve (0 to 12; 13 draws through no technique).
    static constexpr uint32_t kFillMask = 1, kFillSolidColour = 2, kFillVertexColour = 3, kFillTexture = 5, kFillTextureVertexColour = 7,
                              kFillUVTexture = 11, kFillUVAlphaVertexColour = 12;
    // The kit image formats SetFill tells apart: planar YUV and alpha only; every other is RGBA.
    static constexpr uint32_t kFormatYUV = 200, kFormatYUVAlt = 201, kFormatAlpha = 9;
    // The constant block: colour, extra, scale, a row not written, then the HAL's rows.
    static constexpr uint32_t kRowBytes = 16, kFirstRow = 4, kBlockMinimum = 80;

    ShaderSelector();
    ~ShaderSelector();
    ShaderSelector(const ShaderSelector&) = delete;
    ShaderSelector& operator=(const ShaderSelector&) = delete;

    // The HAL's fill remapper (its profiler: overdraw and batch views draw every fill as a
    // colour of their own): each fill type, and the colour of the solid type, pass through it
    // before they are used; the same type in SetPrimitive. Null leaves them as they are. Not
    // owned; it must outlive its use.
    using FillRemapper = uikit::FillRemapper;
    void SetFillRemapper(const FillRemapper* remapper) { m_remapper = remapper; }

    // Looks the 20 technique names up in the effect (-1 for a name it lacks) and finds its six
    // switches (those it lacks are not sent); null forgets the effect. One reference is held.
    void Bind(f3dxEffect* effect);
    int32_t TechniqueIndex(uint32_t technique) const { return technique < kTechniqueCount ? m_indices[technique] : -1; }

    // The scene's start: technique "NoneNoTex" current, everything marked changed so the first
    // draw sends it all.
    void BeginScene();
    // The fill of the primitives that follow: false (and nothing changed) for a texture format the
    // type does not allow. colour is 0xAARRGGBB, read for the solid-colour type only.
    bool SetFill(uint32_t fillType, uint32_t colour, uint32_t textureFormat);
    // A texture's planes as the fill draws them: each plane's device texture and sampler.
    struct Binding
    {
        f3dTexture* texture = nullptr;
        f3dSamplerState* sampler = nullptr;
    };
    // The same, binding the fill's textures on the context as it goes: texture 0's planes at
    // slots 0 to n-1 and, for the two-texture types (9 and 10), texture 1's at n to 2n-1, in the
    // pixel stage (no vertex shader of the effect reads a texture). A plane equal to the binding
    // last bound at its slot (and still the context's there) is not bound again.
    bool SetFill(uint32_t fillType, uint32_t colour, uint32_t textureFormat, f3dContext* context, const Binding* texture0,
                 uint32_t planes0, const Binding* texture1 = nullptr, uint32_t planes1 = 0);
    // The scene's end: the context's samplers and textures of slots 0 to 3 in both stages are
    // cleared, and the binding cache's first four entries.
    void EndScene(f3dContext* context);
    static constexpr uint32_t kBindingSlots = 8;
    const Binding& BoundAt(uint32_t slot) const { return m_bound[slot < kBindingSlots ? slot : 0]; }
    // For checks: planes bound on the context since construction.
    uint32_t TextureBinds() const { return m_textureBinds; }
    // The technique of the fill type for the last fill's texture kind and the mesh kind, and the
    // switches; false (nothing changed) when the type needs another texture kind.
    bool SetPrimitive(uint32_t fillFlags, uint32_t meshKind, bool usesFactors, uint32_t fillType);
    // A solid colour with the batch kind and factors: false past type 12.
    bool SetSolidFill(uint32_t colour);
    // The HAL's per-instance stream bound (true) or unbound.
    void SetInstanceStream(bool bound);
    // (scale, scale, 1, 1) for a movie; marks the colour rows changed.
    void SetScaleConstant(const float value[4]);
    // The HAL's n rows (16 bytes each) from row 4 on, padded with zero rows to a multiple of four,
    // in both stages' blocks.
    void SetRows(const void* rows, uint32_t n);
    // Sends the changed switches (which makes the technique changed too) and the changed
    // technique for the calling thread's slot, applying the effect; false when that apply failed
    // or no effect is bound.
    bool ApplyShader(f3dxEffectPool* pool);

    // The vertex layouts of the fill types and mesh kinds (MapVertexFormats, SelectInputLayout),
    // kept for the selector's life.
    VertexLayoutTable& Layouts() { return m_layouts; }

    uint32_t CurrentTechnique() const { return m_technique; }
    uint8_t SwitchValue(Switch s) const { return m_switches[s]; }
    TextureKind CurrentTextureKind() const { return m_textureKind; }
    uint32_t Colour() const { return m_colour; }
    const fArray<uint8_t>& VertexConstants() const { return m_vertexConstants; }
    const fArray<uint8_t>& PixelConstants() const { return m_pixelConstants; }
    bool VertexConstantsChanged() const { return m_vertexChanged; }
    bool PixelConstantsChanged() const { return m_pixelChanged; }
    // Each stage's changed constants (vertex, then pixel) into the context's user constant buffer
    // of that stage, mapped with discard and bound at slot 1; at most the buffer's size is sent.
    // A failed map is recorded with the device and leaves that stage's flag set, so the next
    // draw sends its constants again; false when any stage failed.
    bool UploadConstants(f3dContext* context);
    // The staged constants were sent: both changed flags clear.
    void ConstantsSent() { m_vertexChanged = m_pixelChanged = false; }
    // For checks: switch values and techniques sent since construction.
    uint32_t SwitchWrites() const { return m_switchWrites; }
    uint32_t TechniqueApplies() const { return m_applies; }
    // For checks: stages whose constants were uploaded since construction.
    uint32_t ConstantUploads() const { return m_uploads; }

private:
    void WriteColourRows();
    static void Grow(fArray<uint8_t>& bytes, uint32_t size);

    void BindPlane(f3dContext& context, uint32_t slot, const Binding& binding);

    Binding m_bound[kBindingSlots];
    uint32_t m_textureBinds = 0;
    f3dxEffect* m_effect = nullptr;
    int32_t m_indices[kTechniqueCount];
    f3dxEffectParam* m_switchParams[kSwitchCount] = {};
    float m_extra[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    TextureKind m_textureKind = kTextureNone;
    uint32_t m_colour = 0;
    uint32_t m_technique = kNoTechnique;
    uint8_t m_switches[kSwitchCount] = {};
    const FillRemapper* m_remapper = nullptr;
    bool m_switchesChanged = false, m_techniqueChanged = false, m_colourChanged = true;
    fArray<uint8_t> m_vertexConstants, m_pixelConstants;
    bool m_vertexChanged = false, m_pixelChanged = false;
    uint32_t m_switchWrites = 0, m_applies = 0, m_uploads = 0;
    VertexLayoutTable m_layouts;
};
}  // namespace movies
