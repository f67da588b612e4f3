// Reading segments out of stored spline nodes, float or packed.
#include "kestro/src/core/kestromath/SplineRes.h"

#include <cstring>

namespace
{
// Turns two neighbouring stored nodes into the four control points of a cubic segment. ReadNode
// brings the float and the packed form to one shape, a position and two handle offsets with lane 3
// zero, so GetSegment needs no knowledge of the storage. Records are copied out with memcpy, which
// puts no alignment demand on the stored array.
struct NodePoints
{
    __m128 position, inHandle, outHandle;
};

// Does no range check; k must be below nodeCount, which GetSegment ensures for both of its reads.
NodePoints ReadNode(const SplineRes& res, uint32_t k)
{
    const uint8_t* base = static_cast<const uint8_t*>(res.nodes);
    NodePoints n;
    if (res.flags & SplineRes::kFlagPacked)
    {
        SplinePackedHeader header;
        SplinePackedNode node;
        std::memcpy(&header, base, sizeof(header));
        // The header fills the first 16-byte slot, so node 0 starts at byte 16 and node 2 at byte
        // 48.
        std::memcpy(&node, base + sizeof(SplinePackedNode) * (k + 1), sizeof(node));
        const __m128 offset = _mm_setr_ps(header.positionOffset[0], header.positionOffset[1], header.positionOffset[2], 0.0f);
        // A stored 100 with scale 0.5 and offset 10 gives 60.
        n.position = _mm_setr_ps(node.position[0], node.position[1], node.position[2], 0.0f) * _mm_set1_ps(header.positionScale)
                     + offset;
        const __m128 handleScale = _mm_set1_ps(node.handleScale);
        // Handles are relative to their node, so the header's offset and scale do not apply to
        // them.
        n.inHandle = _mm_setr_ps(node.inHandle[0], node.inHandle[1], node.inHandle[2], 0.0f) * handleScale;
        n.outHandle = _mm_setr_ps(node.outHandle[0], node.outHandle[1], node.outHandle[2], 0.0f) * handleScale;
    }
    else
    {
        SplineNode node;
        std::memcpy(&node, base + sizeof(SplineNode) * k, sizeof(node));
        n.position = _mm_setr_ps(node.position[0], node.position[1], node.position[2], 0.0f);
        n.inHandle = _mm_setr_ps(node.inHandle[0], node.inHandle[1], node.inHandle[2], 0.0f);
        n.outHandle = _mm_setr_ps(node.outHandle[0], node.outHandle[1], node.outHandle[2], 0.0f);
    }
    return n;
}
} // namespace

bool SplineRes::GetSegment(const SplineRes& res, uint32_t i, fBezierCurve& out)
{
    // With 4 nodes, i may be 0 to 2, so node i + 1 is at most 3.
    if (!res.nodes || i >= res.SegmentCount())
        return false;
    const NodePoints a = ReadNode(res, i);
    const NodePoints b = ReadNode(res, i + 1);
    out.P[0] = fLane::WithW(a.position, 1.0f);
    out.P[1] = fLane::WithW(a.position + a.outHandle, 1.0f);
    out.P[2] = fLane::WithW(b.position + b.inHandle, 1.0f);
    out.P[3] = fLane::WithW(b.position, 1.0f);
    return true;
}

fStringA SplineRes::MakeSymbolKey(const fStringA& name)
{
    static const char kSuffix[] = ":spl";
    // The size of the array counts the terminating zero, which must not become part of the key.
    return fStringA::Concat(name.CStr(), name.Length(), kSuffix, sizeof(kSuffix) - 1);
}
