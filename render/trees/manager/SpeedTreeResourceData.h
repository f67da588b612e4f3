// A tree resource's loaded data: a 24-byte head, the kit's tree file and the tree's name. The
// reader checks the file's count and the name against the bytes that were actually read.
#pragma once

#include <cstdint>
#include <vector>

struct SpeedTreeResourceView
{
    const uint8_t* treeFile = nullptr;
    uint32_t treeBytes = 0;  // the kit reads the low 32 bits of the head's count
    float scale = 1.0f;
    uint32_t flags = 0;  // bit 0: a grass model
    const char* name = "";
};

class SpeedTreeResourceData
{
public:
    static constexpr uint64_t kHeadBytes = 24;
    static constexpr uint32_t kGrassFlag = 1;

    // False when the head, the tree file or the NUL-terminated name does not lie inside `size`.
    static bool Read(const void* data, uint64_t size, SpeedTreeResourceView* out);
    // The view of data that Read accepted at load: the head's own counts are trusted then.
    static SpeedTreeResourceView View(const void* data);
    static void Write(const uint8_t* treeFile, uint32_t treeBytes, float scale, uint32_t flags, const char* name,
                      std::vector<uint8_t>& out);
};
