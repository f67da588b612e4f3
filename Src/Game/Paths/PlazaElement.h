// Plaza elements: the pieces of geometry join parts and plazas are made of. A ShapePlazaElement
// owns a closed loop of outline edges and everything built from it; a PartPlazaElement stands for
// a path part a plaza absorbed and asks the part. Elements are immutable once built: every change
// makes a new element.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "Src/Game/Paths/PathPartBuilder.h"

#include <map>
#include <vector>

namespace Serialisation
{
class Reader;
class Writer;
} // namespace Serialisation

namespace Game::PathsLib
{
class PlazaElement;
using PlazaElementRef = fRefHandle<PlazaElement>;

// The end record of an end edge.
struct PathEndRecord
{
    fVector3 position;
    fVector3 direction;
    fVector1 width;
    bool onGround = false;
};

enum PlazaElementKind : uint32_t
{
    PlazaElementKind_Part = 0,
    PlazaElementKind_Shape = 1,
};

// The largest samples per curve a saved shape may ask for (the program's own maximum).
inline constexpr int32_t kPlazaMaxSubdivisions = 6;

class PlazaElement : public fRefCounted
{
public:
    static uint32_t ClassTypeID();
    uint32_t* GetTypeID(uint32_t& out) const;
    bool QueryClassFlag() const { return true; }

    virtual void CreateTransformedCopy(PlazaElementRef& out, const fTransformQ& from, const fTransformQ& to,
                                       const PathPartBuilder& builder, int32_t groundMode) const = 0;
    virtual fVector3 GetCentre() const = 0;
    virtual void GetEnds(fArray<PathEndRecord>& out) const = 0;
    virtual const fArray<PathEdgeElement>* GetEdges() const = 0;
    virtual bool IsGrounded() const = 0;
    virtual const PathPartRenderInfo* GetRenderInfo() const = 0;
    virtual void SetSupports(const PathEndCapMesh& mesh) = 0;
    virtual uint32_t GetElementKind() const = 0;
    virtual const PathCollisionHulls* GetPolylines() const = 0;
    virtual bool Contains(const fVector3& point) const = 0;
    virtual bool IsGeometryValid() const = 0;
    virtual void CollectForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const = 0;
    virtual void Save(Serialisation::Writer& writer, const PathPartSaveIndex& indices, uint32_t version) const = 0;

protected:
    ~PlazaElement() override = default;
};

class ShapePlazaElement final : public PlazaElement
{
public:
    using StoredEdges = std::map<uint64_t, fArray<PathEdgeElement>>;

    static fRefHandle<ShapePlazaElement> Create(const fArray<PathEdgeElement>& edges, int32_t subdivisions,
                                                const PathType& type, bool grounded, const PathPartBuilder& builder);
    fRefHandle<ShapePlazaElement> Clone() const;
    // Edge s becomes the replacement run, edge e is dropped and the edges strictly between them are
    // kept (with the caps) under the new run's end number so the end can be closed again.
    fRefHandle<ShapePlazaElement> CreateWithReplacedRun(const fArray<PathEdgeElement>& replacement,
                                                        const fArray<PathEdgeElement>& caps, uint64_t s, uint64_t e,
                                                        const PathPartBuilder& builder) const;
    // This element itself when end k has nothing stored.
    fRefHandle<ShapePlazaElement> CreateWithClosedEnd(uint64_t k, const PathPartBuilder& builder) const;
    // Null when the stream ends or fails inside the element, or asks for more than the largest
    // subdivision count.
    static fRefHandle<ShapePlazaElement> Load(Serialisation::Reader& reader, uint32_t version,
                                              const PathPartBuilder& builder);

    void CreateTransformedCopy(PlazaElementRef& out, const fTransformQ& from, const fTransformQ& to,
                               const PathPartBuilder& builder, int32_t groundMode) const override;
    fVector3 GetCentre() const override { return m_centre; }
    void GetEnds(fArray<PathEndRecord>& out) const override;
    const fArray<PathEdgeElement>* GetEdges() const override { return &m_edges; }
    bool IsGrounded() const override { return m_grounded; }
    const PathPartRenderInfo* GetRenderInfo() const override { return &m_renderInfo; }
    void SetSupports(const PathEndCapMesh& mesh) override;
    uint32_t GetElementKind() const override { return PlazaElementKind_Shape; }
    const PathCollisionHulls* GetPolylines() const override { return &m_polylines; }
    bool Contains(const fVector3& point) const override;
    bool IsGeometryValid() const override { return m_outlinePoints.Count() > 2 && !m_polylines.IsEmpty(); }
    void CollectForSave(fArray<PathPartRef>&, PathPartSaveIndex&) const override {}
    void Save(Serialisation::Writer& writer, const PathPartSaveIndex& indices, uint32_t version) const override;

    const PathOutline& Outline() const { return m_outline; }
    const PathOutline& CollisionOutline() const { return m_collisionOutline; }
    const PathOutline& InnerOutline() const { return m_innerOutline; }
    const PathOutline& OutlinePoints() const { return m_outlinePoints; }
    const PathPartBounds& Bounds() const { return m_bounds; }
    const StoredEdges& Stored() const { return m_storedEdges; }
    const PathType& Type() const { return m_pathType; }
    int32_t Subdivisions() const { return m_subdivisions; }

private:
    void Build(const PathPartBuilder& builder);
    void BuildOutlines(const PathPartBuilder& builder, PathOutline& buildOutline);
    void RenumberEnds();

    int32_t m_subdivisions = 6;
    fVector3 m_centre = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    PathOutline m_outline;
    fArray<PathEdgeElement> m_edges;
    PathPartBounds m_bounds = PathPartBounds::Empty();
    PathCollisionHulls m_polylines;
    PathPartRenderInfo m_renderInfo;
    PathOutline m_collisionOutline;
    PathOutline m_outlinePoints;
    PathOutline m_innerOutline;
    StoredEdges m_storedEdges;
    PathType m_pathType;
    bool m_grounded = false;
};

class PartPlazaElement final : public PlazaElement
{
public:
    static fRefHandle<PartPlazaElement> Create(PathPartRef part);
    // Null when the index names no part read so far (or a part that is none).
    static fRefHandle<PartPlazaElement> Load(Serialisation::Reader& reader, const std::vector<PathPartRef>& partsSoFar);

    void CreateTransformedCopy(PlazaElementRef& out, const fTransformQ& from, const fTransformQ& to,
                               const PathPartBuilder& builder, int32_t groundMode) const override;
    fVector3 GetCentre() const override { return *m_part->Centre(); }
    void GetEnds(fArray<PathEndRecord>& out) const override;
    const fArray<PathEdgeElement>* GetEdges() const override { return m_part->GetElements(); }
    bool IsGrounded() const override { return m_part->IsGrounded(); }
    const PathPartRenderInfo* GetRenderInfo() const override { return m_part->GetRenderGeometry(); }
    void SetSupports(const PathEndCapMesh& mesh) override { m_part->SetEndCapMesh(mesh); }
    uint32_t GetElementKind() const override { return PlazaElementKind_Part; }
    const PathCollisionHulls* GetPolylines() const override { return m_part->GetCollisionHulls(); }
    bool Contains(const fVector3& point) const override { return m_part->Contains(point); }
    bool IsGeometryValid() const override { return m_part->IsValid(PathPartBuilder()); }
    void CollectForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const override;
    void Save(Serialisation::Writer& writer, const PathPartSaveIndex& indices, uint32_t version) const override;

    const PathPartRef& Part() const { return m_part; }

private:
    PathPartRef m_part;
};
} // namespace Game::PathsLib
