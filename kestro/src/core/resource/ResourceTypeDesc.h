// ResourceTypeDesc: the record of one kind of resource and the global type registry keyed by the
// djb2 hash of "category:name:extension:version". The first record registered under a key keeps
// it; a later duplicate exists but is never found by key, and destroying it leaves the winner.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/resource/ResourceDataCheck.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstddef>
#include <cstdint>

class ResourceArchive;
class ResourceObject;
class ResourceTypeLoaderBase;
struct ResourceEntry;

// djb2 over n bytes (or up to the terminating zero with the first form), ASCII capitals folded
// to lower case, bytes taken as signed: names hash the same whatever their letter case.
// Inline: every name lookup hashes its extension.
namespace ResourceHashDetail
{
inline uint32_t FoldedByte(char c)
{
    if (c >= 'A' && c <= 'Z')
        c = char(c + 32);
    return uint32_t(int32_t(static_cast<signed char>(c)));
}
} // namespace ResourceHashDetail

// Continues a djb2 hash over more bytes: h = h * 33 + c per byte, four bytes per step as
// h * 33^4 + c0 * 33^3 + c1 * 33^2 + c2 * 33 + c3 (the same value in wrapping 32-bit arithmetic),
// so the products do not wait on each other.
inline uint32_t ResourceHashContinue(uint32_t h, const char* s, size_t n)
{
    using ResourceHashDetail::FoldedByte;
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        h = h * 1185921u + FoldedByte(s[i]) * 35937u + FoldedByte(s[i + 1]) * 1089u + FoldedByte(s[i + 2]) * 33u +
            FoldedByte(s[i + 3]);
    for (; i < n; ++i)
        h = h * 33u + FoldedByte(s[i]);
    return h;
}
inline uint32_t ResourceHash(const char* text, size_t n) { return ResourceHashContinue(5381u, text, n); }
uint32_t ResourceHash(const char* text);

class ResourceTypeDesc
{
public:
    ResourceTypeDesc(const char* category, const char* name, uint32_t version, const fStringA& extension);
    ResourceTypeDesc(const fStringA& category, const fStringA& name, uint32_t version, const fStringA& extension);
    virtual ~ResourceTypeDesc();
    ResourceTypeDesc(const ResourceTypeDesc&) = delete;
    ResourceTypeDesc& operator=(const ResourceTypeDesc&) = delete;

    // The content loader of one group of a loading part; the base passes the data on to
    // CreateLoaderForData.
    virtual ResourceTypeLoaderBase* CreateLoader(const char* entryName, void* data, ResourceTypeDesc* archiveType);
    virtual ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType);
    virtual void ReservedHook3() {}
    // Extra columns of the resource export report and their values for one resource.
    virtual void ListReportColumns(fArray<fStringA>& columns) {}
    virtual void GetReportValues(fArray<fStringA>& values, const void* data) {}
    // GPU and CPU bytes of one resource; false when not known.
    virtual bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) { return false; }
    // When true, archives report every resource of this type through OnResourceEvent.
    virtual bool WantsResourceEvents() { return false; }
    virtual void ResourceEventRelay(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                                    const char* partName)
    {
        ResourceEventDefault(archive, data, entry, kind, partName);
    }
    virtual void ResourceEventDefault(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                                      const char* partName)
    {
    }
    virtual void ResourceEventForward(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                                      const char* partName)
    {
        ResourceEventRelay(archive, data, entry, kind, partName);
    }
    // Kinds: 1 data going away, 2 a part other than the main part became active, 3 the main part
    // became active.
    virtual void OnResourceEvent(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                                 const char* partName)
    {
        ResourceEventForward(archive, data, entry, kind, partName);
    }
    virtual void ReservedHook12() {}
    // Told of each linked datum of a part that is about to unload, while it is still in place;
    // never null: a link without data has nothing to release.
    virtual void OnPartDataUnloading(void* data) {}
    // The object that stands for one loaded resource, given the address of its data; the base
    // makes none.
    virtual ResourceObject* CreateResource(void* data) { return nullptr; }

    // "name:extension", the name under which a resource of this type is referenced.
    fStringA MakeSymbolKey(const char* name) const;
    fStringA MakeResourceName(const fStringA& symbol) const;

    const fStringA& Category() const { return m_category; }
    const fStringA& Name() const { return m_name; }
    uint32_t Version() const { return m_version; }
    const fStringA& Extension() const { return m_extension; }
    uint32_t ExtensionHash() const { return m_extensionHash; }
    uint32_t TypeKey() const { return m_typeKey; }
    // The bytes of the fixed record a resource's data starts with (0: the type reads none). An
    // archive links no data whose block holds fewer bytes from the link on, so a type that reads
    // its record never reads past the archive's bytes.
    uint32_t DataRecordSize() const { return m_dataRecordSize; }
    // The span of that record the type fills at run time (pointers it owns): an archive zeroes it
    // when it links the data, so whatever bytes the file held there are never taken for the
    // type's own.
    uint32_t DataRuntimeOffset() const { return m_dataRuntimeOffset; }
    uint32_t DataRuntimeBytes() const { return m_dataRuntimeBytes; }

    // The type's layout: the record size as above, and the check of every pointer slot its readers
    // follow. An archive refuses a load whose data of this type fails the check; a type without a
    // check is never read through pointers in its data.
    void SetDataLayout(uint32_t recordBytes, ResourceDataCheckFn check)
    {
        m_dataRecordSize = recordBytes;
        m_dataCheck = check;
    }
    bool CheckData(const ResourceDataCheck& check, const void* data) const
    {
        return !m_dataCheck || m_dataCheck(check, data);
    }
    bool HasDataCheck() const { return m_dataCheck != nullptr; }

    static uint32_t ComputeTypeKey(const fStringA& category, const fStringA& name, const fStringA& lowerExtension,
                                   uint32_t version);

protected:
    // runtimeOffset + runtimeBytes must not exceed bytes.
    void SetDataRecord(uint32_t bytes, uint32_t runtimeOffset = 0, uint32_t runtimeBytes = 0)
    {
        m_dataRecordSize = bytes;
        m_dataRuntimeOffset = runtimeOffset;
        m_dataRuntimeBytes = runtimeOffset + runtimeBytes <= bytes ? runtimeBytes : 0;
    }

private:
    void Register();

    fStringA m_category;
    fStringA m_name;
    uint32_t m_version;
    fStringA m_extension;  // ASCII lower case
    uint32_t m_extensionHash;
    uint32_t m_typeKey;
    uintptr_t m_words[3] = {};
    ResourceTypeDesc* m_self;
    uint32_t m_dataRecordSize = 0;
    uint32_t m_dataRuntimeOffset = 0;
    uint32_t m_dataRuntimeBytes = 0;
    ResourceDataCheckFn m_dataCheck = nullptr;
};

// The registered type with this key, or null.
ResourceTypeDesc* FindTypeByKey(uint32_t typeKey);
// First type in key order whose category, name and extension equal the arguments ignoring ASCII
// case and whose version is exactly the one asked for; null when none.
ResourceTypeDesc* FindType(const fStringA& category, const fStringA& name, const fStringA& extension,
                           uint32_t version);

// Uses of the registry: each registered type and each running resource system hold one. The
// registry exists while the count is above 0.
void ResourceTypeRegistryAddUse();
void ResourceTypeRegistryReleaseUse();
uint32_t ResourceTypeRegistryUseCount();
uint64_t ResourceTypeRegistrySize();
// Visits the registered types in key order; the visitor must not change the registry.
template <typename F>
void ForEachResourceType(F&& visit);

namespace ResourceTypeDetail
{
ResourceTypeDesc* FirstType(const void*& cursor);
ResourceTypeDesc* NextType(const void*& cursor);
} // namespace ResourceTypeDetail

template <typename F>
void ForEachResourceType(F&& visit)
{
    const void* cursor = nullptr;
    for (ResourceTypeDesc* t = ResourceTypeDetail::FirstType(cursor); t; t = ResourceTypeDetail::NextType(cursor))
        visit(t);
}
