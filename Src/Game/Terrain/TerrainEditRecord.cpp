// Sorted merges of edit records: one pass over two sorted arrays, at most one entry per voxel out.
#include "Src/Game/Terrain/TerrainEditRecord.h"

#include <algorithm>

namespace Game::Terrain
{
namespace
{
template <typename Edit>
int CompareEditPoints(const Edit& a, const Edit& b)
{
    if (a.x != b.x)
        return a.x < b.x ? -1 : 1;
    if (a.y != b.y)
        return a.y < b.y ? -1 : 1;
    if (a.z != b.z)
        return a.z < b.z ? -1 : 1;
    return 0;
}

// Merges first and second into a new array that replaces target; on equal points the second's
// entry is kept.
template <typename Edit>
void MergeEditArrays(const fArray<Edit>& first, const fArray<Edit>& second, fArray<Edit>& target)
{
    fArray<Edit> merged;
    merged.Reserve(first.Count() + second.Count());
    uint64_t i = 0, j = 0;
    while (i < first.Count() && j < second.Count())
    {
        const int c = CompareEditPoints(first[i], second[j]);
        if (c < 0)
            merged.PushBack(first[i++]);
        else if (c > 0)
            merged.PushBack(second[j++]);
        else
        {
            merged.PushBack(second[j++]);
            ++i;
        }
    }
    for (; i < first.Count(); ++i)
        merged.PushBack(first[i]);
    for (; j < second.Count(); ++j)
        merged.PushBack(second[j]);
    target = static_cast<fArray<Edit>&&>(merged);
}

template <typename Edit>
void SortEditArray(fArray<Edit>& edits)
{
    // Stable: of several writes to one voxel the last stays last.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return CompareEditPoints(a, b) < 0; });
}
} // namespace

void TerrainEditRecord::SortEdits()
{
    SortEditArray(sampleEdits);
    SortEditArray(attributeEdits);
}

void TerrainEditRecord::MergeNewer(TerrainEditRecord& acc, const TerrainEditRecord& newer)
{
    MergeEditArrays(acc.sampleEdits, newer.sampleEdits, acc.sampleEdits);
    MergeEditArrays(acc.attributeEdits, newer.attributeEdits, acc.attributeEdits);
}

void TerrainEditRecord::MergeOlder(TerrainEditRecord& acc, const TerrainEditRecord& newer)
{
    MergeEditArrays(newer.sampleEdits, acc.sampleEdits, acc.sampleEdits);
    MergeEditArrays(newer.attributeEdits, acc.attributeEdits, acc.attributeEdits);
}
} // namespace Game::Terrain
