// Effect instances: value setters with per-slot write marking, state objects and sampler pairs
// rebuilt by generation, and Apply onto the calling thread's context. Object words of the banks
// are known from the definition (load checked they never overlap plain values), so references
// are added and dropped exactly where objects live.
#include "render/device/f3dxEffect.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectFormat.h"
#include "render/device/f3dxEffectPool.h"
#include "render/device/f3dxSamplerPair.h"
#include "render/views/f3dxFillProgram.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace f3dxFormat;

namespace
{
// Reads a pointer-sized word stored in the block at a byte offset and uses it as an address as it
// stands, with no base added. The word must therefore hold a real address before any accessor
// runs.
template <typename T>
T* PointerAt(const uint8_t* p, uint32_t offset)
{
    return reinterpret_cast<T*>(ReadField<uintptr_t>(p, offset));
}

// Object words sit inside raw byte banks, so they are copied in and out with memcpy, which asks
// nothing about alignment or the type stored there.
void* LoadPointer(const void* at)
{
    void* v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
void StorePointer(void* at, void* value) { std::memcpy(at, &value, sizeof value); }

// A thread without a slot gets kSlotCount, one past the last valid index, so callers need only the
// single test slot >= kSlotCount to turn it away.
uint32_t CurrentSlot()
{
    const int64_t s = ThreadSlot::GetIndex();
    return s < 0 ? ThreadSlot::kSlotCount : uint32_t(s);
}

// A parameter of sampler type holds texture and sampler pairs, not bare samplers. Whatever is
// neither texture nor sampler counts as a buffer view, so a new object type needs its own case
// here.
uint32_t ObjectKindOfType(uint32_t type)
{
    return type == kTypeTexture ? kKindTexture : type == kTypeSampler ? kKindSamplerPair : kKindBufferView;
}
} // namespace

// ---- Objects held in values ------------------------------------------------------------------

void f3dxRetainObject(uint32_t kind, void* object)
{
    if (!object)
        return;
    // The void pointer carries no type, so kind must match the real object: pairs are counted
    // through their own class, all other kinds through f3dObject.
    if (kind == kKindSamplerPair)
        static_cast<f3dxSamplerPair*>(object)->AddRef();
    else
        static_cast<f3dObject*>(object)->AddRef();
}

// Drops one reference, after first taking the object out of the calling thread's context where its
// kind calls for it. Null is ignored, so callers can pass an empty word straight from a bank.
void f3dxReleaseObject(uint32_t kind, void* object)
{
    if (!object)
        return;
    f3dContext* c = f3dContext::GetCurrent();
    switch (kind)
    {
    case kKindBlend:
    case kKindDepthStencil:
    case kKindRasterizer:
    {
        // The context holds its own reference; it goes back to the device's default first.
        auto* state = static_cast<f3dCachedState*>(object);
        // The reset does not look at the reference count: each release of a state object puts that
        // kind back to the default. Apply therefore does its rebuilds, which release old states,
        // before it binds the technique's own.
        if (c)
        {
            f3dDevice* d = c->Device();
            if (kind == kKindBlend)
                c->SetBlendState(d->DefaultBlendState());
            else if (kind == kKindDepthStencil)
                c->SetDepthStencilState(d->DefaultDepthStencilState());
            else
                c->SetRasterizerState(d->DefaultRasterizerState());
        }
        state->Release();
        break;
    }
    case kKindSampler:
    {
        auto* sampler = static_cast<f3dSamplerState*>(object);
        // A count of 1 means the reference dropped below is the last, so the slots forget the
        // sampler while its pointer is still valid. With other holders left, the bindings stay.
        if (sampler->RefCount() == 1)
            f3dForgetInCurrentSlots(f3dSlotKind::Sampler, sampler);
        sampler->Release();
        break;
    }
    // Dropping the last reference to a pair comes back into this function for its texture and its
    // sampler, so their slots are dealt with there.
    case kKindSamplerPair:
        static_cast<f3dxSamplerPair*>(object)->Release();
        break;
    case kKindTexture:
    {
        auto* texture = static_cast<f3dTexture*>(object);
        if (texture->RefCount() == 1)
            f3dForgetInCurrentSlots(f3dSlotKind::Texture, texture);
        texture->Release();
        break;
    }
    case kKindBufferView:
    {
        auto* buffer = static_cast<f3dBuffer*>(object);
        if (buffer->RefCount() == 1)
            f3dForgetInCurrentSlots(f3dSlotKind::Combined, buffer);
        buffer->Release();
        break;
    }
    default:
        break;
    }
}

// The pair takes its own references on both objects, so the caller keeps whatever it held. If
// allocation fails the result is null and no count has changed. The new pair's first reference
// belongs to the caller.
f3dxSamplerPair* f3dxSamplerPair::Create(f3dTexture* texture, f3dSamplerState* sampler)
{
    auto* pair = new (std::nothrow) f3dxSamplerPair();
    if (!pair)
        return nullptr;
    pair->texture = texture;
    pair->sampler = sampler;
    f3dxRetainObject(kKindTexture, texture);
    f3dxRetainObject(kKindSampler, sampler);
    return pair;
}

void f3dxSamplerPair::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last holder. The acquire
    // and release ordering makes other threads' earlier work on the pair visible to the thread
    // that deletes it.
    if (count.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    f3dxReleaseObject(kKindTexture, texture);
    f3dxReleaseObject(kKindSampler, sampler);
    delete this;
}

// ---- Definition ------------------------------------------------------------------------------

const char* f3dxEffectDef::Name() const { return PointerAt<const char>(m_block, kDefName); }
const char* f3dxEffectDef::SourcePath() const { return PointerAt<const char>(m_block, kDefSourcePath); }
uint32_t f3dxEffectDef::TechniqueCount() const { return uint32_t(ReadField<uint64_t>(m_block, kDefTechniqueCount)); }
// Technique records lie one after another at a stride of kTechniqueBytes. The index is widened to
// 64 bits before the multiplication, and one at or past the count gives null.
const char* f3dxEffectDef::TechniqueName(uint32_t i) const
{
    if (i >= TechniqueCount())
        return nullptr;
    const uint8_t* tech = PointerAt<const uint8_t>(m_block, kDefTechniques) + uint64_t(i) * kTechniqueBytes;
    return PointerAt<const char>(tech, kTechName);
}
uint32_t f3dxEffectDef::InstanceSize() const { return ReadField<uint32_t>(m_block, kDefInstanceSize); }
uint32_t f3dxEffectDef::DefinitionSize() const { return ReadField<uint32_t>(m_block, kDefDefinitionSize); }

f3dShader* f3dxEffectDef::Shader(uint32_t index) const
{
    return index < m_shaders.size() ? m_shaders[index] : nullptr;
}

// Binary search, so m_params must stay sorted by ascending symbol. With symbols 3, 7 and 9, a
// search for 8 stops at 9, fails the equality test and returns null.
f3dxEffectParam* f3dxEffectDef::FindParameter(uint16_t symbol) const
{
    auto it = std::lower_bound(m_params.begin(), m_params.end(), symbol,
                               [](const f3dxEffectParam* p, uint16_t s) { return p->symbol < s; });
    return it != m_params.end() && (*it)->symbol == symbol ? *it : nullptr;
}

void f3dxEffectDef::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Each thing is let go before the storage that leads to it: shaders before their table is cleared,
// bank objects before the bank, and symbol references before the parameter records that hold them.
f3dxEffectDef::~f3dxEffectDef()
{
    f3dContext* c = f3dContext::GetCurrent();
    for (f3dShader* shader : m_shaders)
    {
        // The last reference of a shader the context still draws with clears it there.
        if (c && shader->RefCount() == 1)
        {
            // Stage 0 is the vertex stage and any other value is treated as pixel. The binding is
            // cleared only if it is this very shader, so another effect's shader stays bound.
            if (shader->Stage() == 0 && c->Shader(0) == shader)
                c->SetVertexShader(nullptr);
            else if (shader->Stage() != 0 && c->Shader(1) == shader)
                c->SetPixelShader(nullptr);
        }
        shader->Release();
    }
    m_shaders.clear();
    // m_objects[1] lists the object words of the definition's own bank, and m_objects[0] those of
    // each instance's bank. Slots without storage are passed over.
    if (m_bank)
        for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
            if (uint8_t* data = m_bank->Data(s))
                for (const f3dxObjectSlot& o : m_objects[1])
                {
                    f3dxReleaseObject(o.kind, LoadPointer(data + o.offset));
                    StorePointer(data + o.offset, nullptr);
                }
    delete m_bank;
    SymbolTable* symbols = SymbolTable::Global();
    for (f3dxEffectParam* p : m_params)
    {
        // Symbol 0 stands for no name and has no reference to give back.
        if (symbols && p->symbol)
            symbols->Release(&p->symbol);
        MemFree(p);
    }
    MemFree(m_block);
}

// ---- Instances ---------------------------------------------------------------------------------

f3dxEffect::f3dxEffect(f3dxEffectDef* definition, const uint8_t* instanceData) : m_def(definition)
{
    // Link comes first because it takes the reference on the definition and fills in the shared
    // banks. The instance's own bank is added after it.
    Link();
    f3dxEffectPool* pool = m_def->m_pool;
    const uint32_t size = m_def->InstanceSize();
    if (size > 0)
    {
        m_banks[0] = new (std::nothrow) ShaderGlobalParams(pool->OwnerSlot(), pool->OwnerSlot(), size);
        // The instance gets storage only in slots where the pool has some. The initial bytes are
        // copied without taking references, yet the destructor releases each object word, so a
        // non-null word in instanceData must bring a reference the instance may take over.
        if (m_banks[0])
            for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
                if (pool->Bank()->Data(s) && m_banks[0]->AddSlot(s) && instanceData)
                    std::memcpy(m_banks[0]->Data(s), instanceData, size);
    }
}

// Values are copied slot by slot into a fresh bank. The reference count and the interned mark are
// not taken from the source; the copy starts with its own.
f3dxEffect::f3dxEffect(const f3dxEffect& copy) : m_def(copy.m_def)
{
    Link();
    f3dxEffectPool* pool = m_def->m_pool;
    const uint32_t size = m_def->InstanceSize();
    if (size > 0 && copy.m_banks[0])
    {
        m_banks[0] = new (std::nothrow) ShaderGlobalParams(pool->OwnerSlot(), pool->OwnerSlot(), size);
        if (m_banks[0])
            for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
                if (pool->Bank()->Data(s) && m_banks[0]->AddSlot(s))
                {
                    if (const uint8_t* from = copy.m_banks[0]->Data(s))
                        std::memcpy(m_banks[0]->Data(s), from, size);
                    // The memcpy duplicated the pointers but not their counts. Both instances will
                    // release these words, so the copy needs a reference of its own for each one
                    // in each slot.
                    for (const f3dxObjectSlot& o : m_def->m_objects[0])
                        f3dxRetainObject(o.kind, LoadPointer(m_banks[0]->Data(s) + o.offset));
                }
    }
}

// Ties a new instance to its definition and pool; both constructors go through here. The reference
// taken on the definition is given back at the end of the destructor.
void f3dxEffect::Link()
{
    m_def->m_refs.fetch_add(1, std::memory_order_relaxed);
    f3dxEffectPool* pool = m_def->m_pool;
    for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
    {
        // Starting one behind the pool guarantees a mismatch. With the pool at 5 the instance
        // starts at 4, so its first Apply in that slot builds state objects and sampler pairs.
        m_stateGeneration[s] = pool->m_slots[s].stateGeneration - 1;
        m_samplerGeneration[s] = pool->m_slots[s].samplerGeneration - 1;
    }
    // Entries 1 and 2 are borrowed from the definition and the pool, so the destructor deletes
    // only entry 0. Entry 3 is kept null.
    m_banks[1] = m_def->m_bank;
    m_banks[2] = pool->Bank();
    m_banks[3] = nullptr;
    pool->LinkInstance(this);
}

// Each word is set to null once its reference is dropped, so calling this again for the same slot
// releases nothing twice.
void f3dxEffect::ReleaseSlotValues(uint32_t slot)
{
    if (!m_banks[0])
        return;
    if (uint8_t* data = m_banks[0]->Data(slot))
        for (const f3dxObjectSlot& o : m_def->m_objects[0])
        {
            f3dxReleaseObject(o.kind, LoadPointer(data + o.offset));
            StorePointer(data + o.offset, nullptr);
        }
}

// Values go before the bank that stores them. The definition is released last because it may be
// destroyed by that call, and both it and the pool reached through it are needed until then.
f3dxEffect::~f3dxEffect()
{
    for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
        ReleaseSlotValues(s);
    delete m_banks[0];
    f3dxEffectPool* pool = m_def->m_pool;
    if (m_interned)
        pool->Unintern(this);
    pool->UnlinkInstance(this);
    m_def->Release();
}

void f3dxEffect::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Resolves the location for the calling thread's slot, so the same location can give another
// address on another thread.
void* f3dxEffect::ValueAddress(uint16_t location)
{
    return ShaderGlobalParams::GetValueAddress(m_banks, location, CurrentSlot());
}

// Turns the name into a symbol and searches by symbol. The definition is asked first, so its
// parameter hides a pool parameter of the same name; the pool is tried only when withPool is set.
f3dxEffectParam* f3dxEffect::FindParameter(const char* name, bool withPool)
{
    SymbolTable* symbols = SymbolTable::Global();
    if (!symbols || !name)
        return nullptr;
    const uint32_t hash = symbols->Hash(name);
    // Every parameter holds a reference to its name, so a name the table does not hold names
    // none: the frames' lookups of parameters an effect lacks end here instead of adding the
    // name to the table and taking it out again.
    if (!symbols->Find(name, hash))
        return nullptr;
    uint16_t symbol = symbols->Intern(name, hash, false);
    if (!symbol)
        return nullptr;
    f3dxEffectParam* found = m_def->FindParameter(symbol);
    if (!found && withPool)
        found = m_def->m_pool->FindPoolParameter(symbol);
    // Gives back the reference Intern added for this lookup. The parameter found keeps its own
    // reference to the name, so the result does not depend on this one.
    symbols->Release(&symbol);
    return found;
}

// Common first step of the setters: it makes derived objects stale, marks the parameter's bytes as
// written and returns where to write. Null means there is no place to store the value, either
// because the thread has no slot or because the bank is missing.
uint8_t* f3dxEffect::BeginWrite(const f3dxEffectParam* param, uint32_t slot)
{
    if (slot >= ThreadSlot::kSlotCount)
        return nullptr;
    f3dxEffectPool* pool = m_def->m_pool;
    // Moving the instance's number back makes it differ from the pool's: with both at 7 it becomes
    // 6, and the next Apply rebuilds this instance's states. For a value shared by all instances
    // the pool also moves to 8, so others still at 7 see a mismatch too. Object parameters are
    // left to SetResources.
    if (!param->HoldsObjects() && (param->flags & kFlagFeedsState))
    {
        --m_stateGeneration[slot];
        if (param->flags & kFlagAllInstances)
            ++pool->m_slots[slot].stateGeneration;
    }
    const uint32_t bank = BankOf(param->location);
    if (bank == kBankNone || !m_banks[bank])
        return nullptr;
    ShaderGlobalParams* b = m_banks[bank];
    // The mark is set before the address is asked for, and both rebuilds keep that order. It
    // covers the whole parameter, so 4 elements of 16 bytes mark 64 bytes even if the caller then
    // writes fewer. The shared slot is not marked.
    if (slot != b->SharedSlot() && b->Mask(slot))
        b->MarkWritten(param->location, slot, uint32_t(param->count) * param->elementSize);
    return static_cast<uint8_t*>(ShaderGlobalParams::GetValueAddress(m_banks, param->location, slot));
}

// The source has one row every 16 bytes, whatever the column count. False means the parameter is
// null or holds objects; true is also returned when there was no place to write.
bool f3dxEffect::SetRawValue(const f3dxEffectParam* param, const void* source)
{
    if (!param || param->HoldsObjects())
        return false;
    uint8_t* out = BeginWrite(param, CurrentSlot());
    if (!out)
        return true;
    const auto* in = static_cast<const uint8_t*>(source);
    const uint32_t limit = uint32_t(param->count) * param->elementSize;
    const uint32_t rows = param->Rows(), columns = param->Columns();
    uint32_t at = 0;
    for (uint32_t r = 0; r < rows; ++r)
    {
        // Rows are packed in the destination except that three columns still advance 16 bytes. A
        // 3x3 value of 44 bytes has rows at 0, 16 and 32, and the last copies 44 - 32 = 12 bytes.
        // Once the limit is reached the length becomes 0, so nothing is written past the
        // parameter.
        const uint32_t n = std::min(columns * 4, limit > at ? limit - at : 0);
        std::memcpy(out + at, in + 16 * r, n);
        at += columns == 3 ? 16 : columns * 4;
    }
    return true;
}

bool f3dxEffect::SetRawBytes(const f3dxEffectParam* param, uint32_t offset, const void* source, uint32_t n)
{
    // The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFFFF with n = 2 gives
    // 0x100000001 and is refused, where 32 bits would give 1 and pass.
    if (!param || param->HoldsObjects() || uint64_t(offset) + n > uint64_t(param->count) * param->elementSize)
        return false;
    uint8_t* out = BeginWrite(param, CurrentSlot());
    if (out)
        std::memcpy(out + offset, source, n);
    return true;
}

// Copies the floats in the order given, without looking at rows or columns. A parameter of 48
// bytes takes the first 12 floats, and one larger than 64 bytes keeps its remaining bytes.
bool f3dxEffect::SetMatrix(const f3dxEffectParam* param, const float* matrix)
{
    if (!param || param->HoldsObjects())
        return false;
    uint8_t* out = BeginWrite(param, CurrentSlot());
    if (out)
        std::memcpy(out, matrix, std::min<uint32_t>(64, uint32_t(param->count) * param->elementSize));
    return true;
}

// Writes the transpose of a 4x4 source, with the same row spacing in the destination as
// SetRawValue.
bool f3dxEffect::SetMatrixTransposed(const f3dxEffectParam* param, const float* matrix)
{
    if (!param || param->HoldsObjects())
        return false;
    uint8_t* out = BeginWrite(param, CurrentSlot());
    if (!out)
        return true;
    const uint32_t limit = uint32_t(param->count) * param->elementSize;
    const uint32_t rows = param->Rows(), columns = param->Columns();
    uint32_t at = 0;
    for (uint32_t r = 0; r < rows; ++r)
    {
        // Source float 4 * c + r lands in row r, column c. In a four-column parameter, r = 1 and c
        // = 2 put float 9 at byte 16 + 8 = 24. A component that would not fit whole within the
        // limit is left out.
        for (uint32_t c = 0; c < columns; ++c)
            if (at + 4 * c + 4 <= limit)
                std::memcpy(out + at + 4 * c, matrix + 4 * c + r, 4);
        at += columns == 3 ? 16 : columns * 4;
    }
    return true;
}

// Replaces the whole array, not just the first n elements, and takes a reference on each object
// stored. The caller keeps its own references.
bool f3dxEffect::SetResources(const f3dxEffectParam* param, void* const* objects, uint32_t n)
{
    if (!param || !param->HoldsObjects() || param->elementSize != 8)
        return false;
    const uint32_t slot = CurrentSlot();
    uint8_t* out = BeginWrite(param, slot);
    if (out)
    {
        const uint32_t kind = ObjectKindOfType(param->Type());
        n = std::min<uint32_t>(n, param->count);
        for (uint32_t i = 0; i < param->count; ++i)
        {
            // Elements past n are cleared: with a count of 4 and n = 2, elements 2 and 3 become
            // null and their old objects are released.
            void* next = i < n ? objects[i] : nullptr;
            void* held = LoadPointer(out + 8 * i);
            if (next == held)
                continue;
            // The new object is retained and stored before the old one is released, so the bank
            // never holds a pointer whose reference is already gone, even while the release runs.
            f3dxRetainObject(kind, next);
            StorePointer(out + 8 * i, next);
            f3dxReleaseObject(kind, held);
        }
    }
    // Pairs are built from these words, so they must be made again before the next draw. The slot
    // is tested here as well because a null from BeginWrite does not end the function, and a
    // thread without a slot would index past the arrays.
    if ((param->flags & kFlagFeedsSamplerPair) && slot < ThreadSlot::kSlotCount)
    {
        --m_samplerGeneration[slot];
        if (param->flags & kFlagAllInstances)
            ++m_def->m_pool->m_slots[slot].samplerGeneration;
    }
    return true;
}

// The pointer is lent, with no reference added. Null can mean an empty element, an index out of
// range or a parameter that holds no objects.
void* f3dxEffect::GetParameterElement(const f3dxEffectParam* param, uint32_t i)
{
    if (!param || !param->HoldsObjects() || i >= param->count)
        return nullptr;
    auto* at = static_cast<uint8_t*>(ValueAddress(param->location));
    return at ? LoadPointer(at + 8 * i) : nullptr;
}

// ---- Rebuilds --------------------------------------------------------------------------------

void f3dxEffect::RebuildStateObjects(bool all, uint32_t slot)
{
    const uint8_t* block = m_def->m_block;
    const uint8_t* states = PointerAt<const uint8_t>(block, kDefStates);
    const uint64_t count = ReadField<uint64_t>(block, kDefStateCount);
    f3dDevice* device = m_def->m_pool->Device();
    // Without pool storage for this slot, the states made below are released again and not stored.
    const bool poolCopy = m_def->m_pool->Bank()->Data(slot) != nullptr;
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint8_t* record = states + i * kStateBytes;
        const uint16_t location = ReadField<uint16_t>(record, kStateLocation);
        const uint16_t kind = ReadField<uint16_t>(record, kStateKind);
        // Pool states are shared by all instances, so they are rebuilt only when Apply finds the
        // definition behind the pool. An instance that is merely stale itself leaves them alone.
        if (!all && BankOf(location) == kBankPool)
            continue;
        // The description starts from the device's default for its kind, so fields the fill
        // program does not write keep their default values. The 64 bytes must be enough for the
        // largest of the four descriptions.
        alignas(16) uint8_t desc[64] = {};
        switch (kind)
        {
        case kKindBlend: std::memcpy(desc, &kf3dDefaultBlendDesc, sizeof kf3dDefaultBlendDesc); break;
        case kKindDepthStencil: std::memcpy(desc, &kf3dDefaultDepthStencilDesc, sizeof kf3dDefaultDepthStencilDesc); break;
        case kKindRasterizer: std::memcpy(desc, &kf3dDefaultRasterizerDesc, sizeof kf3dDefaultRasterizerDesc); break;
        default: std::memcpy(desc, &kf3dDefaultSamplerDesc, sizeof kf3dDefaultSamplerDesc); break;
        }
        f3dxExecuteFillProgram(desc, PointerAt<const uint32_t>(record, kStateProgram), m_banks, slot);
        f3dObject* made = nullptr;
        // The bytes are copied into a properly typed description before use, which avoids reading
        // the byte array through another type.
        switch (kind)
        {
        case kKindBlend:
        {
            f3dBlendDesc d;
            std::memcpy(&d, desc, sizeof d);
            made = device->GetBlendState(d);
            break;
        }
        case kKindDepthStencil:
        {
            f3dDepthStencilDesc d;
            std::memcpy(&d, desc, sizeof d);
            made = device->GetDepthStencilState(d);
            break;
        }
        case kKindRasterizer:
        {
            f3dRasterizerDesc d;
            std::memcpy(&d, desc, sizeof d);
            made = device->GetRasterizerState(d);
            break;
        }
        default:
        {
            f3dSamplerDesc d;
            std::memcpy(&d, desc, sizeof d);
            made = device->GetSamplerState(d);
            break;
        }
        }
        if (poolCopy)
            if (ShaderGlobalParams* bank = m_banks[BankOf(location)]; bank && BankOf(location) != kBankNone)
            {
                if (slot != bank->SharedSlot() && bank->Mask(slot))
                    bank->MarkWritten(location, slot, 8);
                void* at = ShaderGlobalParams::GetValueAddress(m_banks, location, slot);
                void* held = at ? LoadPointer(at) : nullptr;
                // If the device returns the object already held, the word and its count stay as
                // they are, and no sampler pairs are made stale.
                if (at && held != made)
                {
                    // Pairs still point at the old sampler. Apply checks sampler generations after
                    // this rebuild, so moving the number back gets them remade in the same call.
                    // For a sampler in the definition's bank the definition's number moves as
                    // well.
                    if (kind == kKindSampler)
                    {
                        --m_samplerGeneration[slot];
                        if (BankOf(location) == kBankDefinition)
                            --m_def->m_samplerGeneration[slot];
                    }
                    f3dxRetainObject(kind, made);
                    StorePointer(at, made);
                    f3dxReleaseObject(kind, held);
                }
            }
        // Gives back the reference that came with the object from the device. The bank took its
        // own above, so a stored state survives this.
        if (made)
            made->Release();
    }
}

void f3dxEffect::RebuildSamplerPairs(bool all, uint32_t slot)
{
    const uint8_t* block = m_def->m_block;
    const uint8_t* pairs = PointerAt<const uint8_t>(block, kDefSamplerPairs);
    const uint64_t count = ReadField<uint64_t>(block, kDefSamplerPairCount);
    if (!m_def->m_pool->Bank()->Data(slot))
        return;
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint8_t* record = pairs + i * kSamplerPairBytes;
        const uint16_t location = ReadField<uint16_t>(record, 0);
        // Pool pairs follow the same rule as pool states: they are touched only in a full rebuild.
        // Locations with no bank behind them are skipped.
        if ((!all && BankOf(location) == kBankPool) || BankOf(location) == kBankNone || !m_banks[BankOf(location)])
            continue;
        ShaderGlobalParams* bank = m_banks[BankOf(location)];
        if (slot != bank->SharedSlot() && bank->Mask(slot))
            bank->MarkWritten(location, slot, 8);
        void* at = ShaderGlobalParams::GetValueAddress(m_banks, location, slot);
        if (!at)
            continue;
        // A pair record starts with three 16-bit locations: the pair word at byte 0, its texture
        // at 2 and its sampler at 4.
        const void* textureAt = ShaderGlobalParams::GetValueAddress(m_banks, ReadField<uint16_t>(record, 2), slot);
        const void* samplerAt = ShaderGlobalParams::GetValueAddress(m_banks, ReadField<uint16_t>(record, 4), slot);
        auto* texture = static_cast<f3dTexture*>(textureAt ? LoadPointer(textureAt) : nullptr);
        auto* sampler = static_cast<f3dSamplerState*>(samplerAt ? LoadPointer(samplerAt) : nullptr);
        auto* held = static_cast<f3dxSamplerPair*>(LoadPointer(at));
        // A pair that already joins these two objects is kept, which avoids an allocation and
        // leaves its count alone.
        if (held && held->texture == texture && held->sampler == sampler)
            continue;
        // With either half missing the word becomes null, and Apply then refuses a stage that
        // binds it. A new pair's first reference passes to the bank, so it is not retained again.
        StorePointer(at, texture && sampler ? f3dxSamplerPair::Create(texture, sampler) : nullptr);
        f3dxReleaseObject(kKindSamplerPair, held);
    }
}

// ---- Apply -----------------------------------------------------------------------------------

bool f3dxEffect::Apply()
{
    const uint32_t slot = CurrentSlot();
    f3dContext* c = f3dContext::GetCurrent();
    if (slot >= ThreadSlot::kSlotCount || !c)
        return false;
    f3dxEffectPool* pool = m_def->m_pool;
    f3dxEffectPool::SlotState& ps = pool->m_slots[slot];
    int32_t g = ps.stateGeneration;
    // Either number being out of step forces a rebuild, but only a stale definition asks for the
    // pool's states too. States come before pairs because a pair takes its sampler from the words
    // this step fills.
    if (g != m_def->m_stateGeneration[slot] || g != m_stateGeneration[slot])
    {
        RebuildStateObjects(g != m_def->m_stateGeneration[slot], slot);
        m_def->m_stateGeneration[slot] = m_stateGeneration[slot] = ps.stateGeneration;
    }
    g = ps.samplerGeneration;
    if (g != m_def->m_samplerGeneration[slot] || g != m_samplerGeneration[slot])
    {
        RebuildSamplerPairs(g != m_def->m_samplerGeneration[slot], slot);
        m_def->m_samplerGeneration[slot] = m_samplerGeneration[slot] = ps.samplerGeneration;
    }

    const uint8_t* block = m_def->m_block;
    // A negative technique number selects nothing. It is tested before the cast, which would turn
    // it into a huge index.
    if (ps.technique < 0 || uint64_t(ps.technique) >= ReadField<uint64_t>(block, kDefTechniqueCount))
        return false;
    const uint8_t* tech = PointerAt<const uint8_t>(block, kDefTechniques) + uint64_t(ps.technique) * kTechniqueBytes;
    // A location that resolves to no address reads as 0, which for the enable value below means
    // the technique is off.
    auto read32 = [&](uint16_t location) -> int32_t {
        const void* at = ShaderGlobalParams::GetValueAddress(m_banks, location, slot);
        int32_t v = 0;
        if (at)
            std::memcpy(&v, at, 4);
        return v;
    };
    auto readObject = [&](uint16_t location) -> void* {
        const void* at = ShaderGlobalParams::GetValueAddress(m_banks, location, slot);
        return at ? LoadPointer(at) : nullptr;
    };

    // The selectors form a mixed-radix number with the first one most significant. With ranges 0
    // to 1 and 0 to 2 and values 1 and 2, the index goes 0, 1, then 1 * 3 + 2 = 5, the last of six
    // variants.
    uint64_t index = 0;
    const uint8_t* selectors = PointerAt<const uint8_t>(tech, kTechSelectors);
    for (uint64_t i = 0, n = ReadField<uint64_t>(tech, kTechSelectorCount); i < n; ++i)
    {
        const uint8_t* sel = selectors + i * kSelectorBytes;
        // The bounds are signed bytes, so a range may start below zero: in -1 to 1, the value 0
        // becomes digit 1.
        const int32_t lo = int8_t(sel[kSelMin]), hi = int8_t(sel[kSelMax]);
        const int32_t v = read32(ReadField<uint16_t>(sel, kSelLocation));
        if (v < lo || v > hi)
            return false;
        index = index * uint64_t(hi - lo + 1) + uint64_t(v - lo);
    }
    if (index >= ReadField<uint64_t>(tech, kTechVariantCount))
        return false;
    // The table has an entry for each combination, but an entry may be null, in which case the
    // technique cannot be drawn with these values.
    const uint8_t* variant = PointerAt<const uint8_t* const>(tech, kTechVariants)[index];
    if (!variant)
        return false;
    const uint16_t enable = ReadField<uint16_t>(tech, kTechEnable);
    if (enable != kNoLocation && read32(enable) == 0)
        return false;

    // From here on the context is changed stage by stage, so a false return can leave part of the
    // technique bound. The caller must not draw after one.
    const uint32_t stageFlags = ReadField<uint32_t>(tech, kTechStageFlags);
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        const uint8_t* sb = variant + stage * kStageBytes;
        const uint32_t shaderIndex = ReadField<uint32_t>(sb, kStageShader);
        // A stage that is switched off or has no shader is cleared explicitly, or the one from an
        // earlier effect would still run.
        if (!(stageFlags & (1u << stage)) || shaderIndex == kNoShader)
        {
            if (stage == 0)
                c->SetVertexShader(nullptr);
            else
                c->SetPixelShader(nullptr);
            continue;
        }
        f3dShader* shader = m_def->Shader(shaderIndex);
        if (stage == 0)
            c->SetVertexShader(shader);
        else
            c->SetPixelShader(shader);
        const uint16_t offset = ReadField<uint16_t>(sb, kStageConstantOffset);
        const uint16_t bytes = ReadField<uint16_t>(sb, kStageConstantBytes);
        if (bytes > 0)
        {
            // The data is staged at the same offset it has in the constant buffer, and only that
            // range is zeroed, so bytes the program does not write go out as 0. The offset plus
            // the length must fit in kConstantBufferBytes.
            alignas(16) uint8_t staged[kConstantBufferBytes];
            std::memset(staged + offset, 0, bytes);
            f3dxExecuteFillProgram(staged + offset, PointerAt<const uint32_t>(sb, kStageProgram), m_banks, slot);
            if (!c->WriteStageConstants(stage, staged + offset, offset, bytes))
                return false;
        }
        else
            c->UnbindStageConstants(stage);
        // Buffers first: a stage whose texture pair is missing (the draw fails) still leaves every
        // buffer its shader declares bound, optional ones to the device's empty buffer.
        const uint8_t* binds = PointerAt<const uint8_t>(sb, kStageBufferBinds);
        for (uint64_t i = 0, n = ReadField<uint64_t>(sb, kStageBufferBindCount); i < n; ++i)
        {
            const uint8_t* b = binds + i * kBindBytes;
            auto* buffer = static_cast<f3dBuffer*>(readObject(ReadField<uint16_t>(b, kBindLocation)));
            if (!buffer && (ReadField<uint16_t>(b, kBufferFlags) & kBufferOptional))
                buffer = pool->Device() ? pool->Device()->EmptyStructuredBuffer() : nullptr;
            if (!buffer)
                return false;
            const uint16_t s = ReadField<uint16_t>(b, kBufferSlot);
            // A texture left at this slot number by an earlier draw is taken out before the buffer
            // view goes in.
            c->SetTexture(stage, s, nullptr);
            c->SetBufferView(stage, s, buffer);
        }
        binds = PointerAt<const uint8_t>(sb, kStagePairBinds);
        for (uint64_t i = 0, n = ReadField<uint64_t>(sb, kStagePairBindCount); i < n; ++i)
        {
            const uint8_t* b = binds + i * kBindBytes;
            auto* pair = static_cast<const f3dxSamplerPair*>(readObject(ReadField<uint16_t>(b, kBindLocation)));
            if (!pair)
                return false;
            c->BindTextureSamplerPair(pair, stage, ReadField<uint16_t>(b, kPairSamplerSlot), ReadField<uint16_t>(b, kPairTextureSlot));
        }
    }

    // A technique without a location for a state leaves the context's current one in place. The
    // same holds for the stencil reference and the blend factor below.
    if (const uint16_t at = ReadField<uint16_t>(tech, kTechBlend); at != kNoLocation)
        c->SetBlendState(static_cast<f3dBlendState*>(readObject(at)));
    if (const uint16_t at = ReadField<uint16_t>(tech, kTechDepthStencil); at != kNoLocation)
        c->SetDepthStencilState(static_cast<f3dDepthStencilState*>(readObject(at)));
    if (const uint16_t at = ReadField<uint16_t>(tech, kTechRasterizer); at != kNoLocation)
        c->SetRasterizerState(static_cast<f3dRasterizerState*>(readObject(at)));
    if (const uint16_t at = ReadField<uint16_t>(tech, kTechStencilRef); at != kNoLocation)
    {
        // Only the low 8 bits count, so a value of 258 sets 2. The call is skipped when the
        // context already has that reference.
        const uint8_t ref = uint8_t(read32(at));
        if (ref != c->stencilRef)
            c->SetStencilRef(ref);
    }
    if (const uint16_t at = ReadField<uint16_t>(tech, kTechBlendFactor); at != kNoLocation)
    {
        const uint32_t v = uint32_t(read32(at));
        // This is 1/255, which maps a byte to the range 0 to 1. The top byte goes to the last
        // component: 0x80FF0000 gives about 1, 0, 0 and 0.502.
        constexpr float kScale = 0.003921569f;
        const float f[4] = {float((v >> 16) & 255) * kScale, float((v >> 8) & 255) * kScale, float(v & 255) * kScale,
                            float((v >> 24) & 255) * kScale};
        c->SetBlendFactor(f);
    }
    return true;
}

// Finds the shader without binding or rebuilding anything and without looking at the technique's
// enable value. The pointer is lent; null means that no variant fits the current selector values.
f3dShader* f3dxEffect::GetVertexShader()
{
    const uint32_t slot = CurrentSlot();
    if (slot >= ThreadSlot::kSlotCount)
        return nullptr;
    const uint8_t* block = m_def->m_block;
    // Technique 0's variant, whatever technique the slot draws with.
    if (ReadField<uint64_t>(block, kDefTechniqueCount) == 0)
        return nullptr;
    const uint8_t* tech = PointerAt<const uint8_t>(block, kDefTechniques);
    uint64_t index = 0;
    const uint8_t* selectors = PointerAt<const uint8_t>(tech, kTechSelectors);
    for (uint64_t i = 0, n = ReadField<uint64_t>(tech, kTechSelectorCount); i < n; ++i)
    {
        const uint8_t* sel = selectors + i * kSelectorBytes;
        const int32_t lo = int8_t(sel[kSelMin]), hi = int8_t(sel[kSelMax]);
        int32_t v = 0;
        if (const void* at = ValueAddress(ReadField<uint16_t>(sel, kSelLocation)))
            std::memcpy(&v, at, 4);
        if (v < lo || v > hi)
            return nullptr;
        // The index must be formed exactly as in Apply, first selector most significant, or this
        // would name another variant's shader.
        index = index * uint64_t(hi - lo + 1) + uint64_t(v - lo);
    }
    if (index >= ReadField<uint64_t>(tech, kTechVariantCount))
        return nullptr;
    const uint8_t* variant = PointerAt<const uint8_t* const>(tech, kTechVariants)[index];
    // The vertex stage's record is the first in the variant, so kStageShader is read without a
    // stage offset.
    return variant ? m_def->Shader(ReadField<uint32_t>(variant, kStageShader)) : nullptr;
}

// ---- Validation ------------------------------------------------------------------------------

bool f3dxEffect::Validate(f3dxValidationReporter* reporter, const f3dxValidationFrame* parent)
{
    // The frames live on the stack and link back to the caller's, giving the reporter a path to
    // the failure. They are valid only while this call runs.
    const f3dxValidationFrame frame = {this, nullptr, "f3dxEffect", parent};
    for (uint32_t i = 0; i < m_def->ParameterCount(); ++i)
    {
        const f3dxEffectParam* p = m_def->ParameterAt(i);
        // Buffer views are not checked here; Apply tests those itself, as optional ones may be
        // empty.
        if (p->Type() != kTypeTexture && p->Type() != kTypeSampler)
            continue;
        const f3dxValidationFrame paramFrame = {this, p->name, "f3dxEffectParam", &frame};
        // Each element of an array must be set, and the first empty one ends the check, so at most
        // one problem is reported per call. The values read are those of the calling thread's
        // slot.
        for (uint32_t e = 0; e < p->count; ++e)
            if (!GetParameterElement(p, e))
            {
                if (reporter)
                    reporter->Report(paramFrame, p->Type() == kTypeTexture ? "Texture is not bound" : "Sampler is not bound");
                return false;
            }
    }
    return true;
}
