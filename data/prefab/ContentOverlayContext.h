// What the prefab manager uses of its world's content overlay: the enumeration of its resources
// (root prefabs) and its use as the script state's current resource scope while entities are built.
#pragma once

class LuaStateHolder;

namespace Prefabs
{
class ContentOverlayVisitor
{
public:
    virtual void VisitResource(const char* typeTag, const char* name) = 0;

protected:
    ~ContentOverlayVisitor() = default;
};

class ContentOverlayContext
{
public:
    virtual void EnumerateResources(ContentOverlayVisitor& visitor) = 0;
    // Makes the overlay the state's current resource scope; gives the scope it replaced, which
    // RestoreScope puts back.
    virtual void* InstallAsCurrentScope(LuaStateHolder* state) = 0;
    virtual void RestoreScope(LuaStateHolder* state, void* previous) = 0;

protected:
    ~ContentOverlayContext() = default;
};
} // namespace Prefabs
