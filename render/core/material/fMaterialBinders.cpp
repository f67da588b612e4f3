/*
 * Implements the binders that put values into a material's effect. A builder collects named
 * values, taking a reference on each name and texture, and packs them into one block; the block
 * later looks up each name in an effect and writes its value there. Draw binders work in two
 * steps: Resolve fills an array of parameter pointers for an effect, and Apply uses that array in
 * the same order, so both must see the same entries. A list joins two draw binders by giving each
 * its own stretch of the array. The texture-array binder gathers same-named textures of several
 * fragment materials into array textures by copying matching mips on the GPU.
 */
#include "render/core/material/fMaterialBinders.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectFormat.h"

#include <cstring>

void fMaterialSetTexture(f3dxEffect* effect, const f3dxEffectParam* param, f3dTexture* texture)
{
    // Element 0 already holding this texture means there is nothing to write, which spares the
    // effect a needless update.
    if (!effect || !param || effect->GetParameterElement(param, 0) == texture)
        return;
    void* objects[1] = {texture};
    // The other elements keep theirs: write the whole list back with element 0 replaced.
    const uint32_t n = param->count;
    if (n <= 1)
    {
        effect->SetResources(param, objects, 1);
        return;
    }
    void* list[256];
    // At most 256 elements are carried over. For a parameter of 8 elements, all 8 are read, the
    // first is replaced and 8 are written back.
    for (uint32_t i = 0; i < n && i < 256; ++i)
        list[i] = effect->GetParameterElement(param, i);
    list[0] = texture;
    effect->SetResources(param, list, n < 256 ? n : 256);
}

namespace
{
uint16_t InternBinderName(const char* text)
{
    SymbolTable* symbols = SymbolTable::Global();
    // Symbol 0 stands for no name: it results from a null text or a missing symbol table, and the
    // lookups and ReleaseBinderName skip it.
    return symbols && text ? symbols->Intern(text, symbols->Hash(text), false) : 0;
}

void ReleaseBinderName(uint16_t h)
{
    if (SymbolTable* symbols = SymbolTable::Global(); symbols && h)
        symbols->Release(&h);
}

template <typename T>
T ReadBinderValue(const uint8_t* at)
{
    T v;
    // Copying bytes avoids reading a typed object through a byte pointer, which the aliasing rules
    // would not allow.
    std::memcpy(&v, at, sizeof v);
    return v;
}
} // namespace

// ---- Parameter blocks ------------------------------------------------------------------------

fMaterialParameterBlock::~fMaterialParameterBlock()
{
    // Gives back what the builder took: the name of each entry, and the textures of the two
    // texture kinds. Other kinds hold plain bytes.
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const Entry& e = Entries()[i];
        ReleaseBinderName(e.symbol);
        const uint8_t* v = m_block + e.offset;
        if (e.kind == kTexture)
        {
            if (auto* t = ReadBinderValue<f3dTexture*>(v))
                t->Release();
        }
        else if (e.kind == kTextureList)
        {
            // A list keeps its count in byte 0 and its pointers from byte 8 on, 8 bytes apart;
            // entries may be null.
            const uint8_t n = v[0];
            for (uint32_t k = 0; k < n; ++k)
                if (auto* t = ReadBinderValue<f3dTexture*>(v + 8 + 8 * k))
                    t->Release();
        }
    }
    MemFree(m_block);
}

void fMaterialParameterBlock::Apply(f3dxEffect* effect)
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const Entry& e = Entries()[i];
        f3dxEffectParam* p = e.symbol ? effect->Definition()->FindParameter(e.symbol) : nullptr;
        // A name the effect does not know is passed over, so one block can serve effects with
        // different parameters.
        if (!p)
            continue;
        const uint8_t* v = m_block + e.offset;
        // SetRawValue is given no size, so values go through a zeroed 64-byte buffer and the bytes
        // behind a short value are defined.
        uint8_t raw[64] = {};
        switch (e.kind)
        {
        case kRaw:
            std::memcpy(raw, v, 64);
            effect->SetRawValue(p, raw);
            break;
        case kFloat4:
        case kFloat3:
        case kFloat2:
        case kFloat:
        {
            // Indexed by Kind, whose float kinds are not in size order: kFloat3 is 2 and gives 12
            // bytes, kFloat is 5 and gives 4. The zeros belong to kinds handled by other cases.
            static const uint32_t floatBytes[6] = {0, 16, 12, 8, 0, 4};
            std::memcpy(raw, v, floatBytes[e.kind]);
            effect->SetRawValue(p, raw);
            break;
        }
        case kInt:
            std::memcpy(raw, v, 4);
            effect->SetRawValue(p, raw);
            break;
        case kBool:
        {
            // The stored byte is widened to 32 bits, since the parameter is written as a whole
            // integer.
            const int32_t b = v[0] ? 1 : 0;
            std::memcpy(raw, &b, 4);
            effect->SetRawValue(p, raw);
            break;
        }
        case kTexture:
            fMaterialSetTexture(effect, p, ReadBinderValue<f3dTexture*>(v));
            break;
        case kTextureList:
        {
            // The count is one byte, so 255 slots hold whatever it says.
            void* list[255];
            const uint8_t n = v[0];
            for (uint32_t k = 0; k < n; ++k)
                list[k] = ReadBinderValue<f3dTexture*>(v + 8 + 8 * k);
            effect->SetResources(p, list, n);
            break;
        }
        default:
            break;
        }
    }
}

bool fMaterialParameterBlock::Supports(f3dxEffect* effect)
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (const f3dxEffectParam* p = Entries()[i].symbol ? effect->Definition()->FindParameter(Entries()[i].symbol) : nullptr)
            if (p->flags & f3dxFormat::kFlagUsed)
                return true;
    return false;
}

bool fMaterialParameterBlock::FindInt(int32_t* value, uint16_t symbol)
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const Entry& e = Entries()[i];
        // The first integer entry with this symbol wins. An entry of the same name but another
        // kind is ignored, and the output is left untouched when nothing matches.
        if (e.symbol == symbol && e.kind == kInt)
        {
            *value = ReadBinderValue<int32_t>(m_block + e.offset);
            return true;
        }
    }
    return false;
}

// The caller must keep n within the 72 bytes of Pending; the largest value is a texture list of 8,
// which takes 8 + 64 = 72. The name reference taken here passes to the block in Build.
void fMaterialParameterBlockBuilder::Add(const char* name, uint16_t kind, const void* bytes, uint32_t n)
{
    Pending p{};
    p.symbol = InternBinderName(name);
    p.kind = kind;
    p.size = n;
    std::memcpy(p.bytes, bytes, n);
    m_pending.PushBack(p);
}

void fMaterialParameterBlockBuilder::AddRaw(const char* name, const void* bytes, uint32_t n)
{
    uint8_t raw[64] = {};
    // Pads or cuts to 64 bytes, because Apply copies 64 bytes out of a raw entry whatever the
    // caller supplied.
    std::memcpy(raw, bytes, n < 64 ? n : 64);
    Add(name, fMaterialParameterBlock::kRaw, raw, 64);
}

void fMaterialParameterBlockBuilder::AddFloats(const char* name, const float* v, uint32_t n)
{
    static const uint16_t kinds[5] = {0, fMaterialParameterBlock::kFloat, fMaterialParameterBlock::kFloat2,
                                      fMaterialParameterBlock::kFloat3, fMaterialParameterBlock::kFloat4};
    // Counts outside 1 to 4 have no kind, and nothing is added for them.
    if (n >= 1 && n <= 4)
        Add(name, kinds[n], v, 4 * n);
}

void fMaterialParameterBlockBuilder::AddTexture(const char* name, f3dTexture* texture)
{
    // This reference travels with the stored pointer and is dropped by the block's destructor. A
    // null texture is still recorded, and Apply then writes null.
    if (texture)
        texture->AddRef();
    Add(name, fMaterialParameterBlock::kTexture, &texture, 8);
}

void fMaterialParameterBlockBuilder::AddInt(const char* name, int32_t v) { Add(name, fMaterialParameterBlock::kInt, &v, 4); }

void fMaterialParameterBlockBuilder::AddBool(const char* name, bool v)
{
    const uint8_t b = v ? 1 : 0;
    Add(name, fMaterialParameterBlock::kBool, &b, 1);
}

void fMaterialParameterBlockBuilder::AddTextureList(const char* name, f3dTexture* const* textures, uint8_t n)
{
    uint8_t bytes[72] = {};
    // Cut to 8 so that the list fits its buffer; three textures make a value of 8 + 24 = 32 bytes.
    n = n > 8 ? 8 : n;
    bytes[0] = n;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (textures[i])
            textures[i]->AddRef();
        std::memcpy(bytes + 8 + 8 * i, &textures[i], 8);
    }
    Add(name, fMaterialParameterBlock::kTextureList, bytes, 8 + 8 * n);
}

fMaterialParameterBlock* fMaterialParameterBlockBuilder::Build()
{
    const uint32_t count = uint32_t(m_pending.Count());
    // Entries are 6 bytes each, so three take 18 bytes and the values start at 32. Each value is
    // rounded up to 16 as well: a float3 of 12 bytes uses 16.
    uint64_t at = (uint64_t(count) * sizeof(fMaterialParameterBlock::Entry) + 15) & ~uint64_t(15);
    const uint64_t valuesStart = at;
    for (const Pending& p : m_pending)
        at += (p.size + 15) & ~uint32_t(15);
    auto* block = static_cast<uint8_t*>(MemAllocAligned(16, at ? at : 16));
    // Entry offsets are 16 bits wide, so a block that would end above 0xFFFF is refused instead of
    // having its offsets cut short.
    if (!block || at > 0xFFFF)
    {
        MemFree(block);
        return nullptr;
    }
    std::memset(block, 0, at ? at : 16);
    // Walks the offsets a second time with the same rounding as the sizing loop; the two must stay
    // alike, or values would run past the allocation.
    at = valuesStart;
    auto* entries = reinterpret_cast<fMaterialParameterBlock::Entry*>(block);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Pending& p = m_pending[i];
        entries[i] = {p.symbol, p.kind, uint16_t(at)};
        std::memcpy(block + at, p.bytes, p.size);
        at += (p.size + 15) & ~uint32_t(15);
    }
    // The names and textures were copied as bare bits without new references, so dropping the
    // pending entries hands their references over to the block.
    m_pending.Clear();
    return new fMaterialParameterBlock(block, count);
}

fMaterialParameterBlockBuilder::~fMaterialParameterBlockBuilder()
{
    // Entries never built: give their references back.
    if (m_pending.IsEmpty())
        return;
    // Building a block and releasing it at once lets the block's destructor do the giving back, so
    // the rules for each kind live in one place.
    if (fMaterialParameterBlock* b = Build())
        b->Release();
}

// ---- Draw binder lists -----------------------------------------------------------------------

fMaterialDrawBinderList::fMaterialDrawBinderList(fMaterialDrawBinder* first, fMaterialDrawBinder* second)
{
    for (fMaterialDrawBinder* b : {first, second})
        if (b)
        {
            b->AddRef();
            m_children[m_childCount] = b;
            // Counts are read once, here, and later fix where each child's parameters begin. A
            // texture-array child should therefore be built before it joins a list, as its count
            // follows its entries.
            m_counts[m_childCount] = b->GetCount();
            m_total += m_counts[m_childCount];
            ++m_childCount;
        }
}

fMaterialDrawBinderList::~fMaterialDrawBinderList()
{
    for (uint32_t i = 0; i < m_childCount; ++i)
        m_children[i]->Release();
}

void fMaterialDrawBinderList::Apply(f3dxEffect* effect, f3dxEffectParam* const* parameters)
{
    uint64_t at = 0;
    for (uint32_t i = 0; i < m_childCount; ++i)
    {
        // With children of 2 and 3 parameters, the first gets the array from 0 and the second from
        // 2. Resolve splits it the same way.
        m_children[i]->Apply(effect, parameters + at);
        at += m_counts[i];
    }
}

// The size argument goes unused: the caller must provide at least GetCount() slots, as
// fMaterialPass::Create does.
void fMaterialDrawBinderList::Resolve(f3dxEffect* effect, f3dxEffectParam** parameters, uint64_t)
{
    uint64_t at = 0;
    for (uint32_t i = 0; i < m_childCount; ++i)
    {
        m_children[i]->Resolve(effect, parameters + at, m_counts[i]);
        at += m_counts[i];
    }
}

bool fMaterialDrawBinderList::Supports(f3dxEffect* effect)
{
    for (uint32_t i = 0; i < m_childCount; ++i)
        if (m_children[i]->Supports(effect))
            return true;
    return false;
}

bool fMaterialDrawBinderList::GetRenderLayer(int32_t* value, uint16_t symbol, fMaterialParameterBinder*)
{
    bool any = false;
    // Each child is asked even after one has answered, so when both write a value the second
    // child's stands. Children receive null in place of the parameter binder.
    for (uint32_t i = 0; i < m_childCount; ++i)
        any = m_children[i]->GetRenderLayer(value, symbol, nullptr) || any;
    return any;
}

// ---- Texture-array binder --------------------------------------------------------------------

namespace
{
const frFragmentMaterialTexture* FindTextureParameter(const frFragmentMaterial* fm, const char* name)
{
    SymbolTable* symbols = SymbolTable::Global();
    if (!fm || !symbols || !name)
        return nullptr;
    // Compares texts rather than symbols, because callers search by string. The result points into
    // the fragment material and is valid only while that stays loaded.
    for (uint64_t i = 0; i < fm->textureParameterCount; ++i)
        if (const char* t = symbols->Text(uint16_t(fm->textureParameters[i].name)); t && std::strcmp(t, name) == 0)
            return &fm->textureParameters[i];
    return nullptr;
}

f3dTexture* TextureOf(const frFragmentMaterial* fm, const frFragmentMaterialTexture* p)
{
    // The parameter's value is an index into the material's texture table, so both its kind and
    // its range are checked before use.
    if (!p || p->kind != frFragmentMaterial::kTextureReference || p->value >= fm->textureCount || !fm->textures)
        return nullptr;
    TextureResource* r = fm->textures[p->value];
    // Borrowed: no reference is added for the caller.
    return r ? r->texture : nullptr;
}

fStringA MaterialResourceKey(const char* name)
{
    fStringA key(name ? name : "");
    // The name "rock" becomes "rock:fgm".
    key.Append(":fgm");
    return key;
}
} // namespace

fMaterialTextureArrayBinder::fMaterialTextureArrayBinder(f3dDevice* device) : m_device(device)
{
    if (m_device)
        m_device->AddRef();
}

fMaterialTextureArrayBinder::~fMaterialTextureArrayBinder()
{
    Clear();
    if (m_device)
        m_device->Release();
}

void fMaterialTextureArrayBinder::Clear()
{
    // Entries hold bare pointers, so their references must be dropped before the array is
    // destroyed.
    for (Entry& e : m_entries)
        if (e.texture)
            e.texture->Release();
    m_entries.Destroy();
}

bool fMaterialTextureArrayBinder::Build(ResourceProvider* context, const char* const* materialNames, uint32_t m,
                                        const char* const* parameterNames, uint32_t k)
{
    m_context = context;
    // Runs before the checks below, so a refused call leaves the binder empty too.
    Clear();
    // Zero materials count as success with nothing to build, provided there is a device.
    if (!m_device || m == 0 || !f3dObject::OnOwnerThread() || m_device->InFrame())
        return m_device && m == 0;
    ResourceReference first(MaterialResourceKey(materialNames[0]), context);
    auto* m0 = static_cast<const frFragmentMaterial*>(first.Data());
    SymbolTable* symbols = SymbolTable::Global();
    if (!m0 || !symbols)
        return true;
    // The first material decides which parameters exist: entries follow its order, not that of
    // parameterNames, and a requested name it lacks gets no entry.
    for (uint64_t i = 0; i < m0->textureParameterCount; ++i)
    {
        const char* name = symbols->Text(uint16_t(m0->textureParameters[i].name));
        if (!name)
            continue;
        for (uint32_t j = 0; j < k; ++j)
            if (parameterNames[j] && std::strcmp(name, parameterNames[j]) == 0)
            {
                m_entries.PushBack(Entry{nullptr, name});
                // Stops at the first match, so a name requested twice still gives one entry.
                break;
            }
    }
    // Format, size and mip count come from the first material's texture, with one slice for each
    // of the m materials. An entry without such a texture keeps null and is skipped from here on.
    for (Entry& e : m_entries)
        if (f3dTexture* s = TextureOf(m0, FindTextureParameter(m0, e.name)))
            e.texture = m_device->CreateTexture2D(s->Format(), s->Width(), s->Height(), s->MipCount(), 0, 0,
                                                  uint16_t(m), nullptr);
    if (!m_device->BeginFrame())
        return true;
    f3dContext* context3d = f3dContext::GetCurrent();
    for (uint32_t i = 0; i < m && context3d; ++i)
    {
        ResourceReference ref(MaterialResourceKey(materialNames[i]), context);
        auto* mi = static_cast<const frFragmentMaterial*>(ref.Data());
        // Leaves the loop instead of returning, so that EndFrame below still closes the frame
        // opened above.
        if (!mi)
            break;
        for (Entry& e : m_entries)
        {
            f3dTexture* a = e.texture;
            f3dTexture* s = TextureOf(mi, FindTextureParameter(mi, e.name));
            // Slices are copied without conversion, so a texture of another format is passed over.
            if (!a || !s || !s->Resource() || s->Format() != a->Format() || a->MipCount() < 1)
                continue;
            // Mips are paired by size, not by number. For a 256x256 array and a 512x512 source,
            // array mip 0 is copied from source mip 1; with a 128x128 source, array mip 0 finds no
            // partner and array mip 1 takes source mip 0.
            for (uint32_t j = 0; j < a->MipCount(); ++j)
            {
                // A side never drops below 1: 256x64 at mip 7 is 2x1, since 64 >> 7 is 0.
                const uint32_t w = a->Width() >> j ? a->Width() >> j : 1, h = a->Height() >> j ? a->Height() >> j : 1;
                for (uint32_t mk = 0; mk < s->MipCount(); ++mk)
                {
                    const uint32_t sw = s->Width() >> mk ? s->Width() >> mk : 1;
                    const uint32_t sh = s->Height() >> mk ? s->Height() >> mk : 1;
                    if (sw != w || sh != h)
                        continue;
                    f3dView* from = s->GetRenderTargetView(0, uint8_t(mk));
                    f3dView* to = a->GetRenderTargetView(uint16_t(i), uint8_t(j));
                    if (from && to)
                        context3d->CopyTexture(from, to);
                    // Both views are released after each copy, and each is tested alone because
                    // either may be null.
                    if (from)
                        from->Release();
                    if (to)
                        to->Release();
                    break;
                }
            }
        }
    }
    m_device->EndFrame();
    return true;
}

void fMaterialTextureArrayBinder::Apply(f3dxEffect* effect, f3dxEffectParam* const* parameters)
{
    // Slot i belongs to entry i, so the array must have been resolved against the present entries
    // and be at least as long. Unresolved slots and entries without a texture are skipped.
    for (uint64_t i = 0; i < m_entries.Count(); ++i)
        if (parameters[i] && m_entries[i].texture)
            fMaterialSetTexture(effect, parameters[i], m_entries[i].texture);
}

void fMaterialTextureArrayBinder::Resolve(f3dxEffect* effect, f3dxEffectParam** parameters, uint64_t n)
{
    // Bounded by both counts, so neither the caller's array nor the entries are overrun.
    for (uint64_t i = 0; i < n && i < m_entries.Count(); ++i)
        if (m_entries[i].name)
            parameters[i] = effect->FindParameter(m_entries[i].name, true);
}

bool fMaterialTextureArrayBinder::Supports(f3dxEffect* effect)
{
    // One known name is enough, whether or not its entry has a texture.
    for (const Entry& e : m_entries)
        if (e.name && effect->FindParameter(e.name, true))
            return true;
    return false;
}
