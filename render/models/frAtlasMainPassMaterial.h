// One program of the global effect file as atlas materials drawn in every main pass of the scene
// renderer: for each such pass its sort class is the pass's default bucket and its flags that
// bucket's bit, so the atlas renderer's records draw where the pass's opaque draws do. Each
// material record applies its own instance of the program, which carries the texture ("t_image")
// the record's pieces show; materials of one texture share a record, and pieces without a
// material of their own draw with the default record's one-colour texture. With a mask-write
// program every record also draws in the highlight pass, all records with that one program (the
// mask shows the objects' shapes, not their textures). A depth pass (a view's depth pre-pass) or
// a shadow pass (a light's cascades) draws every record with the pass's depth-only form of the
// program, found as a scene material of the same effect finds its: the program's name followed
// by the pass's variant names. The pipeline's
// effect table keeps the programs' effects; the material lives no longer than the pipeline.
// Render thread only.
#pragma once

#include "render/models/frAtlasModelRenderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;
class fMaterial;
class fRenderPass;
class fRenderPipeline;
class ResourceProvider;

class frAtlasMainPassMaterial
{
public:
    // effectName: the program's base name in the pipeline's global effect table; programId its
    // digit of the atlas draw key (below kProgramStride); defaultColour the default record's texel
    // (0xAARRGGBB); maskEffectName the highlight pass's mask-write program (null or unknown: the
    // records draw in no highlight pass). Record i draws under digit programId + i * kProgramStride,
    // so records of one texture draw in runs of their own; a texture past kMaxRecords draws as the
    // default record.
    static constexpr uint32_t kProgramStride = 8;
    static constexpr uint32_t kMaxRecords = frAtlasModelRenderer::kScenePrograms / kProgramStride;

    frAtlasMainPassMaterial(fRenderPipeline* pipeline, const char* effectName, uint32_t programId,
                            uint32_t defaultColour, const char* maskEffectName = nullptr);
    ~frAtlasMainPassMaterial();
    frAtlasMainPassMaterial(const frAtlasMainPassMaterial&) = delete;
    frAtlasMainPassMaterial& operator=(const frAtlasMainPassMaterial&) = delete;

    // The default record with its programs for the pipeline's current main passes (passes come
    // and go with views); null when the effect file holds no such program.
    const frAtlasMaterial* Material();
    // The record of a scene material: the texture of its first main pass. A pass of this program
    // draws with its own instance; a pass of another program lends its texture to an instance of
    // this one. A material without a texture draws as the default record.
    const frAtlasMaterial* MaterialFor(const fMaterial* material);
    // The record that shows the texture (null: the default record).
    const frAtlasMaterial* MaterialWithImage(f3dTexture* image);
    // The texture is no longer drawn (an instance's own texture whose last user went): its record
    // lets the texture go and is made again for a later image. Records that the materials' lists
    // or the default hold stay. Only between frames: no draw list of the frame may hold it.
    void ReleaseImage(f3dTexture* image);
    // The records of a model resource's materials in its order, named in the context through the
    // pipeline's material library (a name it does not resolve draws as the default record); models
    // naming the same materials in one context share the list, which lives as long as this object.
    // Null without a library or program.
    const frAtlasMaterial* const* ModelMaterials(const void* model, ResourceProvider* context);
    // Every record's programs follow the pipeline's current main and highlight passes.
    void RefreshAll();
    f3dxEffect* Effect() const { return m_effect; }
    f3dxEffect* MaskEffect() const { return m_maskEffect; }
    // Material records made so far, the default one included; of those, the ones released.
    uint32_t RecordCount() const { return uint32_t(m_records.size()); }
    uint32_t FreeRecordCount() const;

    // Selects the effect's first technique and applies it on the calling thread's context.
    static bool ApplyProgram(void* effect);

private:
    struct Record
    {
        uint32_t id = 0;
        void* image = nullptr;
        f3dxEffect* effect = nullptr;  // one reference
        // One reference: the record's copy of a depth-pass form that samples the surface (the
        // reflective shadow write's), with the record's image; made when a pass first asks for it.
        f3dxEffect* surfaceDepth = nullptr;
        frAtlasProgram programs[frAtlasMaterial::kMaxPasses] = {};
        frAtlasMaterial material;
    };
    const frAtlasMaterial* Refresh(Record& record);
    // The program's depth-only form for a depth or shadow pass (null: the records draw in no such
    // pass).
    f3dxEffect* DepthEffect(const fRenderPass& pass);
    // The record's own copy of depth form `depth` where the form samples the surface (`image`,
    // its "t_image" parameter), else `depth` itself.
    f3dxEffect* RecordDepthEffect(Record& record, f3dxEffect* depth, const f3dxEffectParam* image);
    // The record of the image, made with the instance (null: a copy of the program's effect).
    Record* RecordOf(void* image, f3dxEffect* instance);

    fRenderPipeline* m_pipeline;
    f3dxEffect* m_effect = nullptr;
    f3dxEffect* m_maskEffect = nullptr;
    uint32_t m_programId;
    std::string m_effectName;
    f3dxEffect* m_depthEffects[frAtlasMaterial::kMaxPasses] = {};
    bool m_depthResolved[frAtlasMaterial::kMaxPasses] = {};
    // Each depth form's "t_image" parameter, found with the form (null: it samples no surface).
    const f3dxEffectParam* m_depthImages[frAtlasMaterial::kMaxPasses] = {};
    f3dTexture* m_defaultImage = nullptr;
    std::vector<std::unique_ptr<Record>> m_records;
    struct MaterialList
    {
        ResourceProvider* context;
        std::vector<uint16_t> names;
        std::vector<const frAtlasMaterial*> records;
    };
    std::vector<std::unique_ptr<MaterialList>> m_lists;
};
