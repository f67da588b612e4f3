// The material library: the renderer's one cache of materials and material passes, keyed by
// fragment material, binders and tag (materials) and by bucket, effect and binders (passes), so
// that equal requests share one object. Fragment materials ("FragmentMaterial", "fgm") describe a
// surface once; their per-pass programs are assembled lazily and shared through the effect pool's
// interning. Everything here runs on the one thread that builds render objects.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <map>

class f3dBuffer;
class f3dTexture;
class f3dxEffect;
class f3dxEffectPool;
class fLockFreePool;
class fMaterial;
class fMaterialDrawBinder;
class fMaterialParameterBinder;
class fMaterialPass;
class fRenderPass;
class fRenderPassBucket;
class fRenderPipeline;
class ResourceProvider;
class ResourceReference;
struct TextureResource;

// The resource's data record, pointers relocated. Names are string-block offsets in the file and
// symbol handles (low 16 bits) once resolved.
struct frFragmentMaterialTexture
{
    uint32_t name;
    uint32_t kind;  // 8 texture reference, anything else a solid colour
    uint32_t value;  // kind 8: index into textures; else the B8G8R8A8 colour
    uint32_t recordValue;
};
struct frFragmentMaterialConstant
{
    uint32_t name;
    uint32_t kind;  // 0-3 one to four floats, 4 a 4x4 matrix, 5 and 6 an integer
    uint64_t offset;
};
struct frFragmentMaterial
{
    static constexpr uint32_t kTextureReference = 8;
    static constexpr uint32_t kMissingTextureColour = 0xFF141414u;

    uint64_t textureParameterCount;
    uint64_t constantParameterCount;
    frFragmentMaterialTexture* textureParameters;
    frFragmentMaterialConstant* constantParameters;
    TextureResource** textures;
    uint8_t* constantData;
    f3dxEffect** programs;  // 2 per scene pass: looked up, drawn with
    uint16_t nameSymbol;
    uint16_t tagSymbol;
    // Bounds the loader took from the resource, so that indices and offsets are checked: the
    // number of texture slots and the bytes of constant data.
    uint32_t textureCount;
    uint64_t constantBytes;

    // Builds programs (2 x scene pass count) when they are missing; false when the material
    // system is stopped or memory ran out.
    bool AssemblePrograms();
    f3dxEffect* DrawProgram(uint32_t pass) const;
    // The constant of that name and kind, in range of the constant data; null otherwise.
    const frFragmentMaterialConstant* FindConstant(uint16_t symbol, uint32_t kind) const;
};
static_assert(sizeof(frFragmentMaterial) == 72, "the fragment material record is 72 bytes");

// The material key and the pass key, ordered by unsigned pointer values and then the rest.
struct fMaterialKey
{
    const frFragmentMaterial* fragmentMaterial;
    fMaterialParameterBinder* parameterBinder;
    fMaterialDrawBinder* drawBinder;
    uint16_t tag;
    uint8_t flag;
    bool operator<(const fMaterialKey& o) const;
};
struct fMaterialPassKey
{
    fRenderPassBucket* bucket;
    f3dxEffect* baseEffect;
    fMaterialParameterBinder* parameterBinder;
    fMaterialDrawBinder* drawBinder;
    bool operator<(const fMaterialPassKey& o) const;
};
struct fMaterialMapNode
{
    fMaterialKey key;
    fMaterial* material;
};
struct fMaterialPassMapNode
{
    fMaterialPassKey key;
    fMaterialPass* pass;
};

class fMaterialLibrary
{
public:
    static constexpr uint32_t kFallbackCount = 3;

    explicit fMaterialLibrary(fRenderPipeline* pipeline);
    // Destroys every pass still filed; every material must have been released before.
    virtual ~fMaterialLibrary();
    fMaterialLibrary(const fMaterialLibrary&) = delete;
    fMaterialLibrary& operator=(const fMaterialLibrary&) = delete;

    // Reference 0 stands in for fragment materials that are not loaded, reference 1 supplies the
    // programs of passes whose effect is known but not drawn; reference 2 is kept for callers.
    virtual ResourceReference* GetFallbackReference(uint32_t i);
    virtual f3dxEffect* GetPassEffect(bool* notDrawn, uint32_t passId, uint16_t effectName);
    // Points fallback reference i at a name in a provider.
    void SetFallback(uint32_t i, const char* fragmentMaterialName, ResourceProvider* provider);
    // The render start-up's two content materials for fallbacks 0 and 1: the name of the first
    // that is not loaded (missing content), or null when both are.
    const char* AssignFallbacks(const char* missingMaterial, const char* notDrawnMaterial, ResourceProvider* provider);

    // One reference for the caller.
    fMaterial* GetMaterial(const ResourceReference& fragmentMaterial, fMaterialParameterBinder* parameterBinder,
                           fMaterialDrawBinder* drawBinder);
    fMaterial* GetMaterialByName(const char* name, ResourceProvider* context, fMaterialDrawBinder* drawBinder);
    // The material of a fragment material that the name resolves to in the context, made with the
    // parameter binder; null when the name does not resolve (no fallback stands in for it).
    fMaterial* GetResolvedMaterial(const char* name, ResourceProvider* context, fMaterialParameterBinder* parameterBinder);
    fMaterialPass* GetPassForMaterial(uint32_t passId, const ResourceReference& fragmentMaterial,
                                      fMaterialParameterBinder* parameterBinder, fMaterialDrawBinder* drawBinder);
    fMaterialPass* GetOrCreatePass(fRenderPassBucket* bucket, f3dxEffect* baseEffect,
                                   fMaterialParameterBinder* parameterBinder, fMaterialDrawBinder* drawBinder);
    fRenderPassBucket* FindPassBucket(uint32_t passId, const frFragmentMaterial* fm);

    uint32_t AddParameterRecord(const char* name, ResourceProvider* context);
    f3dBuffer* GetParameterRecordBuffer();
    const uint32_t* ParameterRecord(uint32_t index) const { return m_records[index].values; }
    uint32_t ParameterRecordCount() const { return uint32_t(m_records.Count()); }
    fArray<uint32_t>& FreeRecordIndices() { return m_freeRecordIndices; }

    fRenderPipeline* Pipeline() const { return m_pipeline; }
    uint64_t MaterialCount() const { return m_materials.size(); }
    uint64_t PassCount() const { return m_passes.size(); }

    // Called by materials and passes as they are made and destroyed.
    void FilePass(fMaterialPass* pass);
    void ForgetPass(fMaterialPass* pass);
    void ForgetMaterial(fMaterial* material);

private:
    struct Record
    {
        uint32_t values[8];
    };
    const frFragmentMaterial* Resolve(const ResourceReference& reference);
    fRenderPass* PassWithId(uint32_t id) const;
    fRenderPassBucket* BucketAt(fRenderPass* pass, int32_t layer) const;

    fLockFreePool* m_passNodes;
    std::map<fMaterialPassKey, fMaterialPassMapNode*> m_passes;
    fLockFreePool* m_materialNodes;
    std::map<fMaterialKey, fMaterialMapNode*> m_materials;
    ResourceReference* m_fallbacks[kFallbackCount] = {};
    fStringA m_fallbackNames[kFallbackCount];
    fRenderPipeline* m_pipeline;
    uint16_t m_renderLayerSymbol = 0;
    fArray<Record> m_records;
    fArray<uint32_t> m_freeRecordIndices;
    f3dBuffer* m_recordBuffer = nullptr;
};

// A cached 1 x 1 B8G8R8A8 texture of the colour; the cache keeps the reference (null when the
// system is stopped or the texture cannot be made).
f3dTexture* GetSolidColourTexture(uint32_t colour);

class fMaterialSystem
{
public:
    // Stores the pool, library and scene pass count, enables the fallback programs, makes the
    // program block pool and registers the "FragmentMaterial" type.
    static bool Startup(f3dxEffectPool* effectPool, fMaterialLibrary* library, uint32_t scenePassCount);
    static void Shutdown();

    static bool Started();
    static f3dxEffectPool* EffectPool();
    static fMaterialLibrary* Library();
    static int32_t ScenePassCount();
    static bool FallbackProgramsEnabled();
    static void SetFallbackProgramsEnabled(bool enabled);
    static uint64_t SolidColourTextureCount();
    // Program blocks of 2 x pass count pointers; null when stopped or exhausted.
    static f3dxEffect** AllocatePrograms();
    static void FreePrograms(f3dxEffect** programs);

    // The editor's "MaterialEditorParamDesc" XML type (nothing in the program reads it), made
    // when the engine's systems start and destroyed at their shutdown.
    static void RegisterMaterialEditorParamDesc();
    static void UnregisterMaterialEditorParamDesc();
    static bool MaterialEditorParamDescRegistered();
};

// Releases a fragment material's names and programs (the loader's release).
void frFragmentMaterialUnload(frFragmentMaterial& fm);
// Interns the names of a record whose name fields hold offsets into a string block of n bytes:
// a name is interned only when it lies in the block with its terminator, else its handle is 0.
// The effect name sits at offset 0 and the tag right behind it.
void frFragmentMaterialResolveNames(frFragmentMaterial& fm, const char* block, uint64_t n);
