/*
 * Hands out shared materials and passes by looking requests up in two ordered maps whose nodes
 * come from pools. A request first resolves its fragment material, or fallback 0 if that is not
 * loaded, then has its per-pass programs assembled, and then drops binders that no program
 * supports before the key is built. A material is filed before its passes are fetched, one for
 * each render pass, and an object leaves its map through the matching Forget call. Names are
 * compared as interned symbol handles throughout, with 0 meaning no name.
 */
#include "render/core/material/fMaterialLibrary.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialBinders.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectFormat.h"
#include "render/device/f3dxEffectPool.h"

#include <cstring>
#include <new>
#include <tuple>

namespace
{
constexpr size_t kLibraryNodeGrowth = 64;

template <typename T>
fLockFreePool* MakeNodePool()
{
    // The pool gets the node size and the bytes to grow by. With 8-byte pointers both node types
    // take 40 bytes, so one growth step is 64 * 40 + 16 = 2576 bytes.
    return new fLockFreePool(&fDefaultParentAllocator(), sizeof(T), kLibraryNodeGrowth * sizeof(T) + 16);
}

uint16_t InternLibraryName(const char* text)
{
    SymbolTable* symbols = SymbolTable::Global();
    return symbols ? symbols->Intern(text, symbols->Hash(text), false) : 0;
}

// Turns a name into its resource key: "stone" becomes "stone:fgm", and a null name becomes ":fgm".
fStringA FragmentMaterialKey(const char* name)
{
    fStringA key(name ? name : "");
    key.Append(":fgm");
    return key;
}
} // namespace

bool fMaterialKey::operator<(const fMaterialKey& o) const
{
    // Pointers are compared as integers because < on unrelated pointers has no specified result,
    // while the map needs a strict order. Later fields count only when all earlier ones are equal.
    return std::make_tuple(uintptr_t(fragmentMaterial), uintptr_t(parameterBinder), uintptr_t(drawBinder), tag, flag) <
           std::make_tuple(uintptr_t(o.fragmentMaterial), uintptr_t(o.parameterBinder), uintptr_t(o.drawBinder), o.tag,
                           o.flag);
}

bool fMaterialPassKey::operator<(const fMaterialPassKey& o) const
{
    return std::make_tuple(uintptr_t(bucket), uintptr_t(baseEffect), uintptr_t(parameterBinder), uintptr_t(drawBinder)) <
           std::make_tuple(uintptr_t(o.bucket), uintptr_t(o.baseEffect), uintptr_t(o.parameterBinder),
                           uintptr_t(o.drawBinder));
}

// ---- Fragment materials ----------------------------------------------------------------------

f3dxEffect* frFragmentMaterial::DrawProgram(uint32_t pass) const
{
    const int32_t n = fMaterialSystem::ScenePassCount();
    // Each pass owns two neighbouring slots, so pass 3 has its looked-up effect in slot 6 and the
    // one to draw with in slot 7. The result is null before assembly, for a pass out of range, and
    // for a pass that got no program.
    return programs && n > 0 && pass < uint32_t(n) ? programs[2 * pass + 1] : nullptr;
}

const frFragmentMaterialConstant* frFragmentMaterial::FindConstant(uint16_t symbol, uint32_t kind) const
{
    for (uint64_t i = 0; i < constantParameterCount; ++i)
    {
        // The first entry with this name and kind decides: if its offset is out of range the
        // search ends with null. Just four bytes are checked, enough for an integer or a single
        // float, so a reader of a wider kind has to check its own size. Subtracting the offset
        // from the size avoids a sum that could wrap.
        const frFragmentMaterialConstant& c = constantParameters[i];
        if (c.kind == kind && uint16_t(c.name) == symbol && symbol)
            return c.offset <= constantBytes && constantBytes - c.offset >= 4 ? &c : nullptr;
    }
    return nullptr;
}

namespace
{
uint32_t ConstantBytesOfKind(uint32_t kind)
{
    static const uint32_t sizes[7] = {4, 8, 12, 16, 64, 4, 4};
    return kind < 7 ? sizes[kind] : 0;
}

// The copy of b that assembly writes into, made on the first parameter that needs writing.
f3dxEffectParam* WritableParameter(f3dxEffect* base, f3dxEffect*& copy, uint16_t symbol)
{
    // Copy on write: while copy still equals base, the first parameter the effect really uses
    // triggers the clone, and later ones write into that same clone. Unknown or unused parameters
    // return null without cloning. If cloning fails, copy stays equal to base and the next
    // parameter tries again.
    f3dxEffectParam* p = symbol ? base->Definition()->FindParameter(symbol) : nullptr;
    if (!p || !(p->flags & f3dxFormat::kFlagUsed))
        return nullptr;
    if (copy == base)
    {
        f3dxEffect* made = CloneEffectInstance(base);
        if (!made)
            return nullptr;
        copy = made;
    }
    return p;
}
} // namespace

// Fills the two program slots of each scene pass, once per fragment material. True means the block
// exists, not that every pass has a program, so callers still test what DrawProgram returns.
bool frFragmentMaterial::AssemblePrograms()
{
    if (programs)
        return true;
    const int32_t passCount = fMaterialSystem::ScenePassCount();
    fMaterialLibrary* library = fMaterialSystem::Library();
    if (passCount <= 0 || !library)
        return false;
    // The block is stored before the loop, so a nested call on this object returns at once.
    // Skipped passes never write their slots, and DrawProgram and the unload both test for null,
    // so the block has to arrive zeroed.
    programs = fMaterialSystem::AllocatePrograms();
    if (!programs)
        return false;
    fRenderPassTable* table = library->Pipeline() ? library->Pipeline()->GetPassTable() : nullptr;
    for (int32_t i = 0; i < passCount; ++i)
    {
        if (!table || uint32_t(i) >= table->Capacity() || !table->Slot(uint32_t(i)))
            continue;
        bool notDrawn = false;
        f3dxEffect* b = library->GetPassEffect(&notDrawn, uint32_t(i), nameSymbol);
        // When the effect is known but not drawn in this pass, fallback 1 lends its program for
        // the same pass. Without one, both slots stay null.
        if (fMaterialSystem::FallbackProgramsEnabled() && notDrawn)
        {
            ResourceReference* ref = library->GetFallbackReference(1);
            auto* f = ref ? static_cast<frFragmentMaterial*>(ref->Data()) : nullptr;
            // The name comparison stops the fallback from asking itself for a program, which would
            // otherwise happen when its own effect is not drawn in this pass.
            if (f && f->nameSymbol != nameSymbol && f->AssemblePrograms())
                if (f3dxEffect* e = f->programs[2 * i + 1])
                {
                    // Both slots hold the same effect and the unload releases each slot
                    // separately, hence two references.
                    programs[2 * i] = e, programs[2 * i + 1] = e;
                    e->AddRef(), e->AddRef();
                }
            continue;
        }
        if (!b)
            continue;
        programs[2 * i] = b;
        b->AddRef();
        // c is the effect that values are written to. It starts as b and moves to a private copy
        // once WritableParameter makes one, so the shared effect b is never modified.
        f3dxEffect* c = b;
        for (uint64_t t = 0; t < textureParameterCount; ++t)
        {
            const frFragmentMaterialTexture& tp = textureParameters[t];
            f3dxEffectParam* p = WritableParameter(b, c, uint16_t(tp.name));
            if (!p)
                continue;
            f3dTexture* texture = nullptr;
            if (tp.kind == kTextureReference)
            {
                // An index outside the material's texture slots is a missing texture.
                TextureResource* r = tp.value < textureCount && textures ? textures[tp.value] : nullptr;
                texture = r ? r->texture : nullptr;
                if (!texture)
                    texture = GetSolidColourTexture(kMissingTextureColour);
            }
            else
                texture = GetSolidColourTexture(tp.value);
            fMaterialSetTexture(c, p, texture);
        }
        for (uint64_t k = 0; k < constantParameterCount; ++k)
        {
            const frFragmentMaterialConstant& cp = constantParameters[k];
            const uint32_t bytes = ConstantBytesOfKind(cp.kind);
            // Kinds above 6, and values outside the constant data, are skipped.
            if (!bytes || !constantData || cp.offset > constantBytes || constantBytes - cp.offset < bytes)
                continue;
            f3dxEffectParam* p = WritableParameter(b, c, uint16_t(cp.name));
            if (!p)
                continue;
            // SetRawValue receives a pointer without a size, so the buffer has room for the
            // largest kind and is zeroed beyond the bytes copied. Copying also frees the offset
            // from any alignment rule.
            uint8_t value[64] = {};
            std::memcpy(value, constantData + cp.offset, bytes);
            c->SetRawValue(p, value);
        }
        // Nothing was written, so both slots share b and the second slot takes its own reference.
        if (c == b)
        {
            programs[2 * i + 1] = b;
            b->AddRef();
        }
        else
            programs[2 * i + 1] = fMaterialSystem::EffectPool() ? fMaterialSystem::EffectPool()->InternEffect(c) : c;
    }
    return true;
}

// Replaces offsets by symbol handles in place, so it must run once per record: a second run would
// read handles as offsets. For the 11-byte block "lit\0opaque\0" the effect name is at 0, its
// terminator at 3 and the tag at 4. A block that ends after the first terminator gives tag 0.
void frFragmentMaterialResolveNames(frFragmentMaterial& fm, const char* block, uint64_t n)
{
    // A name counts only when it starts inside the block and its terminator lies there too.
    auto nameAt = [&](uint64_t offset) -> uint16_t {
        if (!block || offset >= n)
            return 0;
        const void* end = std::memchr(block + offset, 0, n - offset);
        return end ? InternLibraryName(block + offset) : 0;
    };
    fm.nameSymbol = nameAt(0);
    const void* firstEnd = block && n ? std::memchr(block, 0, n) : nullptr;
    fm.tagSymbol = firstEnd ? nameAt(uint64_t(static_cast<const char*>(firstEnd) - block) + 1) : 0;
    for (uint64_t i = 0; i < fm.textureParameterCount; ++i)
        fm.textureParameters[i].name = nameAt(fm.textureParameters[i].name);
    for (uint64_t i = 0; i < fm.constantParameterCount; ++i)
        fm.constantParameters[i].name = nameAt(fm.constantParameters[i].name);
}

void frFragmentMaterialUnload(frFragmentMaterial& fm)
{
    SymbolTable* symbols = SymbolTable::Global();
    // The handle is taken by value because Release wants the address of a 16-bit handle, while the
    // parameter name fields are 32 bits wide. Each field is zeroed after its release, so a
    // repeated unload does not release a name twice.
    auto release = [symbols](uint16_t h) {
        if (symbols && h)
            symbols->Release(&h);
    };
    release(fm.nameSymbol), fm.nameSymbol = 0;
    release(fm.tagSymbol), fm.tagSymbol = 0;
    for (uint64_t i = 0; i < fm.textureParameterCount; ++i)
        release(uint16_t(fm.textureParameters[i].name)), fm.textureParameters[i].name = 0;
    for (uint64_t i = 0; i < fm.constantParameterCount; ++i)
        release(uint16_t(fm.constantParameters[i].name)), fm.constantParameters[i].name = 0;
    if (fm.programs)
    {
        const int32_t n = fMaterialSystem::ScenePassCount();
        // The block's length is not stored in the record. It follows from the scene pass count,
        // which must therefore be the same here as it was at assembly.
        for (int32_t i = 0; i < 2 * n; ++i)
            if (fm.programs[i])
                fm.programs[i]->Release();
        fMaterialSystem::FreePrograms(fm.programs);
        fm.programs = nullptr;
    }
}

// ---- The library -----------------------------------------------------------------------------

fMaterialLibrary::fMaterialLibrary(fRenderPipeline* pipeline)
    : m_passNodes(MakeNodePool<fMaterialPassMapNode>()), m_materialNodes(MakeNodePool<fMaterialMapNode>()),
      m_pipeline(pipeline)
{
    m_renderLayerSymbol = InternLibraryName("pRenderLayer");
    // Record 0 is a zeroed placeholder, because AddParameterRecord returns 0 when it finds no
    // fragment material. Real records start at index 1.
    m_records.PushBack(Record{});
}

fMaterialLibrary::~fMaterialLibrary()
{
    // Passes may still be held by each other's owners; drop references until each goes.
    while (!m_passes.empty())
    {
        // The loop ends when the map shrinks, which happens when the pass's last reference goes
        // and ForgetPass erases its entry. p must not be used after that. Everything a dying pass
        // still needs, such as the node pool, has to outlive this loop.
        fMaterialPass* p = m_passes.begin()->second->pass;
        const uint64_t before = m_passes.size();
        while (m_passes.size() == before)
            p->Release();
    }
    for (ResourceReference*& r : m_fallbacks)
    {
        delete r;
        r = nullptr;
    }
    if (SymbolTable* symbols = SymbolTable::Global(); symbols && m_renderLayerSymbol)
        symbols->Release(&m_renderLayerSymbol);
    if (m_recordBuffer)
        m_recordBuffer->Release();
    // ForgetMaterial returns early on a null node, so a material released later does not reach for
    // the map or the pool deleted below.
    for (auto& [key, node] : m_materials)
        node->material->mapNode = nullptr;
    m_materials.clear();
    delete m_passNodes;
    delete m_materialNodes;
}

ResourceReference* fMaterialLibrary::GetFallbackReference(uint32_t i) { return i < kFallbackCount ? m_fallbacks[i] : nullptr; }

void fMaterialLibrary::SetFallback(uint32_t i, const char* name, ResourceProvider* provider)
{
    if (i >= kFallbackCount)
        return;
    // The old reference goes first. If the new allocation fails the entry is null, which the users
    // of the fallbacks check for. The name is kept so that AssignFallbacks can report it.
    delete m_fallbacks[i];
    m_fallbacks[i] = new (std::nothrow) ResourceReference(FragmentMaterialKey(name), provider);
    m_fallbackNames[i] = fStringA(name ? name : "");
}

const char* fMaterialLibrary::AssignFallbacks(const char* missingMaterial, const char* notDrawnMaterial,
                                              ResourceProvider* provider)
{
    SetFallback(0, missingMaterial, provider);
    SetFallback(1, notDrawnMaterial, provider);
    for (uint32_t i = 0; i < 2; ++i)
        if (!m_fallbacks[i] || !m_fallbacks[i]->Data())
            return m_fallbackNames[i].CStr();
    return nullptr;
}

f3dxEffect* fMaterialLibrary::GetPassEffect(bool* notDrawn, uint32_t passId, uint16_t effectName)
{
    *notDrawn = false;
    fRenderPass* pass = PassWithId(passId);
    if (!pass || !m_pipeline || !m_pipeline->GlobalState())
        return nullptr;
    return pass->FindEffect(m_pipeline->GlobalState()->EffectTable(), notDrawn, effectName);
}

fRenderPass* fMaterialLibrary::PassWithId(uint32_t id) const
{
    if (!m_pipeline)
        return nullptr;
    fRenderPassTable* t = m_pipeline->GetPassTable();
    return id < t->Capacity() ? t->Slot(id) : nullptr;
}

fRenderPassBucket* fMaterialLibrary::BucketAt(fRenderPass* pass, int32_t layer) const
{
    // The sign is tested before the cast, since -1 would otherwise turn into a huge unsigned
    // index.
    return layer >= 0 && uint32_t(layer) < pass->BucketCapacity() ? pass->Bucket(uint32_t(layer)) : nullptr;
}

const frFragmentMaterial* fMaterialLibrary::Resolve(const ResourceReference& reference)
{
    auto* fm = static_cast<const frFragmentMaterial*>(reference.Data());
    if (!fm && m_fallbacks[0])
        fm = static_cast<const frFragmentMaterial*>(m_fallbacks[0]->Data());
    return fm;
}

fMaterial* fMaterialLibrary::GetMaterial(const ResourceReference& reference, fMaterialParameterBinder* P,
                                         fMaterialDrawBinder* D)
{
    // Programs are filled in lazily on the shared record, which is why the const is cast away.
    auto* fm = const_cast<frFragmentMaterial*>(Resolve(reference));
    const uint32_t count = m_pipeline ? m_pipeline->GetPassTable()->Count() : 0;
    bool parameterSupported = false, drawSupported = false;
    if (fm && count >= 1)
        for (uint32_t j = 0; j < count; ++j)
        {
            fm->AssemblePrograms();
            f3dxEffect* e = fm->DrawProgram(j);
            if (!e)
                continue;
            // Support in a single pass is enough to keep a binder for the material.
            // GetOrCreatePass tests it again for each pass's own effect.
            parameterSupported = parameterSupported || (P && P->Supports(e));
            drawSupported = drawSupported || (D && D->Supports(e));
        }
    // Dropping unsupported binders before the key is built lets requests that differ only in a
    // useless binder share one material.
    if (!parameterSupported)
        P = nullptr;
    if (!drawSupported)
        D = nullptr;
    const uint16_t tag = fm ? fm->tagSymbol : 0;
    const char* tagText = "";
    if (tag && SymbolTable::Global())
        if (const char* t = SymbolTable::Global()->Text(tag))
            tagText = t;
    // The key holds the resolved fragment material, so two names that are both missing share the
    // entry of fallback 0 when their binders match. Binders count by address, not by content.
    const fMaterialKey key{fm, P, D, tag, 0};
    if (auto it = m_materials.find(key); it != m_materials.end())
    {
        it->second->material->AddRef();
        return it->second->material;
    }
    fMaterial* m = fMaterial::Create(this, reference, tagText, tag);
    if (!m)
        return nullptr;
    // Our own key entry: the create path fails (and files nothing) when memory runs out.
    void* block = m_materialNodes->Pop();
    if (!block)
    {
        m->Release();
        return nullptr;
    }
    auto* node = new (block) fMaterialMapNode{key, m};
    m_materials.emplace(key, node);
    m->mapNode = node;
    // i is both the pass id and the index into the material's pass array. A pass beyond that array
    // has no owner to keep it, so its reference is given back at once.
    for (uint32_t i = 0; i < count; ++i)
        if (fMaterialPass* pass = GetPassForMaterial(i, reference, P, D))
        {
            if (i < fMaterial::kMaxPasses)
                m->passes[i] = pass;
            else
                pass->Release();
        }
    return m;
}

fMaterial* fMaterialLibrary::GetMaterialByName(const char* name, ResourceProvider* context, fMaterialDrawBinder* D)
{
    ResourceReference reference(FragmentMaterialKey(name), context);
    return GetMaterial(reference, nullptr, D);
}

fMaterial* fMaterialLibrary::GetResolvedMaterial(const char* name, ResourceProvider* context, fMaterialParameterBinder* P)
{
    if (!name || !*name)
        return nullptr;
    ResourceReference reference(FragmentMaterialKey(name), context);
    // Testing the reference here, before GetMaterial can resolve it, is what keeps fallback 0 from
    // standing in for an unknown name.
    return reference.Data() ? GetMaterial(reference, P, nullptr) : nullptr;
}

fMaterialPass* fMaterialLibrary::GetPassForMaterial(uint32_t i, const ResourceReference& reference,
                                                    fMaterialParameterBinder* P, fMaterialDrawBinder* D)
{
    auto* fm = const_cast<frFragmentMaterial*>(Resolve(reference));
    fRenderPass* d = fm ? PassWithId(i) : nullptr;
    if (!d)
        return nullptr;
    fRenderPassBucket* v = nullptr;
    int32_t layer = -1;
    // The bucket comes from the first source that gives a valid layer: the draw binder, then the
    // parameter binder, then the fragment material or the pass default. A layer outside the pass
    // counts as no answer, so layer 7 in a pass with 4 buckets moves on to the next source.
    if (D && D->GetRenderLayer(&layer, m_renderLayerSymbol, P))
        v = BucketAt(d, layer);
    if (!v && P)
    {
        layer = -1;
        if (P->FindInt(&layer, m_renderLayerSymbol))
            v = BucketAt(d, layer);
    }
    if (!v)
        v = FindPassBucket(i, fm);
    if (!v)
        return nullptr;
    fm->AssemblePrograms();
    f3dxEffect* e = fm->DrawProgram(d->Id());
    return e ? GetOrCreatePass(v, e, P, D) : nullptr;
}

fMaterialPass* fMaterialLibrary::GetOrCreatePass(fRenderPassBucket* v, f3dxEffect* e, fMaterialParameterBinder* P,
                                                 fMaterialDrawBinder* D)
{
    // Binders are narrowed before the lookup, so the key matches what FilePass builds from the
    // finished pass. A hit adds a reference for the caller.
    if (P && !P->Supports(e))
        P = nullptr;
    if (D && !D->Supports(e))
        D = nullptr;
    const fMaterialPassKey key{v, e, P, D};
    if (auto it = m_passes.find(key); it != m_passes.end())
    {
        it->second->pass->AddRef();
        return it->second->pass;
    }
    return fMaterialPass::Create(this, v, e, P, D);
}

fRenderPassBucket* fMaterialLibrary::FindPassBucket(uint32_t i, const frFragmentMaterial* fm)
{
    fRenderPass* d = PassWithId(i);
    if (!d)
        return nullptr;
    // With at most one bucket there is nothing to choose, so a layer constant is ignored.
    if (d->BucketCount() <= 1)
        return d->Bucket(0);
    // A negative default means bucket 0. An integer constant (kind 5) named pRenderLayer overrides
    // the default, and FindConstant has already checked the four bytes copied here. An override
    // outside the pass yields null rather than going back to the default.
    int32_t idx = d->defaultBucket < 0 ? 0 : d->defaultBucket;
    // A layer value outside the constant data is no layer.
    if (const frFragmentMaterialConstant* c = fm ? fm->FindConstant(m_renderLayerSymbol, 5) : nullptr)
        std::memcpy(&idx, fm->constantData + c->offset, 4);
    return BucketAt(d, idx);
}

void fMaterialLibrary::FilePass(fMaterialPass* pass)
{
    const fMaterialPassKey key{pass->bucket, pass->baseEffect, pass->parameterBinder, pass->drawBinder};
    if (auto it = m_passes.find(key); it != m_passes.end())
    {
        // The node belongs to another pass with the same key. ForgetPass compares node->pass with
        // its argument, so destroying this pass leaves the other one filed.
        pass->passNode = it->second;
        return;
    }
    void* block = m_passNodes->Pop();
    // Without a node the pass still works but cannot be found, so an equal request makes another
    // one.
    if (!block)
        return;
    auto* node = new (block) fMaterialPassMapNode{key, pass};
    m_passes.emplace(key, node);
    pass->passNode = node;
}

void fMaterialLibrary::ForgetPass(fMaterialPass* pass)
{
    fMaterialPassMapNode* node = pass->passNode;
    pass->passNode = nullptr;
    if (!node || node->pass != pass)
        return;
    // The erase reads the key from the node, so it has to come before the node returns to the
    // pool.
    m_passes.erase(node->key);
    m_passNodes->Push(node);
}

void fMaterialLibrary::ForgetMaterial(fMaterial* material)
{
    fMaterialMapNode* node = material->mapNode;
    material->mapNode = nullptr;
    if (!node)
        return;
    m_materials.erase(node->key);
    m_materialNodes->Push(node);
}

uint32_t fMaterialLibrary::AddParameterRecord(const char* name, ResourceProvider* context)
{
    ResourceReference reference(FragmentMaterialKey(name), context);
    const frFragmentMaterial* fm = Resolve(reference);
    if (!fm)
        return 0;
    uint32_t index;
    if (!m_freeRecordIndices.IsEmpty())
    {
        // Takes the most recently freed index first. Freed indices arrive through
        // FreeRecordIndices.
        index = m_freeRecordIndices.Back();
        m_freeRecordIndices.Erase(m_freeRecordIndices.Count() - 1);
    }
    else
    {
        index = uint32_t(m_records.Count());
        m_records.PushBack(Record{});
    }
    Record& r = m_records[index];
    // All eight values are written, so nothing remains from the previous user of a recycled index.
    // Three texture parameters fill values 0 to 2 and zero the rest, and parameters past the
    // eighth are left out.
    for (uint32_t i = 0; i < 8; ++i)
        r.values[i] = i < fm->textureParameterCount ? fm->textureParameters[i].recordValue : 0;
    return index;
}

f3dBuffer* fMaterialLibrary::GetParameterRecordBuffer()
{
    const uint32_t count = uint32_t(m_records.Count());
    // The buffer is replaced only when it is too small. Its 1024 spare elements delay the next
    // replacement: made for 10 records, it lasts until there are more than 1034.
    if (!m_recordBuffer || m_recordBuffer->ElementCount() < count)
    {
        if (m_recordBuffer)
            m_recordBuffer->Release();
        m_recordBuffer = nullptr;
        f3dDevice* device = m_pipeline ? m_pipeline->Device() : nullptr;
        // Structured 32-byte records the shaders read, written from the CPU.
        if (device)
            m_recordBuffer = device->CreateBuffer(0, count + 1024, kf3dBuffer_Structured | kf3dBuffer_CpuWrite, 32, nullptr);
    }
    // Uploads the whole array on each call, so changed and recycled records need no tracking. The
    // library keeps the reference, and a later call may release this buffer and return another.
    // The stride of 32 must match the eight 4-byte values of Record.
    if (m_recordBuffer && count)
        m_recordBuffer->Update(m_records.Data(), count, 32);
    return m_recordBuffer;
}
