// The "FragmentMaterial" resource type (category "VELK", version 5, extension "fgm"): the record
// comes relocated from the archive; its one chunk is the string block the names point into.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"

#include <cstdint>

struct frFragmentMaterial;

class FragmentMaterialLoader final : public ResourceTypeLoaderBase
{
public:
    explicit FragmentMaterialLoader(frFragmentMaterial* record) : m_record(record) {}
    ~FragmentMaterialLoader() override;

    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t) override { return ReadStrings(reader, size); }
    void ReleaseData() override { FreeStrings(); }
    void FinaliseChunk(uint32_t) override { ResolveNames(); }
    void ReleaseChunk(uint32_t) override { Unload(); }

    // False when the block cannot be had or the stream ends before n bytes.
    bool ReadStrings(ResourceContentReader& reader, uint32_t n);
    void FreeStrings();
    void ResolveNames();
    // Gives back the names and programs of a record whose names were resolved. A chunk released
    // before it was finalised (a damaged archive) still holds string offsets in its name fields:
    // they are no symbol handles, so they are only cleared.
    void Unload();

private:
    frFragmentMaterial* m_record;
    bool m_namesResolved = false;
    char* m_strings = nullptr;
    uint64_t m_stringBytes = 0;
};

class FragmentMaterialType final : public ResourceTypeDesc
{
public:
    FragmentMaterialType();
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;
};
