// The material system's start-up and shutdown, the solid-colour texture cache and the
// "FragmentMaterial" resource type with its loader. All of it runs on the one thread that builds
// render objects.
#include "render/core/material/fFragmentMaterialType.h"
#include "render/core/material/fMaterialLibrary.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"

#include <cstring>
#include <map>
#include <new>

namespace
{
// passCount doubles as the started flag: -1 means stopped, and Startup stores the caller's pass
// count in its place. Nothing here is locked, so the single-thread rule covers all of these
// fields.
struct fMaterialSystemGlobals
{
    f3dxEffectPool* effectPool = nullptr;
    fMaterialLibrary* library = nullptr;
    int32_t passCount = -1;
    bool fallbackPrograms = false;
    fLockFreePool* programPool = nullptr;
    FragmentMaterialType* type = nullptr;
    // Keyed by the raw 32-bit colour. The map owns one reference on each texture it holds, which
    // Shutdown gives up.
    std::map<uint32_t, f3dTexture*> solidColours;
};
fMaterialSystemGlobals g_materialSystem;
ResourceTypeDesc* g_materialEditorParamDesc = nullptr;
} // namespace

void fMaterialSystem::RegisterMaterialEditorParamDesc()
{
    // A repeated call keeps the existing descriptor. If the allocation fails the pointer stays
    // null, so MaterialEditorParamDescRegistered reports false and a later call tries again.
    if (!g_materialEditorParamDesc)
        g_materialEditorParamDesc = new (std::nothrow)
            frXMLTypeDesc(fStringA("VELK"), fStringA("MaterialEditorParamDesc"), 1, fStringA("materialeditorparamdesc"), false);
}

void fMaterialSystem::UnregisterMaterialEditorParamDesc()
{
    // Deleting null does nothing, so this may be called without a registration. Clearing the
    // pointer lets the descriptor be registered afresh.
    delete g_materialEditorParamDesc;
    g_materialEditorParamDesc = nullptr;
}

bool fMaterialSystem::MaterialEditorParamDescRegistered() { return g_materialEditorParamDesc != nullptr; }

bool fMaterialSystem::Startup(f3dxEffectPool* effectPool, fMaterialLibrary* library, uint32_t n)
{
    // A second start without a Shutdown between, or a pass count of zero, is refused before any
    // state changes.
    if (g_materialSystem.passCount >= 0 || n == 0)
        return false;
    g_materialSystem.effectPool = effectPool;
    g_materialSystem.library = library;
    g_materialSystem.passCount = int32_t(n);
    g_materialSystem.fallbackPrograms = true;
    // Two pointers per pass: with 8-byte pointers and n = 3 a block is 48 bytes, and the last pool
    // argument is 64 * 48 + 16 = 3088. AllocatePrograms works out the same block size from
    // passCount and clears that many bytes, so the two formulas must change together.
    const size_t block = sizeof(void*) * 2 * n;
    g_materialSystem.programPool = new (std::nothrow) fLockFreePool(&fDefaultParentAllocator(), block, 64 * block + 16);
    ResourceSystemAddUse();
    SymbolTable::CreateGlobal();
    g_materialSystem.type = new (std::nothrow) FragmentMaterialType();
    return true;
}

void fMaterialSystem::Shutdown()
{
    // Keeps the release of the resource system and symbol table paired with Startup: a call while
    // stopped must not drop uses that were never taken.
    if (g_materialSystem.passCount < 0)
        return;
    // Teardown runs against the order of Startup: the type goes first, then the symbol table, then
    // the use of the resource system.
    delete g_materialSystem.type;
    g_materialSystem.type = nullptr;
    for (auto& [colour, texture] : g_materialSystem.solidColours)
        texture->Release();
    g_materialSystem.solidColours.clear();
    SymbolTable::ReleaseGlobal();
    ResourceSystemReleaseUse();
    g_materialSystem.library = nullptr;
    g_materialSystem.effectPool = nullptr;
    g_materialSystem.passCount = -1;
    g_materialSystem.fallbackPrograms = false;
    // Program blocks must be back in the pool by now. Once the pointer is null, FreePrograms would
    // pass a leftover pool block to MemFree.
    delete g_materialSystem.programPool;
    g_materialSystem.programPool = nullptr;
}

bool fMaterialSystem::Started() { return g_materialSystem.passCount >= 0; }
f3dxEffectPool* fMaterialSystem::EffectPool() { return g_materialSystem.effectPool; }
fMaterialLibrary* fMaterialSystem::Library() { return g_materialSystem.library; }
int32_t fMaterialSystem::ScenePassCount() { return g_materialSystem.passCount; }
bool fMaterialSystem::FallbackProgramsEnabled() { return g_materialSystem.fallbackPrograms; }
// The setting lasts for one run: Startup turns it on again and Shutdown turns it off.
void fMaterialSystem::SetFallbackProgramsEnabled(bool enabled) { g_materialSystem.fallbackPrograms = enabled; }
uint64_t fMaterialSystem::SolidColourTextureCount() { return g_materialSystem.solidColours.size(); }

f3dxEffect** fMaterialSystem::AllocatePrograms()
{
    // While stopped, passCount is -1, which would turn into a huge size in the multiplication
    // below.
    if (g_materialSystem.passCount <= 0)
        return nullptr;
    const size_t bytes = sizeof(void*) * 2 * size_t(g_materialSystem.passCount);
    // Without a pool, because its allocation failed in Startup, blocks come from the general
    // allocator. FreePrograms makes the same test, so both must see the same pool state.
    void* block = g_materialSystem.programPool ? g_materialSystem.programPool->Pop() : MemAllocAligned(16, bytes);
    // A popped block may still carry pointers from an earlier use, so it is cleared to make all
    // programs start as null.
    if (block)
        std::memset(block, 0, bytes);
    return static_cast<f3dxEffect**>(block);
}

void fMaterialSystem::FreePrograms(f3dxEffect** programs)
{
    if (!programs)
        return;
    if (g_materialSystem.programPool)
        g_materialSystem.programPool->Push(programs);
    else
        MemFree(programs);
}

// The cache keeps the reference, so the caller gets a borrowed pointer that Shutdown may
// invalidate. A caller that holds it longer needs its own reference.
f3dTexture* GetSolidColourTexture(uint32_t colour)
{
    if (auto it = g_materialSystem.solidColours.find(colour); it != g_materialSystem.solidColours.end())
        return it->second;
    // The device is reached through the effect pool, so a colour that is not cached yields null
    // while the system is stopped.
    f3dDevice* device = g_materialSystem.effectPool ? g_materialSystem.effectPool->Device() : nullptr;
    if (!device)
        return nullptr;
    device->AddRef();
    f3dTexture* texture = device->CreateTexture2D(74, 1, 1, 1, 0, 0, 1, nullptr);
    // A failed creation is not cached, so the next request for that colour tries again.
    if (texture)
    {
        if (f3dView* view = texture->GetRenderTargetView(0, 0))
        {
            const f3dLockedRect mapped = view->Lock(1);
            if (mapped.data)
            {
                // The four bytes go in as they lie in memory: on a little-endian machine
                // 0x11223344 is stored as 44 33 22 11.
                std::memcpy(mapped.data, &colour, 4);
                view->Unlock();
            }
            view->Release();
        }
        g_materialSystem.solidColours.emplace(colour, texture);
    }
    device->Release();
    return texture;
}

// ---- The resource type -----------------------------------------------------------------------

namespace
{
bool CheckFragmentMaterialData(const ResourceDataCheck& check, const void* data)
{
    // Has to come first, because the tests below read the record's own fields.
    if (!check.Holds(data, sizeof(frFragmentMaterial), 8))
        return false;
    // The pointers below only receive the helpers' results. The record passes when its programs
    // pointer and two symbols, which are filled at run time, are still zero and its arrays pass
    // their checks.
    const auto& r = *static_cast<const frFragmentMaterial*>(data);
    const frFragmentMaterialTexture* textures = nullptr;
    const frFragmentMaterialConstant* constants = nullptr;
    const TextureResource* const* slots = nullptr;
    const uint8_t* constantData = nullptr;
    // Counts bound by the archive's own bytes: each array lies whole in the data.
    return r.programs == nullptr && r.nameSymbol == 0 && r.tagSymbol == 0 &&
           check.Array(&r.textureParameters, r.textureParameterCount, textures) &&
           check.Array(&r.constantParameters, r.constantParameterCount, constants) &&
           check.ReferenceSlots(&r.textures, r.textureCount, reinterpret_cast<const void*&>(slots)) &&
           check.Pointer(&r.constantData, r.constantBytes, 1, 1, reinterpret_cast<const void*&>(constantData));
}
} // namespace

FragmentMaterialType::FragmentMaterialType() : ResourceTypeDesc("VELK", "FragmentMaterial", 5, fStringA("fgm"))
{
    SetDataLayout(sizeof(frFragmentMaterial), &CheckFragmentMaterialData);
}

// Gives null both for null data and for a failed allocation; the other two arguments are ignored.
ResourceTypeLoaderBase* FragmentMaterialType::CreateLoaderForData(void* data, void*, ResourceTypeDesc*)
{
    return data ? new (std::nothrow) FragmentMaterialLoader(static_cast<frFragmentMaterial*>(data)) : nullptr;
}

FragmentMaterialLoader::~FragmentMaterialLoader() { FreeStrings(); }

// On success m_strings holds n raw bytes with no terminator added, so readers must go by
// m_stringBytes. On failure no block is kept.
bool FragmentMaterialLoader::ReadStrings(ResourceContentReader& reader, uint32_t n)
{
    FreeStrings();
    // The block is the size the archive gives for this chunk; a short read fails the load.
    m_strings = static_cast<char*>(MemAllocAligned(16, n ? n : 1));
    // At least one byte is requested even for n = 0, so null here means that the allocation
    // failed.
    if (!m_strings)
        return false;
    m_stringBytes = n;
    if (n && !reader.Read(m_strings, n))
    {
        FreeStrings();
        return false;
    }
    return true;
}

void FragmentMaterialLoader::FreeStrings()
{
    MemFree(m_strings);
    m_strings = nullptr;
    m_stringBytes = 0;
}

void FragmentMaterialLoader::ResolveNames()
{
    // The strings are needed only for this step and are freed afterwards, with or without a
    // record.
    if (m_record)
        frFragmentMaterialResolveNames(*m_record, m_strings, m_stringBytes);
    m_namesResolved = m_record != nullptr;
    FreeStrings();
}

void FragmentMaterialLoader::Unload()
{
    if (!m_record)
        return;
    // Until ResolveNames has run, the name fields need not hold real symbols. They are zeroed so
    // that frFragmentMaterialUnload does not take unresolved values for symbols.
    if (!m_namesResolved)
    {
        frFragmentMaterial& fm = *m_record;
        fm.nameSymbol = 0;
        fm.tagSymbol = 0;
        for (uint64_t i = 0; i < fm.textureParameterCount; ++i)
            fm.textureParameters[i].name = 0;
        for (uint64_t i = 0; i < fm.constantParameterCount; ++i)
            fm.constantParameters[i].name = 0;
    }
    frFragmentMaterialUnload(*m_record);
    m_namesResolved = false;
}
