// Shader objects, their map by key, and the input layouts that join a vertex shader's signature to
// the declarations of the bound streams.
#include "render/device/f3dShader.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dSignaturePool.h"

#include <cstdio>
#include <cstring>
#include <new>

// Shader chunks come in here as raw bytes and leave as shared f3dShader objects. GetShader checks
// the chunk with f3dReadShaderChunk, looks up its 20-byte key, and on a miss builds a shader with
// its own signature table and byte code. GetInputLayout later matches that signature, by interned
// symbol, against the elements of a list of stream declarations and keeps each result in a sorted
// array on the shader. GetShader, GetInputLayout and Retire all work under the device's state
// lock. Destroy runs the destructor and hands the block back to the pool.
const char* const kf3dSemanticNames[15] = {"NONE",    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",
                                           "PSIZE",   "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR",
                                           "COLOR",   "FOG",      "DEPTH",       "SAMPLE",       "INDEX"};

namespace
{
// The last fixed field is the third 16-bit value of the run at byte 94, which ends at 94 + 3 * 2 =
// 100.
constexpr size_t kShaderDescriptionBytes = 100;

fLockFreePool& ShaderPool()
{
    static fLockFreePool pool(&fDefaultParentAllocator(), sizeof(f3dShader),
                              64 * sizeof(f3dShader) + fLockFreePool::kChunkHeaderBytes);
    return pool;
}
std::atomic<uint64_t> g_liveShaders{0};

template <typename T>
T ReadField(const uint8_t* p, size_t at)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

// Gives 0 when there is no symbol table. The code below treats 0 as "no symbol": it matches no
// signature entry and is not released.
uint16_t InternShaderName(const char* text)
{
    SymbolTable* table = SymbolTable::Global();
    return table ? table->Intern(text, table->Hash(text), false) : 0;
}

void ReleaseShaderName(uint16_t* symbol)
{
    SymbolTable* table = SymbolTable::Global();
    if (table && *symbol)
        table->Release(symbol);
}

// Orders declaration lists pointer by pointer; a list that ends first orders first.
int CompareStreamLists(f3dInputLayout* const* a, f3dInputLayout* const* b)
{
    for (;; ++a, ++b)
    {
        uintptr_t x = reinterpret_cast<uintptr_t>(*a), y = reinterpret_cast<uintptr_t>(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

uint32_t DummyFormat(uint8_t componentType)
{
    if (componentType == 1)
        return kGpuFormat_R8G8B8A8_UINT;
    if (componentType == 2)
        return kGpuFormat_R8G8B8A8_SINT;
    return kGpuFormat_R8G8B8A8_UNORM;
}
} // namespace

// Both offsets count from their own field: a signature offset of 28 at byte 72 and a code offset
// of 20 at byte 80 both mean byte 100. On false the view may be filled only in part and must not
// be used.
bool f3dReadShaderChunk(const void* chunk, size_t chunkBytes, f3dShaderChunkView* view)
{
    if (!chunk || chunkBytes < kShaderDescriptionBytes)
        return false;
    const auto* p = static_cast<const uint8_t*>(chunk);
    // The chunk's own size bounds everything it describes.
    uint64_t size = ReadField<uint32_t>(p, 8);
    if (size < kShaderDescriptionBytes || size > chunkBytes)
        return false;
    view->stage = ReadField<uint16_t>(p, 34);
    view->signatureCount = view->stage == 0 ? ReadField<uint16_t>(p, 36) : 0;
    uint64_t codeOffset = ReadField<uint64_t>(p, 80);
    uint64_t codeSize = ReadField<uint32_t>(p, 88);
    // Subtracting instead of adding keeps a huge 64-bit offset from wrapping past the check. With
    // size 400 and offset 20 the code may take up to 400 - 80 - 20 = 300 bytes.
    if (codeOffset > size - 80 || codeSize > size - 80 - codeOffset)
        return false;
    view->byteCode = p + 80 + codeOffset;
    view->byteCodeSize = uint32_t(codeSize);
    view->signature = nullptr;
    view->signatureBytes = 0;
    if (view->signatureCount)
    {
        uint64_t sigOffset = ReadField<uint64_t>(p, 72);
        if (sigOffset > size - 72)
            return false;
        const uint8_t* at = p + 72 + sigOffset;
        const uint8_t* end = p + size;
        // Each packed entry is a name, its zero byte, then semantic kind, semantic index and
        // component type: "POSITION0" takes 9 + 1 + 3 = 13 bytes. This bounded walk is what lets
        // GetShader call strlen on the names.
        for (uint32_t i = 0; i < view->signatureCount; ++i)
        {
            const void* nul = std::memchr(at, 0, size_t(end - at));
            if (!nul)
                return false;
            at = static_cast<const uint8_t*>(nul) + 1;
            if (end - at < 3)
                return false;
            at += 3;
        }
        view->signature = p + 72 + sigOffset;
        view->signatureBytes = size_t(at - view->signature);
    }
    return true;
}

// Returns null for a chunk that fails the check or when the pool gives no block. A hit takes its
// reference while the lock is held, which is what Retire's look at the count relies on.
f3dShader* f3dDevice::GetShader(const void* chunk, size_t chunkBytes)
{
    f3dShaderChunkView view;
    if (!f3dReadShaderChunk(chunk, chunkBytes, &view))
        return nullptr;
    const auto* p = static_cast<const uint8_t*>(chunk);
    f3dShaderKey key;
    // Bytes 12 to 31 alone identify a shader, so chunks with equal keys share one object whatever
    // their other bytes say.
    std::memcpy(key.words, p + 12, sizeof key.words);
    m_stateLock.Lock();
    if (f3dShader** hit = m_shaderMap.FindValue(key); hit && *hit)
    {
        (*hit)->AddRef();
        f3dShader* s = *hit;
        m_stateLock.Unlock();
        return s;
    }
    void* block = ShaderPool().Pop();
    if (!block)
    {
        m_stateLock.Unlock();
        return nullptr;
    }
    auto* s = new (block) f3dShader(this, p);
    // The signature was checked to lie inside the chunk.
    if (s->m_stage == 0 && s->m_signatureCount)
    {
        s->m_signature = f3dSignaturePool::Alloc(s->m_signatureCount);
        const uint8_t* at = view.signature;
        for (uint32_t i = 0; i < s->m_signatureCount; ++i)
        {
            const char* name = reinterpret_cast<const char*>(at);
            at += std::strlen(name) + 1;
            f3dSignatureEntry& e = s->m_signature[i];
            e.symbol = InternShaderName(name);
            e.semanticKind = at[0];
            e.semanticIndex = at[1];
            e.componentType = at[2];
            at += 3;
        }
    }
    // The shader enters the map before its byte code is set. Other callers of GetShader wait for
    // the lock, so they meet it only when it is finished.
    m_shaderMap.Insert(s->m_key, s);
    m_shaders.PushBack(s);
    s->m_byteCodeSize = view.byteCodeSize;
    s->m_byteCode = new uint8_t[view.byteCodeSize ? view.byteCodeSize : 1];
    std::memcpy(s->m_byteCode, view.byteCode, view.byteCodeSize);
    g_liveShaders.fetch_add(1, std::memory_order_relaxed);
    m_stateLock.Unlock();
    return s;
}

f3dShader::f3dShader(f3dDevice* device, const uint8_t* d) : m_device(device)
{
    m_stage = ReadField<uint16_t>(d, 34);
    // The same rule as in f3dReadShaderChunk, so this count agrees with the entries checked there.
    m_signatureCount = m_stage == 0 ? ReadField<uint16_t>(d, 36) : 0;
    for (int i = 0; i < 3; ++i)
    {
        m_values38[i] = ReadField<uint16_t>(d, 38 + 2 * i);
        m_values94[i] = ReadField<uint16_t>(d, 94 + 2 * i);
    }
    m_textureMask = ReadField<uint64_t>(d, 48);
    m_combinedMask = ReadField<uint64_t>(d, 56);
    m_value64 = ReadField<uint64_t>(d, 64);
    std::memcpy(m_key.words, d + 12, sizeof m_key.words);
    std::memcpy(m_keyTail, d + 32, sizeof m_keyTail);
}

// GetShader on another thread can find this shader after its count reached 0 but before the lock
// is taken here, and raise the count again. Looking at the count under the lock catches that:
// false means the shader is in use again and must live on.
bool f3dShader::Retire()
{
    fCriticalSection& lock = m_device->m_stateLock;
    lock.Lock();
    if (RefCount() != 0)
    {
        lock.Unlock();
        return false;
    }
    f3dShader** entry = m_device->m_shaderMap.FindValue(m_key);
    if (entry && *entry == this)
        m_device->m_shaderMap.EraseKey(m_key);
    auto& list = m_device->m_shaders;
    for (f3dShader*& s : list)
        if (s == this)
        {
            list.Erase(uint64_t(&s - list.begin()));
            // The erase changes the list being walked, so the loop must stop here.
            break;
        }
    lock.Unlock();
    return true;
}

f3dShader::~f3dShader()
{
    if (GpuShader* p = m_platform.exchange(nullptr, std::memory_order_acq_rel))
        p->Release();
    delete[] m_byteCode;
    for (uint16_t i = 0; i < m_layoutCount; ++i)
    {
        GpuSafeRelease(m_layouts[i]->platform);
        delete[] m_layouts[i]->streams;
        delete m_layouts[i];
    }
    delete[] m_layouts;
    if (m_signature)
        f3dSignaturePool::Free(m_signature, m_signatureCount);
}

// The block belongs to ShaderPool, not the heap, so the destructor is called by hand and the
// memory is pushed back instead of deleted.
void f3dShader::Destroy()
{
    this->~f3dShader();
    ShaderPool().Push(this);
    g_liveShaders.fetch_sub(1, std::memory_order_relaxed);
}

uint64_t f3dShader::LiveCount() { return g_liveShaders.load(std::memory_order_relaxed); }

// Giving chunks back while a shader lives would free the memory under it.
void f3dShader::ReleaseUnusedBlocks()
{
    if (g_liveShaders.load(std::memory_order_acquire) == 0)
        ShaderPool().ReleaseChunks();
}

// Takes over the caller's reference either way. When several threads create the platform shader at
// once, the first swap wins and the others' objects are released; after false the caller must use
// PlatformShader(), not its own pointer.
bool f3dShader::SetPlatformShader(GpuShader* shader)
{
    GpuShader* none = nullptr;
    if (m_platform.compare_exchange_strong(none, shader, std::memory_order_acq_rel))
        return true;
    shader->Release();
    return false;
}

// Binary search by pointer order, so the same declarations in another order are a different list.
// On a miss `lo` is the place to insert. The result stays owned by the shader until
// RemoveInputLayouts or the destructor drops it. A failed build is not kept, so the next call
// tries again.
const f3dShaderInputLayout* f3dShader::GetInputLayout(f3dInputLayout* const* streams)
{
    uint32_t streamCount = 0;
    while (streams[streamCount])
        ++streamCount;
    fCriticalSection& lock = m_device->m_stateLock;
    lock.Lock();
    uint32_t lo = 0, hi = m_layoutCount;
    while (lo < hi)
    {
        uint32_t mid = (lo + hi) / 2;
        int c = CompareStreamLists(m_layouts[mid]->streams, streams);
        if (c == 0)
        {
            f3dShaderInputLayout* found = m_layouts[mid];
            lock.Unlock();
            return found;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    f3dShaderInputLayout* built = BuildInputLayout(streams, streamCount);
    if (built)
    {
        // Inserting at `lo` keeps the array sorted: with three layouts and lo = 1, old 0 stays,
        // the new one takes 1, and old 1 and 2 move to 2 and 3.
        auto** grown = new f3dShaderInputLayout*[m_layoutCount + 1];
        for (uint32_t i = 0; i < lo; ++i)
            grown[i] = m_layouts[i];
        grown[lo] = built;
        for (uint32_t i = lo; i < m_layoutCount; ++i)
            grown[i + 1] = m_layouts[i];
        delete[] m_layouts;
        m_layouts = grown;
        ++m_layoutCount;
    }
    lock.Unlock();
    return built;
}

// Runs with the state lock held by GetInputLayout. Pass 1 places the per-vertex streams and pass 2
// the per-instance ones, so vertex slots come first. Gives null for a stage other than 0, more
// than 16 streams, a component type mismatch or a failed platform call.
f3dShaderInputLayout* f3dShader::BuildInputLayout(f3dInputLayout* const* streams, uint32_t streamCount)
{
    if (m_stage != 0 || streamCount > 16)
        return nullptr;
    struct ListElement
    {
        uint32_t stream;
        uint32_t format;
        uint16_t symbol;
    };
    uint32_t total = 0;
    for (uint32_t i = 0; i < streamCount; ++i)
        total += streams[i]->elementCount;
    auto* list = new ListElement[total ? total : 1];
    uint32_t n = 0;
    // Names are "%s%u"; a name an earlier element already took moves on to the next index.
    for (uint32_t i = 0; i < streamCount; ++i)
        for (uint32_t e = 0; e < streams[i]->elementCount; ++e)
        {
            const f3dInputLayoutElement& el = streams[i]->elements[e];
            uint16_t symbol = 0;
            // Two streams that both offer TEXCOORD with index 0 end up as TEXCOORD0 and TEXCOORD1.
            for (uint32_t index = el.semanticIndex;; ++index)
            {
                char name[128];
                std::snprintf(name, sizeof name, "%s%u", el.semanticName, index);
                symbol = InternShaderName(name);
                bool taken = false;
                for (uint32_t k = 0; k < n && !taken; ++k)
                    taken = list[k].symbol == symbol;
                // Without a symbol table every symbol is 0, and from the second element on it
                // would look taken for ever, so 0 ends the search.
                if (!taken || symbol == 0)
                    break;
                ReleaseShaderName(&symbol);
            }
            list[n++] = ListElement{i, el.format, symbol};
        }

    auto* layout = new f3dShaderInputLayout;
    auto* inputs = new GpuInputElementDesc[m_signatureCount ? m_signatureCount : 1]();
    auto* filled = new bool[m_signatureCount ? m_signatureCount : 1]();
    bool ok = true;
    uint32_t usedSlots = 0;
    bool produced = false;
    for (uint8_t pass = 1; pass <= 2 && ok; ++pass)
    {
        uint32_t prevStream = ~0u;
        uint32_t offset = 0;
        for (uint32_t k = 0; k < n && ok; ++k)
        {
            const ListElement& el = list[k];
            if (streams[el.stream]->streamKind != pass)
                continue;
            if (el.stream != prevStream)
            {
                // The slot number moves on only if the stream before fed a signature entry. A
                // stream the shader does not read thus takes no slot, and the next stream
                // overwrites its slotStream value.
                if (produced)
                    ++usedSlots;
                produced = false;
                layout->slotStream[usedSlots] = uint8_t(el.stream);
                offset = 0;
                prevStream = el.stream;
            }
            for (uint32_t s = 0; s < m_signatureCount; ++s)
            {
                const f3dSignatureEntry& entry = m_signature[s];
                if (entry.symbol == 0 || entry.symbol != el.symbol)
                    continue;
                uint32_t view = f3dGetViewFormat(int32_t(el.format));
                uint32_t type = f3dGetComponentType(int32_t(el.format));
                if (view == 0 || type == 0 || type != entry.componentType)
                {
                    ok = false;
                    break;
                }
                GpuInputElementDesc& in = inputs[s];
                in.semanticName = kf3dSemanticNames[entry.semanticKind < 15 ? entry.semanticKind : 0];
                in.semanticIndex = entry.semanticIndex;
                in.format = view;
                in.inputSlot = usedSlots;
                in.alignedByteOffset = offset;
                in.inputSlotClass = pass == 1 ? kGpuInput_PER_VERTEX_DATA : kGpuInput_PER_INSTANCE_DATA;
                in.instanceDataStepRate = pass == 1 ? 0 : 1;
                filled[s] = true;
                produced = true;
            }
            // Elements the shader ignores still take up room: with sizes 12, 8 and 4 the third
            // sits at offset 20 even when the second matches nothing.
            offset += GetFormatElementSize(int32_t(el.format), 0);
        }
        // The slot being filled is not yet in usedSlots, hence the extra 1: two vertex streams in
        // use give 1 + 1 = 2. `produced` stays set into pass 2 so that its first stream moves on
        // to a fresh slot.
        if (pass == 1)
            layout->vertexSlotCount = uint16_t(usedSlots + (produced ? 1 : 0));
    }
    if (produced)
        ++usedSlots;
    // Entries no stream provides read the device's dummy buffer through one further slot.
    bool dummy = false;
    for (uint32_t s = 0; s < m_signatureCount && ok; ++s)
    {
        if (filled[s])
            continue;
        const f3dSignatureEntry& entry = m_signature[s];
        GpuInputElementDesc& in = inputs[s];
        in.semanticName = kf3dSemanticNames[entry.semanticKind < 15 ? entry.semanticKind : 0];
        in.semanticIndex = entry.semanticIndex;
        in.format = DummyFormat(entry.componentType);
        in.inputSlot = usedSlots;
        in.alignedByteOffset = 0;
        in.inputSlotClass = kGpuInput_PER_VERTEX_DATA;
        in.instanceDataStepRate = 0;
        dummy = true;
    }
    // At most 16 streams came before, so this is slot 16 at the highest and fits the 18-entry
    // table. It is not counted in vertexSlotCount.
    if (dummy)
        layout->slotStream[usedSlots++] = kDummyStream;
    layout->slotCount = uint16_t(usedSlots);

    if (ok)
    {
        GpuDevice* device = m_device->PlatformDevice();
        ok = f3dDevice::CheckResult(device->CreateInputLayout(inputs, m_signatureCount, m_byteCode, m_byteCodeSize,
                                                              &layout->platform),
                                    device) &&
             layout->platform;
    }
    // The symbols served only for the matching, so their references go back whether or not the
    // layout was made.
    for (uint32_t k = 0; k < n; ++k)
        ReleaseShaderName(&list[k].symbol);
    delete[] list;
    delete[] inputs;
    delete[] filled;
    if (!ok)
    {
        GpuSafeRelease(layout->platform);
        delete layout;
        return nullptr;
    }
    // The copy includes the closing null, at which CompareStreamLists and RemoveInputLayouts stop.
    layout->streams = new f3dInputLayout*[streamCount + 1];
    for (uint32_t i = 0; i <= streamCount; ++i)
        layout->streams[i] = streams[i];
    return layout;
}

// The lists hold bare pointers, so a dying declaration must be dropped here, or a later one at the
// same address would match a stale layout. It takes no lock itself; the caller must keep
// GetInputLayout out meanwhile. The layouts kept stay in order, which the binary search needs.
void f3dShader::RemoveInputLayouts(f3dInputLayout* declaration)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_layoutCount; ++i)
    {
        f3dShaderInputLayout* l = m_layouts[i];
        bool uses = false;
        for (f3dInputLayout* const* s = l->streams; *s && !uses; ++s)
            uses = *s == declaration;
        if (uses)
        {
            GpuSafeRelease(l->platform);
            delete[] l->streams;
            delete l;
        }
        else
            m_layouts[kept++] = l;
    }
    m_layoutCount = uint16_t(kept);
}
