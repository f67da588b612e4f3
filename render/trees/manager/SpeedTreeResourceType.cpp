// The tree resource type. Its data check reads the bytes the archive actually holds, so a tree
// file whose counts run past them is refused with the archive, naming the resource.
#include "render/trees/manager/SpeedTreeResourceType.h"

#include "kestro/src/core/resource/ResourceDataCheck.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/manager/SpeedTreeResourceData.h"

#include <cstring>
#include <new>

SpeedTreeResourceType* SpeedTreeResourceType::s_instance = nullptr;

namespace
{
bool CheckSpeedTreeData(const ResourceDataCheck& check, const void* data)
{
    SpeedTreeResourceView view;
    if (!SpeedTreeResourceData::Read(data, check.BytesAt(data), &view))
        return false;
    return TreeKit::KitTree::Check(view.treeFile, view.treeBytes) == nullptr;
}
} // namespace

SpeedTreeResourceType::SpeedTreeResourceType() : DataResourceTypeDesc("VELK", "SpeedTree", 3, fStringA("srt"))
{
    SetDataLayout(uint32_t(SpeedTreeResourceData::kHeadBytes), &CheckSpeedTreeData);
}

SpeedTreeResourceType* SpeedTreeResourceType::Create()
{
    if (!s_instance)
        s_instance = new (std::nothrow) SpeedTreeResourceType();
    return s_instance;
}

void SpeedTreeResourceType::Destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

bool SpeedTreeResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    uint64_t words[2];
    std::memcpy(words, data, sizeof words);
    gpuBytes = 0;
    cpuBytes = words[0] + words[1] + 32;
    return true;
}
