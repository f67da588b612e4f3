// Curves of prebuilt track elements: a chain of join point curves from the element's spline set,
// or, without one, the mid-line of two mesh splines, placed by a transform and scaled. A missing
// element or spline resource gives a curve of length 0 that answers the placement's frame.
#pragma once

#include "Src/Game/Track/RailCurve.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fSpline.h"
#include "kestro/src/core/strings/fStringA.h"

#include <memory>
#include <vector>

namespace Game::TrackLib
{
class TrackResourceSource;
struct TrackElementRecord;

// The spline resource name of one side: the text before the first '#', the kind, the rest; or,
// without '#', the name, '_' and the kind.
fStringA SplineResourceName(const fStringA& name, const char* kind);

class MeshSplineCurve final : public RailCurve
{
public:
    MeshSplineCurve(const TrackResourceSource& resources, EntityID entity, const fStringA& name);
    float GetLength() const override;
    fTransform GetTransform(float t) const override;

    struct Side
    {
        std::vector<std::unique_ptr<fSpline>> pieces;
        const float* start;
        const float* end;
        float length = 0.0f;
        bool allPresent = false;
        fVector3 startToEnd;
    };
    const Side& Left() const { return m_sides[0]; }
    const Side& Right() const { return m_sides[1]; }

private:
    void Load(const TrackResourceSource& resources, EntityID entity, Side& side, const fStringA& sideName);
    static void Evaluate(const Side& side, float t, fVector4& position, fVector4& tangent);

    Side m_sides[2];
};

class ElementCurve final : public RailCurve
{
public:
    // trackEntity's asset package resolves the element, its spline set and its splines.
    ElementCurve(const TrackResourceSource& resources, EntityID trackEntity, const fStringA& elementName,
                 const fTransformQ& placement, float scale);
    float GetLength() const override { return m_scale * m_pieceLength; }
    fTransform GetTransform(float t) const override;

    float Scale() const { return m_scale; }
    float PieceLengthSum() const { return m_pieceLength; }
    uint32_t PieceCount() const { return uint32_t(m_pieces.size()); }
    const RailCurve& Piece(uint32_t i) const { return *m_pieces[i]; }
    // 0 for a missing element.
    uint32_t Flags() const;
    const fStringA& Name() const { return m_name; }

private:
    fRotation m_rotation;
    fVector3 m_position;
    fStringA m_name;
    std::vector<std::unique_ptr<RailCurve>> m_pieces;
    const TrackElementRecord* m_element = nullptr;
    float m_pieceLength = 0.0f;
    float m_scale = 1.0f;
};
} // namespace Game::TrackLib
