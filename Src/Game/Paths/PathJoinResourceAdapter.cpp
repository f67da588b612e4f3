// Path types and guide splines of join parts from the world's resources.
#include "Src/Game/Paths/PathJoinResourceAdapter.h"

#include "Src/Game/Paths/PathCurves.h"
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <cstring>

namespace Game::PathsLib
{
// Resolves names to path types and spline pieces. Both finders go through Visit, which builds the
// key and calls the visitor only when data is found, so they learn of success from flags the
// visitor sets. Path types come from the context given here, splines from the one the package
// callback returns for the entity.
PathJoinResourceAdapter::PathJoinResourceAdapter(ResourceContext* context, PackageContextOf packages, DataLookup lookup)
    : m_context(context), m_packages(std::move(packages)), m_lookup(std::move(lookup))
{
}

void PathJoinResourceAdapter::Visit(ResourceContext* context, const fStringA& name, const char* extension,
                                    const DataVisitor& visit) const
{
    // A null context or empty name returns without calling the visitor, so callers see it as not
    // found.
    if (!context || !name.CStr() || !name.CStr()[0])
        return;
    // Names carry their type: "<name>:<extension>".
    fStringA key(name);
    key.AppendCString(":");
    key.AppendCString(extension);
    if (m_lookup)
    {
        m_lookup(context, key, visit);
        return;
    }
    // The reference stays in scope until the visitor returns, so the data is read while it is
    // held.
    ResourceReference reference{key, context};
    if (const void* data = reference.Data())
        visit(data);
}

bool PathJoinResourceAdapter::FindJoinPathType(const fStringA& name, PathType& out) const
{
    const char* names[kPathResourceNames] = {};
    bool inherit = false, haveResource = false;
    Visit(m_context, name, "pathresource", [&](const void* data) {
        // Five 8-byte pointers fill bytes 0 to 39, which puts the flag at byte 40 directly after
        // them.
        std::memcpy(names, data, sizeof(names));
        inherit = static_cast<const uint8_t*>(data)[kPathResourceFlagOffset] != 0;
        haveResource = true;
    });
    // The first name is the path type and is required; the other four may be null or empty and
    // then become default symbols.
    if (!haveResource || !names[0])
        return false;
    bool queue = false, haveType = false;
    Visit(m_context, fStringA(names[0]), "pathtype", [&](const void* data) {
        queue = static_cast<const uint8_t*>(data)[0] == 1;
        haveType = true;
    });
    if (!haveType)
        return false;
    auto intern = [](const char* text) { return text && text[0] ? SymbolHandle(text) : SymbolHandle(); };
    out = PathType(queue, inherit, intern(names[0]), intern(names[1]), intern(names[2]), intern(names[3]),
                   intern(names[4]));
    return true;
}

bool PathJoinResourceAdapter::FindGuideSpline(EntityID resourceEntity, const fStringA& name,
                                              std::vector<PathEdgeCurve>& pieces) const
{
    ResourceContext* package = m_packages ? m_packages(resourceEntity) : nullptr;
    bool found = false;
    Visit(package, name, "spl", [&](const void* data) {
        const SplineRes& spline = *static_cast<const SplineRes*>(data);
        // Set before the segments are read, so a spline without any still counts as found. Pieces
        // are appended to whatever the caller's vector holds.
        found = true;
        for (uint32_t i = 0; i < spline.SegmentCount(); ++i)
        {
            fBezierCurve curve;
            // The first unreadable segment ends the loop, and the pieces before it are kept.
            if (!SplineRes::GetSegment(spline, i, curve))
                break;
            PathEdgeCurve piece;
            for (int k = 0; k < 4; ++k)
                piece.p[k] = curve.P[k];
            pieces.push_back(piece);
        }
    });
    return found;
}
} // namespace Game::PathsLib
