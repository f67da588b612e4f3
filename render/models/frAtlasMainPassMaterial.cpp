// The atlas main-pass material of a global-effect program.
#include "render/models/frAtlasMainPassMaterial.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/models/frModelResources.h"

namespace
{
// Keeps one record per texture for a single global-effect program and turns each record into an
// atlas material with a program slot per pass. Lookups by scene material, image or model go
// through RecordOf, which finds or makes the record, and Refresh, which rewrites its slots from
// the pipeline's current pass table. Records sit behind unique pointers, so the material addresses
// handed out stay valid while the vector grows. The constructor makes the default record first,
// and RecordOf relies on finding it at the front once the table is full.
constexpr uint8_t kAtlasMainPassTextureFormat = 74;  // B8G8R8A8un_In32

// A zero symbol is taken as a name that was never interned, so the table is not asked for it. The
// effect comes back without an added reference, which is why the destructor leaves m_effect and
// m_maskEffect alone.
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

// Prefers the pass's own default bucket. If that index is negative, out of range or names an empty
// slot, the first bucket that is not depth sorted serves instead. On null, Refresh clears the
// record's slot for the pass.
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

frAtlasMainPassMaterial::frAtlasMainPassMaterial(fRenderPipeline* pipeline, const char* effectName, uint32_t programId,
                                                 uint32_t defaultColour, const char* maskEffectName)
    : m_pipeline(pipeline), m_effect(AtlasMainPassEffect(pipeline, effectName)),
      m_maskEffect(maskEffectName ? AtlasMainPassEffect(pipeline, maskEffectName) : nullptr), m_programId(programId),
      m_effectName(effectName ? effectName : "")
{
    // A null pipeline has already given a null effect, so the first test also guards the
    // dereference in the second. Returning here leaves m_defaultImage null, and the material
    // lookups then answer null.
    if (!m_effect || !pipeline->Device())
        return;
    // One texel, B8G8R8A8 as the global state's own textures are.
    const f3dTextureInitData init{&defaultColour, 4, 4};
    m_defaultImage = pipeline->Device()->CreateTexture2D(kAtlasMainPassTextureFormat, 1, 1, 1, 0, 0, 1, &init);
    // The default record comes first: it is the one past the last record.
    if (m_defaultImage)
        RecordOf(m_defaultImage, nullptr);
}

frAtlasMainPassMaterial::~frAtlasMainPassMaterial()
{
    for (const std::unique_ptr<Record>& r : m_records)
    {
        if (r->effect)
            r->effect->Release();
        if (r->surfaceDepth)
            r->surfaceDepth->Release();
    }
    if (m_defaultImage)
        m_defaultImage->Release();
}

// The signature is the one a frAtlasProgram stores, so the draw code can apply an effect it knows
// only as a void pointer. The technique is set on the definition's pool, not on the instance, so
// it is selected on each apply and not once at creation.
bool frAtlasMainPassMaterial::ApplyProgram(void* effect)
{
    auto* e = static_cast<f3dxEffect*>(effect);
    e->Definition()->Pool()->SetTechnique(0);
    return e->Apply();
}

// The whole list is searched before anything is made: a match wins even if a free slot was passed
// on the way, so one texture does not get two records. The instance counts only when a record is
// made; a match keeps the effect it already has.
frAtlasMainPassMaterial::Record* frAtlasMainPassMaterial::RecordOf(void* image, f3dxEffect* instance)
{
    Record* spare = nullptr;
    for (const std::unique_ptr<Record>& r : m_records)
    {
        if (r->image == image)
            return r.get();
        if (!r->image && !spare)
            spare = r.get();
    }
    if (!spare && m_records.size() >= kMaxRecords)
        return m_records.front().get();
    // A scene instance is shared by adding a reference. Otherwise the image is set on a fresh
    // clone, because setting it on m_effect itself would make every record of that effect show the
    // same texture.
    f3dxEffect* effect = instance;
    if (effect)
        effect->AddRef();
    else if ((effect = CloneEffectInstance(m_effect)))
        if (const f3dxEffectParam* p = effect->FindParameter("t_image", false))
            effect->SetResources(p, &image, 1);
    if (!effect)
        return nullptr;
    if (spare)
    {
        // A released record keeps its digit of the draw key.
        spare->image = image;
        // The slot's surfaceDepth is already null here, since ReleaseImage blanked the whole
        // record.
        spare->effect = effect;
        return spare;
    }
    auto record = std::make_unique<Record>();
    // The size is read before the push, so it is the new record's index. With program id 3 and the
    // stride of 8 the first records get 3, 11 and 19: the remainder stays 3, so materials with
    // different program ids below 8 do not share a digit.
    record->id = m_programId + uint32_t(m_records.size()) * kProgramStride;
    record->image = image;
    record->effect = effect;
    m_records.push_back(std::move(record));
    return m_records.back().get();
}

// The material's slots point into record.programs, so a record must keep its address. A slot that
// does not apply to the pass is set to null, and BuildDrawList skips the record there.
const frAtlasMaterial* frAtlasMainPassMaterial::Refresh(Record& record)
{
    fRenderPassTable* passes = m_pipeline->GetPassTable();
    for (uint32_t id = 0; id < frAtlasMaterial::kMaxPasses; ++id)
    {
        fRenderPass* pass = id < passes->Capacity() ? passes->Slot(id) : nullptr;
        // A highlight pass draws the record's shape with the one mask-write program.
        const bool mask = pass && (pass->Kind() & fRenderPass::kHighlight) && m_maskEffect;
        // A depth pre-pass or a shadow cascade draws every record's depth with the pass's one
        // depth-only program.
        f3dxEffect* depth = pass && (pass->Kind() & (fRenderPass::kDepth | fRenderPass::kShadow)) ? DepthEffect(*pass) : nullptr;
        fRenderPassBucket* bucket =
            pass && ((pass->Kind() & fRenderPass::kMain) || mask || depth) ? AtlasMainPassBucket(*pass) : nullptr;
        if (!bucket)
        {
            record.material.programs[id] = nullptr;
            continue;
        }
        // A pass can have several kind bits: the mask program goes before the depth form, and the
        // depth form before the record's own effect.
        f3dxEffect* program = mask    ? m_maskEffect
                              : depth ? RecordDepthEffect(record, depth, m_depthImages[pass->Id()])
                                      : record.effect;
        if (!program)
        {
            record.material.programs[id] = nullptr;
            continue;
        }
        // The bucket's index becomes the sort class by which DrawBucket finds its records, and the
        // bucket's bit becomes part of the flags that BuildDrawList returns.
        record.programs[id] = {record.id, bucket->Index(), bucket->Bit(), program, &ApplyProgram};
        record.material.programs[id] = &record.programs[id];
    }
    return &record.material;
}

f3dxEffect* frAtlasMainPassMaterial::DepthEffect(const fRenderPass& pass)
{
    // The pass's variant list with the program's name in front, as a scene material of this
    // effect would find it; a built-in pass's list never changes, so one look-up per pass serves.
    const uint32_t id = pass.Id();
    if (id >= frAtlasMaterial::kMaxPasses)
        return nullptr;
    if (!m_depthResolved[id])
    {
        // Set before the search, so a failed one is remembered too: a pass without a depth form
        // costs one look-up, not one per record and refresh.
        m_depthResolved[id] = true;
        fRenderGlobalState* global = m_pipeline->GlobalState();
        SymbolTable* symbols = SymbolTable::Global();
        const uint16_t name = symbols && !m_effectName.empty() ? symbols->Find(m_effectName.c_str(), symbols->Hash(m_effectName.c_str())) : 0;
        bool notDrawn = false;
        m_depthEffects[id] = global && name ? pass.FindEffect(global->EffectTable(), &notDrawn, name) : nullptr;
        m_depthImages[id] = m_depthEffects[id] ? m_depthEffects[id]->FindParameter("t_image", false) : nullptr;
    }
    return m_depthEffects[id];
}

f3dxEffect* frAtlasMainPassMaterial::RecordDepthEffect(Record& record, f3dxEffect* depth, const f3dxEffectParam* image)
{
    // The parameter comes with the pass's form, found once: every refresh of every record looked
    // it up by name (interned under the symbol table's lock).
    if (!image)
        return depth;
    // Definitions are compared and not instances, because the copy is a different object from the
    // form it was cloned from.
    if (record.surfaceDepth && record.surfaceDepth->Definition() == depth->Definition())
        return record.surfaceDepth;
    if (record.surfaceDepth)
    {
        record.surfaceDepth->Release();
        record.surfaceDepth = nullptr;
    }
    if ((record.surfaceDepth = CloneEffectInstance(depth)))
        if (const f3dxEffectParam* q = record.surfaceDepth->FindParameter("t_image", false))
            record.surfaceDepth->SetResources(q, &record.image, 1);
    return record.surfaceDepth;
}

const frAtlasMaterial* frAtlasMainPassMaterial::MaterialWithImage(f3dTexture* image)
{
    if (!m_effect || !m_pipeline || !m_defaultImage)
        return nullptr;
    // A null image finds the record the constructor made. Refreshing on each call means the caller
    // gets slots that fit the passes of this moment.
    Record* r = RecordOf(image ? image : m_defaultImage, nullptr);
    return r ? Refresh(*r) : nullptr;
}

const frAtlasMaterial* frAtlasMainPassMaterial::Material() { return MaterialWithImage(nullptr); }

void frAtlasMainPassMaterial::ReleaseImage(f3dTexture* image)
{
    if (!image || image == m_defaultImage)
        return;
    for (const std::unique_ptr<Record>& r : m_records)
    {
        if (r->image != image)
            continue;
        // The lists hold plain pointers to record materials and hand them to models, so a record
        // named in one must keep its image and effect. The call then changes nothing.
        for (const std::unique_ptr<MaterialList>& l : m_lists)
            for (const frAtlasMaterial* m : l->records)
                if (m == &r->material)
                    return;
        // The record's instance of the program holds the texture's one reference here.
        if (r->effect)
            r->effect->Release();
        if (r->surfaceDepth)
            r->surfaceDepth->Release();
        // Blanking the record empties its program slots, and the null image marks it as free for
        // RecordOf and FreeRecordCount. The id has to survive: it was derived from the record's
        // index, and a zero id would no longer fit that place.
        const uint32_t id = r->id;
        *r = Record();
        r->id = id;
        return;
    }
}

uint32_t frAtlasMainPassMaterial::FreeRecordCount() const
{
    uint32_t n = 0;
    for (const std::unique_ptr<Record>& r : m_records)
        n += r->image == nullptr;
    return n;
}

const frAtlasMaterial* frAtlasMainPassMaterial::MaterialFor(const fMaterial* material)
{
    if (!m_effect || !m_pipeline || !m_defaultImage)
        return nullptr;
    fRenderPassTable* passes = m_pipeline->GetPassTable();
    for (uint32_t id = 0; material && id < fMaterial::kMaxPasses; ++id)
    {
        fRenderPass* pass = id < passes->Capacity() ? passes->Slot(id) : nullptr;
        f3dxEffect* effect = material->passes[id] ? material->passes[id]->effect : nullptr;
        if (!pass || !(pass->Kind() & fRenderPass::kMain) || !effect)
            continue;
        const f3dxEffectParam* p = effect->FindParameter("t_image", false);
        void* image = p ? effect->GetParameterElement(p, 0) : nullptr;
        // The first main pass that has an effect decides. If it shows no image, the default record
        // is used and later main passes are not tried.
        if (!image)
            break;
        // Only an instance of this program's definition can be drawn with directly. For another
        // program null is passed, so RecordOf clones this one and takes over just the texture.
        Record* r = RecordOf(image, effect->Definition() == m_effect->Definition() ? effect : nullptr);
        return r ? Refresh(*r) : nullptr;
    }
    return Material();
}

void frAtlasMainPassMaterial::RefreshAll()
{
    if (!m_pipeline)
        return;
    for (const std::unique_ptr<Record>& r : m_records)
        if (r->image)
            Refresh(*r);
}

const frAtlasMaterial* const* frAtlasMainPassMaterial::ModelMaterials(const void* model, ResourceProvider* context)
{
    fMaterialLibrary* library = m_pipeline ? m_pipeline->materialLibrary : nullptr;
    // Material() is called for its result as a test: without a default record there is nothing to
    // put in the place of an unresolved name.
    if (!model || !library || !Material())
        return nullptr;
    const uint32_t n = frModelLayout::Read<uint16_t>(model, frModelLayout::kModelMaterialCount);
    const uint8_t* entries = frModelLayout::Pointer<const uint8_t>(model, frModelLayout::kModelMaterials);
    std::vector<uint16_t> names(n, 0);
    for (uint32_t i = 0; entries && i < n; ++i)
        names[i] = frModelLayout::Read<uint16_t>(entries, i * frModelLayout::kMaterialBytes);
    // A list found here is returned without a refresh, so its records have the slots that
    // RefreshAll or a later look-up last gave them.
    for (const std::unique_ptr<MaterialList>& l : m_lists)
        if (l->context == context && l->names == names)
            return l->records.data();
    auto list = std::make_unique<MaterialList>();
    list->context = context;
    list->names = names;
    const SymbolTable* symbols = SymbolTable::Global();
    for (const uint16_t name : names)
    {
        const char* text = name && symbols ? symbols->Text(name) : nullptr;
        fMaterial* material = text ? library->GetMaterialByName(text, context, nullptr) : nullptr;
        // A name the library does not resolve gets its fallback material: the default record.
        const bool resolved = material && material->fragmentMaterial && material->fragmentMaterial->Data();
        const frAtlasMaterial* record = resolved ? MaterialFor(material) : Material();
        list->records.push_back(record ? record : Material());
        // The look-up's reference can go now, because the record holds its own reference on the
        // effect it draws with.
        if (material)
            material->Release();
    }
    m_lists.push_back(std::move(list));
    // The list is on the heap and is not changed after this, so the array's address holds while
    // m_lists grows.
    return m_lists.back()->records.data();
}
