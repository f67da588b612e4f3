// Join parts' path types and guide splines over a world's resources: "pathresource" and the
// "pathtype" it names in the world's resource context, "spl" splines in the resource entity's asset
// package. Looked up on every call, so resources that arrive later are seen; nothing is cached.
#pragma once

#include "Src/Game/Paths/PathJoinPartBuilding.h"

#include <functional>

class ResourceContext;

namespace Game::PathsLib
{
class PathJoinResourceAdapter final : public PathJoinResources
{
public:
    // The context an entity's asset package sees, or null when the entity has none.
    using PackageContextOf = std::function<ResourceContext*(EntityID)>;
    // A resource's data by its "<name>:<extension>" key in a context, or null. The data must stay
    // valid until the call returns (the world's lookup holds a reference while it reads).
    using DataVisitor = std::function<void(const void* data)>;
    using DataLookup = std::function<void(ResourceContext*, const fStringA& key, const DataVisitor& visit)>;

    // Without a lookup the world's resource references are used.
    PathJoinResourceAdapter(ResourceContext* context, PackageContextOf packages, DataLookup lookup = {});

    bool FindJoinPathType(const fStringA& name, PathType& out) const override;
    bool FindGuideSpline(EntityID resourceEntity, const fStringA& name, std::vector<PathEdgeCurve>& pieces) const override;

    // The stored "pathresource" record: five name pointers (type, material, ground extrusion,
    // elevated extrusion, support; null for none) and the inherit flag byte.
    static constexpr uint64_t kPathResourceNames = 5;
    static constexpr uint64_t kPathResourceFlagOffset = 40;

private:
    void Visit(ResourceContext* context, const fStringA& name, const char* extension, const DataVisitor& visit) const;

    ResourceContext* m_context;
    PackageContextOf m_packages;
    DataLookup m_lookup;
};
} // namespace Game::PathsLib
