// frXMLTypeDesc: the type record of XML-described resources. When it tracks loaded data it maps
// each loaded resource's address to the resolution context of the archive that loaded it.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

class ResourceContext;

class frXMLTypeDesc : public ResourceTypeDesc
{
public:
    frXMLTypeDesc(const fStringA& category, const fStringA& name, uint32_t version, const fStringA& extension,
                  bool tracksLoadedData);
    ~frXMLTypeDesc() override;

    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;
    // CPU bytes from the debug description's source word A, when the data is described.
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;
    bool WantsResourceEvents() override { return m_tracksLoadedData != 0; }
    void OnResourceEvent(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                         const char* partName) override;
    virtual void OnXMLResource() {}

    // The context of the archive that loaded data, or null.
    ResourceContext* LoadedDataContext(const void* data) const;
    uint64_t LoadedDataCount() const { return m_loadedData.Size(); }

private:
    uint8_t m_tracksLoadedData;
    fHashMap<uint64_t, ResourceContext*> m_loadedData;
};
