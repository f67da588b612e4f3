// XML resource types: default content loader, size answer and loaded-data tracking.
#include "kestro/src/core/resource/frXMLTypeDesc.h"

#include "kestro/src/core/resource/ResourceAddressInfo.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"

#include <new>

// Gives XML resources a plain loader and answers their size from the address description. With
// tracking on, resource events fill and empty a map from address to loading context.
// LoadedDataContext reads that map by the same masked key.
frXMLTypeDesc::frXMLTypeDesc(const fStringA& category, const fStringA& name, uint32_t version,
                             const fStringA& extension, bool tracksLoadedData)
    : ResourceTypeDesc(category, name, version, extension), m_tracksLoadedData(tracksLoadedData ? 1 : 0)
{
}

frXMLTypeDesc::~frXMLTypeDesc() = default;

ResourceTypeLoaderBase* frXMLTypeDesc::CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType)
{
    // A failed allocation yields null instead of throwing.
    return new (std::nothrow) ResourceTypeLoaderBase();
}

bool frXMLTypeDesc::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    // On failure both outputs keep the caller's values.
    ResourceAddressInfo info;
    if (!DescribeResourceAddress(info, data) || info.wordA == 0)
        return false;
    gpuBytes = 0;
    cpuBytes = info.wordA;
    return true;
}

void frXMLTypeDesc::OnResourceEvent(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                                    const char* partName)
{
    ResourceEventForward(archive, data, entry, kind, partName);
    if (!m_tracksLoadedData)
        return;
    // Clearing the low two bits gives 0x1003 and 0x1000 the same key; LoadedDataContext must mask
    // alike or its lookups would miss.
    const uint64_t key = reinterpret_cast<uint64_t>(data) & ~uint64_t(3);
    if (kind == 2 || kind == 3)
        m_loadedData.Insert(key, archive ? archive->Context() : nullptr);
    else if (kind == 1)
        m_loadedData.Erase(key);
}

ResourceContext* frXMLTypeDesc::LoadedDataContext(const void* data) const
{
    ResourceContext* const* c = m_loadedData.Find(reinterpret_cast<uint64_t>(data) & ~uint64_t(3));
    // Null also comes back for an entry stored by an event that had no archive.
    return c ? *c : nullptr;
}
