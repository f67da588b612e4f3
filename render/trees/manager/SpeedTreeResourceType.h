// The tree resource type ("SpeedTree", category "VELK", version 3, extension "srt"): a loaded
// resource is a tree resource's data, refused at load unless its head, name and kit tree file
// all check. Exactly one type exists between Create and Destroy.
#pragma once

#include "kestro/src/core/resource/DataResourceTypeDesc.h"

class SpeedTreeResourceType final : public DataResourceTypeDesc
{
public:
    static SpeedTreeResourceType* Create();
    static void Destroy();
    static SpeedTreeResourceType* Get() { return s_instance; }

    // Head + tree file + the name's tail.
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;

private:
    SpeedTreeResourceType();
    static SpeedTreeResourceType* s_instance;
};
