// Tree resource data as the tree resource type hands it over: {tail length, tree file count,
// scale, flags}, the tree file, then the name. The data size is head + count + tail.
#include "render/trees/manager/SpeedTreeResourceData.h"

#include <cstring>

bool SpeedTreeResourceData::Read(const void* data, uint64_t size, SpeedTreeResourceView* out)
{
    if (!data || size < kHeadBytes)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t count = 0;
    std::memcpy(&count, bytes + 8, 8);
    // The name starts behind the tree file and must end inside the bytes read.
    if (count > size - kHeadBytes || count > 0xFFFFFFFFu)
        return false;
    const uint64_t nameAt = kHeadBytes + count;
    if (nameAt >= size || !std::memchr(bytes + nameAt, 0, size - nameAt))
        return false;
    if (out)
        *out = View(data);
    return true;
}

SpeedTreeResourceView SpeedTreeResourceData::View(const void* data)
{
    SpeedTreeResourceView v;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t count = 0;
    std::memcpy(&count, bytes + 8, 8);
    std::memcpy(&v.scale, bytes + 16, 4);
    std::memcpy(&v.flags, bytes + 20, 4);
    v.treeFile = bytes + kHeadBytes;
    v.treeBytes = uint32_t(count);
    v.name = reinterpret_cast<const char*>(bytes + kHeadBytes + count);
    return v;
}

void SpeedTreeResourceData::Write(const uint8_t* treeFile, uint32_t treeBytes, float scale, uint32_t flags,
                                  const char* name, std::vector<uint8_t>& out)
{
    const uint64_t nameBytes = std::strlen(name ? name : "") + 1;
    out.assign(kHeadBytes + treeBytes + nameBytes, 0);
    const uint64_t count = treeBytes;
    std::memcpy(out.data(), &nameBytes, 8);
    std::memcpy(out.data() + 8, &count, 8);
    std::memcpy(out.data() + 16, &scale, 4);
    std::memcpy(out.data() + 20, &flags, 4);
    if (treeBytes)
        std::memcpy(out.data() + kHeadBytes, treeFile, treeBytes);
    std::memcpy(out.data() + kHeadBytes + treeBytes, name ? name : "", nameBytes);
}
