// The scene-graph script class: argument checks, the value factory that turns script tables into
// render parameter groups, and the messages to the render side.
#include "render/core/script/SceneGraphAPI.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/WorldSystems.h"
#include "render/core/fRenderParameter.h"
#include "render/core/fRenderParameterValues.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/SceneGraphObjectComponentManager.h"
#include "render/views/SceneGraphPosting.h"
#include "script/host/LuaScript.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/EngineScriptServices.h"

#include <cstring>
#include <strings.h>
#include <vector>

using namespace Kestro::Lua;
using SceneGraphAPI = Kestro::LuaScript::API::SceneGraph;

namespace
{
const char kSceneGraphLabel[] = "Kestro::LuaScript::API::SceneGraph";

// Opens each script function below and supplies the ctx and self they use.
#define SCENEGRAPH_METHOD(method) KESTRO_SCRIPT_METHOD(SceneGraphAPI, kSceneGraphLabel, method)

// The text Lua gives a string or number value; null for anything else. The copy keeps a number
// key from being turned into a string in place (lua_next needs the key as it is).
fStringA SgValueText(lua_State* L, int index, bool* ok)
{
    const int t = lua_type(L, index);
    *ok = t == LUA_TSTRING || t == LUA_TNUMBER;
    if (!*ok)
        return fStringA();
    lua_pushvalue(L, index);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    fStringA text(s ? s : "");
    // The stack must be left as it was found, since callers run this in the middle of a lua_next
    // walk.
    lua_pop(L, 1);
    return text;
}

// A nil value gives 0, so a typed float without a value becomes 0.0.
float SgFloat(lua_State* L, int index)
{
    int ok = 0;
    const lua_Number n = lua_tonumberx(L, index, &ok);
    return ok ? float(n) : 0.0f;
}

// Floats, integers, and strings only when the whole string is a number.
float SgFloatElement(lua_State* L, int index) { return lua_type(L, index) == LUA_TNUMBER || lua_type(L, index) == LUA_TSTRING ? SgFloat(L, index) : 0.0f; }

// By Lua's integer rules 3.0 and "7" convert, while 3.5 has no exact integer and gives 0.
int64_t SgInt(lua_State* L, int index)
{
    int ok = 0;
    const lua_Integer v = lua_tointegerx(L, index, &ok);
    return ok ? int64_t(v) : 0;
}

// Any result but 1 counts as a failed conversion and gives the null entity 0.
uint64_t SgEntity(lua_State* L, int index)
{
    lua_Integer v = 0;
    return lua_tointegernumber(L, index, &v) == 1 ? uint64_t(v) : 0;
}

// Drops the ok flag, so a value that is neither text nor number becomes an empty string instead of
// being skipped.
fStringA SgString(lua_State* L, int index)
{
    bool ok = false;
    return SgValueText(L, index, &ok);
}

// The values of a table in traversal order, each read by `read` at the value's stack slot.
template <typename T, typename Read>
std::vector<T> SgElements(lua_State* L, int table, Read read)
{
    std::vector<T> out;
    // The key and value pushed by the walk would shift a relative index, so it is made absolute
    // first.
    table = lua_absindex(L, table);
    lua_pushnil(L);
    while (lua_next(L, table))
    {
        // The value is on top of the stack here. The reader must leave the stack balanced, or the
        // pop below removes the wrong slot and lua_next loses its key.
        out.push_back(read(L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    return out;
}

// Returns a raw new object; AddEntries hands it on to its group through AddChild.
template <class P, typename T>
fRenderParameter* SgSingle(const char* name, const T& v)
{
    return new P(name, v, T{}, T{}, true);
}

template <class P, typename T>
fRenderParameter* SgArray(const char* name, const std::vector<T>& v)
{
    // The copy supplies a non-const pointer. It is gone when this function returns, so the pointer
    // is good only during the constructor call.
    std::vector<T> copy(v);
    return new P(name, copy.data(), uint32_t(copy.size()), T{}, T{}, true);
}

// The creators share one signature so that the factory can keep them in its lookup maps by kind
// name.
fRenderParameter* SgMakeString(const char* n, lua_State* L, int i) { return SgSingle<fRenderParameterString>(n, SgString(L, i)); }
fRenderParameter* SgMakeFloat(const char* n, lua_State* L, int i) { return SgSingle<fRenderParameterFloat>(n, SgFloat(L, i)); }
fRenderParameter* SgMakeInt(const char* n, lua_State* L, int i) { return SgSingle<fRenderParameterInt>(n, int32_t(SgInt(L, i))); }
// The value is narrowed to 32 bits, so -1 becomes 4294967295.
fRenderParameter* SgMakeUInt(const char* n, lua_State* L, int i) { return SgSingle<fRenderParameterUInt>(n, uint32_t(SgInt(L, i))); }
// Follows Lua truth: only nil and false give 0, so the number 0 is stored as 1. Boolean arguments
// of the script methods are stricter, see SgBoolArgument.
fRenderParameter* SgMakeBool(const char* n, lua_State* L, int i) { return SgSingle<fRenderParameterBool>(n, uint8_t(lua_toboolean(L, i) ? 1 : 0)); }
fRenderParameter* SgMakeEntity(const char* n, lua_State* L, int i) { return SgSingle<fRenderParameterEntity>(n, SgEntity(L, i)); }

// Elements count even when they are not numbers: {1, "x", 3} is a valid vector3 with 0 in the
// middle, while {1, 2} is refused because its size is not 3.
template <class P, uint32_t N>
fRenderParameter* SgMakeVector(const char* n, lua_State* L, int i)
{
    if (lua_type(L, i) != LUA_TTABLE)
        return nullptr;
    const std::vector<float> v = SgElements<float>(L, i, SgFloatElement);
    // A vector of another number of components is no vector.
    if (v.size() != N)
        return nullptr;
    // With N = 2 only x and y are assigned; z and w stay as the value type's constructor leaves
    // them.
    fRenderParameterVec4 value;
    float* lanes[4] = {&value.x, &value.y, &value.z, &value.w};
    for (uint32_t k = 0; k < N; ++k)
        *lanes[k] = v[k];
    return new P(n, value, fRenderParameterVec4{}, fRenderParameterVec4{}, true);
}

// Packs as alpha, red, green, blue from the top byte down. {255, 128, 0} gives 0xFFFF8000 with
// full alpha, and {255, 128, 0, 64} gives 0x40FF8000, since alpha comes last in the table but
// first in the result.
fRenderParameter* SgMakeColour(const char* n, lua_State* L, int i)
{
    if (lua_type(L, i) != LUA_TTABLE)
        return nullptr;
    const std::vector<int64_t> v = SgElements<int64_t>(L, i, SgInt);
    // Clamps before the shift, so 300 becomes 255 instead of spilling into the next channel, and
    // -5 becomes 0.
    auto channel = [](int64_t c) { return uint32_t(c < 0 ? 0 : c > 255 ? 255 : c); };
    uint32_t packed;
    // A single element is taken as a colour that is already packed, so it is cut to 32 bits and
    // not clamped.
    if (v.size() == 1)
        packed = uint32_t(v[0]);
    else if (v.size() == 3)
        packed = 0xFF000000u | channel(v[0]) << 16 | channel(v[1]) << 8 | channel(v[2]);
    else if (v.size() == 4)
        packed = channel(v[3]) << 24 | channel(v[0]) << 16 | channel(v[1]) << 8 | channel(v[2]);
    else
        return nullptr;
    return new fRenderParameterColour(n, packed, 0u, 0u, true);
}

fRenderParameter* SgMakeStringArray(const char* n, lua_State* L, int i) { return SgArray<fRenderParameterStringArray>(n, SgElements<fStringA>(L, i, SgString)); }
fRenderParameter* SgMakeFloatArray(const char* n, lua_State* L, int i) { return SgArray<fRenderParameterFloatArray>(n, SgElements<float>(L, i, SgFloatElement)); }
fRenderParameter* SgMakeIntArray(const char* n, lua_State* L, int i)
{
    // Narrows element by element, so the vector's type matches what the array parameter takes.
    return SgArray<fRenderParameterIntArray>(n, SgElements<int32_t>(L, i, [](lua_State* s, int k) { return int32_t(SgInt(s, k)); }));
}
fRenderParameter* SgMakeUIntArray(const char* n, lua_State* L, int i)
{
    return SgArray<fRenderParameterUIntArray>(n, SgElements<uint32_t>(L, i, [](lua_State* s, int k) { return uint32_t(SgInt(s, k)); }));
}
fRenderParameter* SgMakeBoolArray(const char* n, lua_State* L, int i)
{
    return SgArray<fRenderParameterBoolArray>(n, SgElements<uint8_t>(L, i, [](lua_State* s, int k) { return uint8_t(lua_toboolean(s, k) ? 1 : 0); }));
}
fRenderParameter* SgMakeEntityArray(const char* n, lua_State* L, int i) { return SgArray<fRenderParameterEntityArray>(n, SgElements<uint64_t>(L, i, SgEntity)); }
// Stands in the array map for kinds that have no array form; the null result means that no
// parameter is added.
fRenderParameter* SgMakeNothing(const char*, lua_State*, int) { return nullptr; }

// Arguments after trailing nils are dropped.
int SgArgumentCount(const ::LuaScript::ArgumentContext& ctx)
{
    int n = ctx.count;
    // The comparison covers both nil and LUA_TNONE, which is one below it. SetHidden(id, true,
    // nil) counts as two arguments.
    while (n > 0 && lua_type(ctx.state, ::LuaScript::ArgumentIndex(ctx, n)) <= LUA_TNIL)
        --n;
    return n;
}

// An entity argument by the machine's exact conversion; 0 when absent or not convertible.
uint64_t SgEntityArgument(const ::LuaScript::ArgumentContext& ctx, int i, int count)
{
    if (i > count)
        return 0;
    int ok = 0;
    const lua_Integer v = lua_tointegerx(ctx.state, ::LuaScript::ArgumentIndex(ctx, i), &ok);
    return ok ? uint64_t(v) : 0;
}

// Only the boolean true passes; 1 and "true" count as false, as does a missing argument.
bool SgBoolArgument(const ::LuaScript::ArgumentContext& ctx, int i, int count)
{
    if (i > count)
        return false;
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    return lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

[[noreturn]] void SgRaise(lua_State* L, const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format. luaL_error
    // does not return, so nothing after a call to SgRaise runs.
    luaL_error(L, "%s", text);
    __builtin_unreachable();
}

// The table argument's stack slot, or 0 (an empty table) for anything else.
int SgTableArgument(const ::LuaScript::ArgumentContext& ctx, int i, int count)
{
    if (i > count)
        return 0;
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    return lua_type(ctx.state, index) == LUA_TTABLE ? index : 0;
}

int SgSetVisibilityProvider(lua_State* L)
{
    SCENEGRAPH_METHOD("SetVisibilityProvider");
    const int count = SgArgumentCount(ctx);
    const uint64_t entity = SgEntityArgument(ctx, 1, count);
    const uint64_t provider = SgEntityArgument(ctx, 2, count);
    // A null text means success; any other result is raised as a script error.
    if (const char* error = SceneGraphPosting::ProviderError(self->SetVisibilityProvider(entity, provider)))
        SgRaise(L, error);
    return 0;
}

int SgSetHidden(lua_State* L)
{
    SCENEGRAPH_METHOD("SetHidden");
    const int count = SgArgumentCount(ctx);
    const bool hidden = SgBoolArgument(ctx, 2, count);
    const bool recursive = SgBoolArgument(ctx, 3, count);
    const uint64_t entity = SgEntityArgument(ctx, 1, count);
    // Zero is tested first because RenderHandle also returns -1 for it, and the script would then
    // get the less exact message.
    if (entity == 0)
        SgRaise(L, "SetHidden: Null entityID (0) specified");
    if (self->RenderHandle(entity) < 0)
        SgRaise(L, "SetHidden: Entity is not in the scene graph");
    self->SetHidden(entity, hidden, recursive);
    return 0;
}

int SgSetUIColour(lua_State* L)
{
    SCENEGRAPH_METHOD("SetUIColour");
    // A missing channel is 0 and a large one is cut to 255. That includes alpha: SetUIColour(255,
    // 128, 0) packs to 0x00FF8000, which has zero alpha.
    auto channel = [&ctx](int i) {
        const uint32_t v = ::LuaScript::OptUInt32(ctx, i, 0);
        return v < 255 ? v : 255u;
    };
    const uint32_t colour = channel(4) << 24 | channel(1) << 16 | channel(2) << 8 | channel(3);
    self->SetUIColour(colour, ::LuaScript::OptUInt32(ctx, 5, 0));
    return 0;
}

int SgSetParameters(lua_State* L)
{
    SCENEGRAPH_METHOD("SetParameters");
    const int count = SgArgumentCount(ctx);
    // BuildGroup returns a group even for a missing or wrong argument, so an empty group is posted
    // then. The null second group selects the plain post instead of the blend.
    self->PostParameters(self->Factory().BuildGroup(L, SgTableArgument(ctx, 1, count)), nullptr, 0.0f);
    return 0;
}

int SgBlendParameters(lua_State* L)
{
    SCENEGRAPH_METHOD("BlendParameters");
    const int count = SgArgumentCount(ctx);
    fRenderParameterGroup* from = self->Factory().BuildGroup(L, SgTableArgument(ctx, 1, count));
    fRenderParameterGroup* to = self->Factory().BuildGroup(L, SgTableArgument(ctx, 2, count));
    // Both groups exist even if a table was left out, so this takes the blend path each time. A
    // missing factor is 0.
    self->PostParameters(from, to, ::LuaScript::OptNumber(ctx, 3, 0.0f));
    return 0;
}

const LuaScript::MethodEntry kSceneGraphMethods[] = {
    {"SetVisibilityProvider", &SgSetVisibilityProvider},
    {"SetHidden", &SgSetHidden},
    {"SetUIColour", &SgSetUIColour},
    {"SetParameters", &SgSetParameters},
    {"BlendParameters", &SgBlendParameters},
};
} // namespace

// ---- The value factory -----------------------------------------------------------------------

SceneGraphValueFactory::SceneGraphValueFactory()
{
    // Creators for a single value, by the kind name a script writes under "type".
    m_single = {{fStringA("string"), &SgMakeString}, {fStringA("float"), &SgMakeFloat}, {fStringA("int"), &SgMakeInt},
                {fStringA("uint"), &SgMakeUInt}, {fStringA("bool"), &SgMakeBool}, {fStringA("entity"), &SgMakeEntity},
                {fStringA("vector2"), &SgMakeVector<fRenderParameterVector2, 2>},
                {fStringA("vector3"), &SgMakeVector<fRenderParameterVector3, 3>},
                {fStringA("vector4"), &SgMakeVector<fRenderParameterVector4, 4>}, {fStringA("colour"), &SgMakeColour}};
    // Holds the same ten kinds as m_single. MakeEntry reads "string", "bool" and "float" with
    // at(), which throws on a missing key, so those three must stay.
    m_array = {{fStringA("string"), &SgMakeStringArray}, {fStringA("float"), &SgMakeFloatArray},
               {fStringA("int"), &SgMakeIntArray}, {fStringA("uint"), &SgMakeUIntArray},
               {fStringA("bool"), &SgMakeBoolArray}, {fStringA("entity"), &SgMakeEntityArray},
               {fStringA("vector2"), &SgMakeNothing}, {fStringA("vector3"), &SgMakeNothing},
               {fStringA("vector4"), &SgMakeNothing}, {fStringA("colour"), &SgMakeNothing}};
}

// Returns a new group that the caller must pass on. The root's name is empty, so top-level
// parameters get no prefix, and the root is not classified: {10, 20} gives parameters named "1"
// and "2", not an array.
fRenderParameterGroup* SceneGraphValueFactory::BuildGroup(lua_State* L, int index) const
{
    auto* group = new fRenderParameterGroup("");
    if (index && lua_type(L, index) == LUA_TTABLE && lua_checkstack(L, 8))
    {
        // path holds the tables open from the root down to the current one. The root takes slot 0,
        // which is why the walk starts at depth 1.
        const void* path[kMaxDepth + 1] = {lua_topointer(L, index)};
        AddEntries(group, fStringA(), L, lua_absindex(L, index), path, 1);
    }
    return group;
}

// Parameters carry their full dotted name: {fog = {density = 1}} gives a group "fog" with a child
// "fog.density". Entries whose key is neither a string nor a number are skipped.
void SceneGraphValueFactory::AddEntries(fRenderParameterGroup* group, const fStringA& fullName, lua_State* L, int table,
                                        const void** path, uint32_t depth) const
{
    lua_pushnil(L);
    while (lua_next(L, table))
    {
        bool ok = false;
        const fStringA key = SgValueText(L, -2, &ok);
        if (ok)
        {
            fStringA name(fullName);
            if (!fullName.IsEmpty())
                name.Append(".");
            name.Append(key.CStr());
            // MakeEntry must leave the stack as it found it, with the value on top, because the
            // pop below has to expose the key for lua_next. A null result adds nothing.
            if (fRenderParameter* p = MakeEntry(name, L, lua_gettop(L), path, depth))
                group->AddChild(p);
        }
        lua_pop(L, 1);
    }
}

// Chooses the parameter type from the Lua value. Strings stay strings even when they look like
// numbers, so "12" becomes a string parameter.
fRenderParameter* SceneGraphValueFactory::MakeEntry(const fStringA& name, lua_State* L, int value, const void** path,
                                                    uint32_t depth) const
{
    const int type = lua_type(L, value);
    if (type == LUA_TSTRING)
        return SgMakeString(name.CStr(), L, value);
    if (type == LUA_TBOOLEAN)
        return SgMakeBool(name.CStr(), L, value);
    // Numbers arrive here, and so do the remaining types; a function, for example, becomes 0.0.
    if (type != LUA_TTABLE)
        return SgMakeFloat(name.CStr(), L, value);
    // Nested groups keep a key and a value on the stack at each level, so slots are reserved again
    // for every table.
    if (!lua_checkstack(L, 8))
        return nullptr;
    // What the table is follows from all of its keys, never from the first one the traversal
    // gives: the script machine seeds its string hashes per state, so a table's key order changes
    // from run to run. Only numbers: an array, of the kind of its first element; only "type" and
    // "value" (in any case): a typed value; anything else: a group.
    bool numbers = true, typed = true, any = false;
    int firstValueType = LUA_TNIL;
    // Tracks the lowest positive index seen and the type of its value. If the keys come as 3, 1,
    // 2, index 3 is taken first, 1 replaces it and 2 is ignored.
    lua_Integer firstIndex = 0;
    lua_pushnil(L);
    while (lua_next(L, value))
    {
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TNUMBER)
        {
            typed = false;
            int isInteger = 0;
            const lua_Integer index = lua_tointegerx(L, -2, &isInteger);
            if (!any || (index > 0 && (firstIndex <= 0 || index < firstIndex)))
            {
                firstIndex = index;
                firstValueType = lua_type(L, -1);
            }
        }
        else
        {
            numbers = false;
            // lua_tostring is called only on keys that are already strings; converting a number
            // key in place would upset lua_next.
            const char* key = keyType == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
            if (!key || (strcasecmp(key, "type") != 0 && strcasecmp(key, "value") != 0))
                typed = false;
        }
        any = true;
        lua_pop(L, 1);
    }
    if (!any)
        return nullptr;  // an empty table adds nothing
    if (numbers)
    {
        // The first element decides for the whole array: {"a", 1} becomes strings, and {1, "x", 3}
        // becomes the floats 1, 0, 3.
        const char* kind = firstValueType == LUA_TSTRING ? "string" : firstValueType == LUA_TBOOLEAN ? "bool" : "float";
        return m_array.at(fStringA(kind))(name.CStr(), L, value);
    }
    if (typed)
        return MakeTyped(name, L, value);
    // A nested group: bounded in depth, and a table already open on this path adds nothing.
    const void* self = lua_topointer(L, value);
    // Ends the recursion before path runs out of slots.
    if (depth >= kMaxDepth)
        return nullptr;
    // Only the tables open above this one are compared. A table that contains itself is cut off,
    // while the same table used under two sibling keys gives two groups.
    for (uint32_t i = 0; i < depth; ++i)
        if (path[i] == self)
            return nullptr;
    // A later sibling at this depth overwrites the slot, so nothing has to be cleared on the way
    // back.
    path[depth] = self;
    auto* group = new fRenderParameterGroup(name.CStr());
    AddEntries(group, name, L, value, path, depth + 1);
    return group;
}

// Reads a table such as {type = "vector3", value = {1, 2, 3}}. A missing or non-text type, or a
// kind the maps do not know, gives null and adds nothing.
fRenderParameter* SceneGraphValueFactory::MakeTyped(const fStringA& name, lua_State* L, int table) const
{
    lua_getfield(L, table, "type");
    bool ok = false;
    const fStringA kind = SgValueText(L, -1, &ok);
    lua_pop(L, 1);
    if (!ok)
        return nullptr;
    lua_getfield(L, table, "value");
    const int value = lua_gettop(L);
    // A table value normally means an array: {type = "float", value = {1, 2}} makes a float array.
    // A missing value is nil, so the single creator runs and a string becomes empty.
    bool useArray = lua_type(L, value) == LUA_TTABLE;
    // Colours and vectors are tables even as single values, so for them a table alone does not
    // mean an array.
    const bool components = kind == "colour" || strncasecmp(kind.CStr(), "vector", 6) == 0;
    if (components && useArray)
    {
        // A sequence of component sequences: the first element is itself a table.
        lua_pushnil(L);
        // {1, 2, 3} starts with a number and stays single, while {{1, 2, 3}} counts as an array.
        // An empty table makes lua_next push nothing and stays single; the settop below clears the
        // key and value in the other cases.
        useArray = lua_next(L, value) && (lua_type(L, -1) == LUA_TTABLE);
        lua_settop(L, value);
    }
    const auto& creators = useArray ? m_array : m_single;
    auto it = creators.find(kind);
    fRenderParameter* p = it != creators.end() ? it->second(name.CStr(), L, value) : nullptr;
    // Removes the value slot as well, which gives AddEntries back the stack it had before the
    // call.
    lua_settop(L, value - 1);
    return p;
}

// ---- The class -------------------------------------------------------------------------------

namespace Kestro::LuaScript::API
{
void SceneGraph::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<SceneGraph>(stateHandle->State());
}

void SceneGraph::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<SceneGraph>(L, table, name);
}

// Looks up the world's services once and keeps plain pointers to them; a service that is not found
// stays null, and the methods below cope with that.
void SceneGraph::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_messaging = EngineScript::FindService<Messaging::Manager>(context);
    WorldSceneGraph* sceneGraph = EngineScript::FindService<WorldSceneGraph>(context);
    m_table = sceneGraph ? sceneGraph->Table() : nullptr;
    // Cleared before the early return, so managers from an earlier context are not kept when this
    // one has none.
    m_objects = nullptr, m_volumes = nullptr;
    ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(context);
    if (!managers || !managers->Registries())
        return;
    const int32_t objects = managers->Registries()->components.FindIdByName("SceneGraphObject");
    const int32_t volumes = managers->Registries()->components.FindBoundingVolumeID();
    // A negative id means the component is not registered and must not reach the unsigned cast. A
    // manager of another type gives null through dynamic_cast.
    if (objects >= 0)
        m_objects = dynamic_cast<SceneGraphObjectComponentManager*>(managers->Manager(uint32_t(objects)));
    if (volumes >= 0)
        m_volumes = dynamic_cast<BoundingVolumeComponentManager*>(managers->Manager(uint32_t(volumes)));
}

// Sets the four pointers Initialise would find, nulls included, so a later Initialise overwrites
// them.
void SceneGraph::Bind(Messaging::Manager* messaging, RenderComponentTable* table, SceneGraphObjectComponentManager* objects,
                      BoundingVolumeComponentManager* volumes)
{
    m_messaging = messaging, m_table = table, m_objects = objects, m_volumes = volumes;
}

// Gives -1 for the null entity, for an entity without a handle and when there is no table. The
// signed 64-bit result keeps -1 apart from real handles.
int64_t SceneGraph::RenderHandle(uint64_t entity) const
{
    if (!m_table || entity == 0)
        return -1;
    const RenderTransformID h = m_table->FindHandle(EntityID(entity));
    return h == kNoRenderTransform ? -1 : int64_t(h);
}

void SceneGraph::SetHidden(uint64_t entity, bool hidden, bool recursive)
{
    // Without an object manager the request is dropped silently; the script method has checked the
    // entity against the table by then, not against this manager.
    if (m_objects)
        m_objects->ModifyFlags(EntityID(entity), kRenderFlag_Hidden, hidden, recursive);
}

SceneGraphPosting::ProviderResult SceneGraph::SetVisibilityProvider(uint64_t entity, uint64_t provider)
{
    // Without a table no entity can be in the scene graph, but the null entity still gets its own
    // result and so its own error text.
    if (!m_table)
        return entity == 0 ? SceneGraphPosting::ProviderResult::NullEntity : SceneGraphPosting::ProviderResult::NotInSceneGraph;
    return SceneGraphPosting::SetVisibilityProvider(m_messaging, *m_table, m_volumes, EntityID(entity), EntityID(provider));
}

// The factor t matters only when there is a second parameter; without one the first is posted as
// it is.
bool SceneGraph::PostParameters(fRenderParameter* first, fRenderParameter* second, float t)
{
    if (second)
        return SceneGraphPosting::PostParameterBlend(m_messaging, first, second, t);
    return SceneGraphPosting::PostParameter(m_messaging, first);
}

bool SceneGraph::SetUIColour(uint32_t colour, uint32_t slot)
{
    return SceneGraphPosting::SetUIColourBinding(m_messaging, colour, slot);
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<SceneGraphAPI>::Register(lua_State* L)
{
    CreateClassTable<SceneGraphAPI>(L);
    // SetMethods receives the whole array, so a new script method needs just an entry in
    // kSceneGraphMethods.
    SetMethods(L, kSceneGraphMethods);
}
