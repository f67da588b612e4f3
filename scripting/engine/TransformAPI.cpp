// The transform script class: entity transforms, world transforms and re-parenting through the
// world's TransformManager. Arguments are validated before the manager is reached; a call
// without a world (no manager) writes nothing and returns nothing.
#include "scripting/engine/TransformAPI.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaScript.h"
#include "script/host/values/ValueArgs.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/EngineScriptServices.h"

// Script calls are turned into reads and writes on the TransformManager that Initialise cached,
// and the answers are pushed back as Lua results. Writes go to local transforms or to the parent
// link; world transforms are only read. Until Initialise has found a manager, self->Manager() is
// null and the handlers take their no-world path. The hierarchy report has its own route:
// DebugReportHierarchy goes through ReportHierarchy to WalkHierarchy, which holds the manager's
// hierarchy lock shared while TrWalkSiblings recurses.
KESTRO_LOG_CHANNEL_EXTERN(g_logLuaManager);

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using TransformAPI = Kestro::LuaScript::API::Transform;

namespace
{
const char kTransformLabel[] = "Transform";

// Opens a handler and supplies the `self` and `ctx` that its body uses, so it must come before any
// argument is read.
#define TRANSFORM_METHOD(method) KESTRO_SCRIPT_METHOD(TransformAPI, kTransformLabel, method)

// Orientation x, y, z, w and position x, y, z; the position's fourth lane takes no part.
bool TrTransformQIsFinite(const fTransformQ& t)
{
    for (int i = 0; i < 4; ++i)
        if (!LuaScript::Values::IsFinite(t.orientation[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        if (!LuaScript::Values::IsFinite(t.position[i]))
            return false;
    return true;
}

// Only the boolean true sets a keep-world flag.
bool TrKeepWorld(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

// An id argument that must not be absent, unconvertible or 0; raises `text` at the caller's line.
EntityID TrRequireId(const ArgumentContext& ctx, int i, const char* text)
{
    // The fallback 0 folds an absent argument into the same test as an explicit 0, so one message
    // covers both.
    const int64_t id = LuaScript::OptInt64(ctx, i, 0);
    if (id == 0)
        LuaScript::RaiseAt(ctx.state, text);
    return EntityID(id);
}

// Answers a boolean even without a world. A missing id reads as 0, and the && chain gives false
// for it, or for a null manager, before GetTransformIndex is called.
int TrHasTransform(lua_State* L)
{
    TRANSFORM_METHOD("HasTransform");
    const EntityID entity = EntityID(LuaScript::OptInt64(ctx, 1, 0));
    TransformManager* transforms = self->Manager();
    lua_pushboolean(L, entity != 0 && transforms && transforms->GetTransformIndex(entity) != kNoTransform);
    return 1;
}

int TrSetTransform(lua_State* L)
{
    TRANSFORM_METHOD("SetTransform");
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    const fTransformQ* t = LuaScript::OptObject<fTransformQ>(ctx, 2);
    // Without a transform object the call ends quietly; the finite test below may therefore
    // dereference the pointer.
    if (!t)
        return 0;
    // A NaN or infinity stored here would carry into whatever is computed from this transform, so
    // it is refused before the write. The error is raised even when there is no world.
    if (!TrTransformQIsFinite(*t))
        LuaScript::RaiseAt(L, "SetTransform: transformQ was not finite");
    if (TransformManager* transforms = self->Manager())
        transforms->SetLocalTransform(entity, *t);
    return 0;
}

int TrSetPosition(lua_State* L)
{
    TRANSFORM_METHOD("SetPosition");
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    // The fallback is the zero vector, so falling back to it writes position 0, 0, 0, while
    // SetTransform and SetOrientation write nothing when their object is missing. The fourth lane
    // is written as 0 whatever p holds.
    const LuaScript::Float4 p = LuaScript::OptVector3(ctx, 2, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    if (TransformManager* transforms = self->Manager())
        transforms->SetLocalPosition(entity, fVector3(p.x, p.y, p.z, 0.0f));
    return 0;
}

int TrSetOrientation(lua_State* L)
{
    TRANSFORM_METHOD("SetOrientation");
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    const fQuaternion* q = LuaScript::OptObject<fQuaternion>(ctx, 2);
    TransformManager* transforms = self->Manager();
    // Both must be present: a null q is no error, it just leaves the orientation unchanged.
    if (q && transforms)
        transforms->SetLocalOrientation(entity, *q);
    return 0;
}

// The getters answer nil for an entity without a transform, and nothing without a world.
int TrNoTransform(lua_State* L, TransformAPI* self)
{
    // The two cases differ in the result count: 0 results without a manager, 1 result (nil) when
    // the manager exists but the entity has no transform.
    if (!self->Manager())
        return 0;
    lua_pushnil(L);
    return 1;
}

// The three local getters share their error text.
const fTransformQ* TrLocalOf(TransformAPI* self, const ArgumentContext& ctx)
{
    const EntityID entity = TrRequireId(ctx, 1, "GetTransformImpl: Null nEntityID (0) specified");
    TransformManager* transforms = self->Manager();
    // Null covers both a missing manager and a missing transform. Callers hand it on to
    // TrNoTransform, which looks at the manager again to tell the two apart.
    return transforms ? transforms->GetLocalTransform(entity) : nullptr;
}

int TrGetTransform(lua_State* L)
{
    TRANSFORM_METHOD("GetTransform");
    const fTransformQ* t = TrLocalOf(self, ctx);
    if (!t)
        return TrNoTransform(L, self);
    LuaScript::PushTransformQ(L, *t);
    return 1;
}

int TrGetPosition(lua_State* L)
{
    TRANSFORM_METHOD("GetPosition");
    const fTransformQ* t = TrLocalOf(self, ctx);
    if (!t)
        return TrNoTransform(L, self);
    lua_pushvector3(L, t->position.X(), t->position.Y(), t->position.Z());
    return 1;
}

int TrGetOrientation(lua_State* L)
{
    TRANSFORM_METHOD("GetOrientation");
    const fTransformQ* t = TrLocalOf(self, ctx);
    if (!t)
        return TrNoTransform(L, self);
    LuaScript::PushQuaternion(L, t->orientation);
    return 1;
}

int TrCalculateWorldTransform(lua_State* L)
{
    TRANSFORM_METHOD("CalculateWorldTransform");
    const EntityID entity = TrRequireId(ctx, 1, "CalculateWorldTransformImpl: Null nEntityID (0) specified");
    TransformManager* transforms = self->Manager();
    // The index is tested first, so GetWorldTransform is asked only about an entity that has a
    // transform.
    if (!transforms || transforms->GetTransformIndex(entity) == kNoTransform)
        return TrNoTransform(L, self);
    LuaScript::PushTransformQ(L, transforms->GetWorldTransform(entity));
    return 1;
}

int TrGetParent(lua_State* L)
{
    TRANSFORM_METHOD("GetParent");
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    TransformManager* transforms = self->Manager();
    // Parent 0 stands for no parent and also for no manager; either way the script gets no result
    // at all, not a nil.
    const EntityID parent = transforms ? transforms->GetParentEntity(entity) : 0;
    if (parent == 0)
        return 0;
    lua_pushinteger(L, lua_Integer(parent));
    return 1;
}

int TrSetParent(lua_State* L)
{
    TRANSFORM_METHOD("SetParent");
    // Both ids are checked before anything changes. A parent of 0 raises and does not mean the
    // root; SetParentToRoot is the call for that.
    const EntityID child = TrRequireId(ctx, 1, "SetParent: Null nChildEntityID (0) specified");
    const EntityID parent = TrRequireId(ctx, 2, "SetParent: Null nParentEntityID (0) specified");
    // A parent without a transform, or one below the child (a cycle), leaves the hierarchy as it is.
    if (TransformManager* transforms = self->Manager())
        transforms->SetParent(child, parent, TrKeepWorld(ctx, 3));
    return 0;
}

int TrSetParentToRoot(lua_State* L)
{
    TRANSFORM_METHOD("SetParentToRoot");
    const EntityID child = LuaScript::RequireEntityID(ctx, 1);
    if (TransformManager* transforms = self->Manager())
        transforms->ClearParent(child, TrKeepWorld(ctx, 2));
    return 0;
}

int TrDebugReportHierarchy(lua_State* L)
{
    TRANSFORM_METHOD("DebugReportHierarchy");
    // Here id 0 is valid, so it is not checked: an absent argument reports the whole hierarchy
    // from the root's children.
    self->DebugReportHierarchy(EntityID(LuaScript::OptInt64(ctx, 1, 0)));
    return 0;
}

// The handlers have internal linkage, so a script can reach one only through its row here. The
// string is the name scripts use.
const LuaScript::MethodEntry kTransformMethods[] = {
    {"HasTransform", &TrHasTransform},
    {"SetTransform", &TrSetTransform},
    {"SetPosition", &TrSetPosition},
    {"SetOrientation", &TrSetOrientation},
    {"GetTransform", &TrGetTransform},
    {"GetPosition", &TrGetPosition},
    {"GetOrientation", &TrGetOrientation},
    {"CalculateWorldTransform", &TrCalculateWorldTransform},
    {"GetParent", &TrGetParent},
    {"SetParent", &TrSetParent},
    {"SetParentToRoot", &TrSetParentToRoot},
    {"DebugReportHierarchy", &TrDebugReportHierarchy},
};

// Each sibling chain from `first`: the transform's line, its children one level deeper, then its
// next sibling. Under the hierarchy lock shared (taken by the caller).
void TrWalkSiblings(const TransformManager& transforms, uint32_t first, uint32_t depth,
                  void (*line)(void*, const char*), void* user)
{
    // One buffer serves all siblings of this level, and each recursion has its own. `line` must
    // therefore copy the text if it wants to keep it after returning.
    fStringA text;
    for (uint32_t slot = first; slot != kNoTransform; slot = transforms.NextSiblingSlot(slot))
    {
        // An empty string padded to width `depth` gives the indent. If 7 has children 8 and 9, and
        // 8 has child 10, a report from 7 gives "7", " 8", "  10", " 9", with the first line
        // written by WalkHierarchy.
        String::Printf(text, "%*s%llu", int(depth), "", static_cast<unsigned long long>(transforms.EntityAt(slot)));
        line(user, text.CStr());
        // Siblings are handled by the loop and only children recurse, so the stack grows with the
        // depth of the hierarchy and not with its width. A slot without children passes
        // kNoTransform and the inner loop ends at once.
        TrWalkSiblings(transforms, transforms.FirstChildSlot(slot), depth + 1, line, user);
    }
}
} // namespace

namespace Kestro::LuaScript::API
{
void Transform::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Transform>(stateHandle->State());
}

void Transform::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Transform>(L, table, name);
}

void Transform::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // Cleared before the lookups, so an early return leaves null and not the manager of an earlier
    // context.
    m_transforms = nullptr;
    ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(context);
    if (!managers || !managers->Registries())
        return;
    const int32_t id = managers->Registries()->components.FindTransformID();
    // The sign test must precede the cast, as -1 would turn into index 4294967295. The
    // dynamic_cast yields null if the manager under that id is of another type.
    if (id >= 0)
        m_transforms = dynamic_cast<TransformManager*>(managers->Manager(uint32_t(id)));
}

void Transform::WalkHierarchy(EntityID entity, void (*line)(void*, const char*), void* user) const
{
    TransformManager* transforms = m_transforms;
    if (!transforms)
        return;
    uint32_t first = kNoTransform;
    uint32_t depth = 0;
    fReadWriteLock& lock = transforms->HierarchyLock();
    // Slots and sibling links are read from here to the release, so they must not change in
    // between. `line` runs with the lock held: it should be short, return normally and leave the
    // hierarchy alone.
    lock.AcquireShared();
    if (entity != 0)
    {
        const uint32_t slot = transforms->FindSlot(entity);
        if (slot == kNoTransform)
        {
            // This early exit needs its own release; an entity without a transform produces no
            // lines.
            lock.ReleaseShared();
            return;
        }
        fStringA text;
        String::Printf(text, "%llu", static_cast<unsigned long long>(entity));
        line(user, text.CStr());
        // The entity's own line is already written, so the walk starts at its children with depth
        // 1. Starting at its own slot would also walk its siblings.
        first = transforms->FirstChildSlot(slot);
        depth = 1;
    }
    else
    {
        // The root slot gets no line itself, so its children are at depth 0.
        first = transforms->FirstChildSlot(TransformManager::kRootSlot);
    }
    TrWalkSiblings(*transforms, first, depth, line, user);
    lock.ReleaseShared();
}

void Transform::DebugReportHierarchy(EntityID entity) const
{
    // The text goes in as a "%s" argument, so it is never read as a format string.
    ReportHierarchy(entity, [](const char* text) { fLogDebug(g_logLuaManager, "LuaManager", "%s", text); });
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<TransformAPI>::Register(lua_State* L)
{
    CreateClassTable<TransformAPI>(L);
    SetMethods(L, kTransformMethods);
}
