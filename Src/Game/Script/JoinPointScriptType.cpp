// The methods of the join point script type. Every With method and Reversed push a new point and
// leave their own untouched; bad arguments read as zeros and never raise. A self that is neither a
// join point box nor a light userdata raises, as every bound method does for a foreign self.
#include "Src/Game/Script/JoinPointScriptType.h"

#include "Src/Game/Script/PathScriptBinding.h"
#include "script/vm/LuaAux.h"

#include <cmath>
#include <new>

using namespace Kestro::Lua;
using Game::TrackLib::JoinPointData;
namespace PB = Game::LuaScript::API::PathsScript;

namespace Game::LuaScript::API::TrackScript
{
// A box is a userdata the size of one pointer, which holds the address of a separately allocated
// copy of the point. The caller's point is therefore free to change or go away afterwards.
void PushJoinPoint(lua_State* L, const JoinPointData& point)
{
    ::LuaScript::RequireType<JoinPointData>(L);
    // The block comes from the state's own allocator. Whatever frees it has to go through the same
    // allocator and pass the same size, not delete.
    void* ud;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    void* block = alloc(ud, nullptr, 0, sizeof(JoinPointData));
    // A Lua allocator reports failure by returning null. The copy is then skipped and the box
    // holds a null pointer.
    if (block)
        new (block) JoinPointData(point);
    *static_cast<void**>(lua_newuserdatamt(L, sizeof(void*))) = block;
}

// For callers whose point may be missing; it pushes exactly one value in both cases, so the result
// count stays 1.
void PushJoinPointOrNil(lua_State* L, const JoinPointData* point)
{
    if (point)
        PushJoinPoint(L, *point);
    else
        lua_pushnil(L);
}

// Accepts a point in either of two forms: the address itself as a light userdata, or a box. A
// light userdata is returned as it is, without a copy. Lua keeps no type with such an address, so
// the host that pushes one must make sure it is a JoinPointData that outlives the call.
const JoinPointData* OptJoinPoint(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    if (index && lua_type(ctx.state, index) == LUA_TLIGHTUSERDATA)
        return static_cast<const JoinPointData*>(lua_touserdata(ctx.state, index));
    return ::LuaScript::OptObject<JoinPointData>(ctx, i);
}
} // namespace Game::LuaScript::API::TrackScript

namespace
{
namespace TS = Game::LuaScript::API::TrackScript;

// The short name given to the binding for calls on this type; the full type name appears in the
// inspector's view further down.
const char kJoinPointLabel[] = "JoinPointData";

// The point of slot 1: a box of this type (holding a block) or a light userdata.
const JoinPointData* JoinPointSelf(lua_State* L, ::LuaScript::CallFrame& frame, ::LuaScript::ArgumentContext& ctx,
                                   const char* method)
{
    void* object = ::LuaScript::BeginMethod(L, frame, ctx, kJoinPointLabel, method);
    // Light userdata share a single metatable in Lua, so the class check below could not recognise
    // them by type; they leave here first. A null one does not, and goes on to the checked path
    // like any other self.
    if (object && lua_type(L, 1) == LUA_TLIGHTUSERDATA)
        return static_cast<const JoinPointData*>(object);
    return static_cast<const JoinPointData*>(::LuaScript::EnterMethodChecked(
        L, kJoinPointLabel, method, &::LuaScript::ClassInfo<JoinPointData>::kName, object));
}

// The self it declares is const, so a method that wants a changed point has to copy it first. Like
// any macro that declares variables, it can be used once per scope and expects the state to be
// called L.
#define JOIN_POINT_METHOD(method)                                                                  \
    ::LuaScript::CallFrame frame;                                                                  \
    ::LuaScript::ArgumentContext ctx;                                                              \
    const JoinPointData* self = JoinPointSelf(L, frame, ctx, method)

// Returns the result count along with pushing, so a getter can end with a single return statement.
int PushJoinPointVector(lua_State* L, float x, float y, float z)
{
    lua_pushvector3(L, x, y, z);
    return 1;
}

// The reference is always to an existing point, so the nil branch is not taken here; the script
// gets a box of its own.
int PushJoinPointCopy(lua_State* L, const JoinPointData& point)
{
    TS::PushJoinPointOrNil(L, &point);
    return 1;
}

// A vector3 argument only when the value really is one; anything else reads (0, 0, 0).
void JoinPointVectorArgument(const ::LuaScript::ArgumentContext& ctx, int i, float out[3])
{
    // Copies three components because the point stores its vectors as plain float arrays; out must
    // have room for all three.
    const fVector3 v = PB::PositionArgument(ctx, i);
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// The reversal itself is done by JoinPointData; this only binds it and boxes the result.
int JoinPointReversed(lua_State* L)
{
    JOIN_POINT_METHOD("Reversed");
    return PushJoinPointCopy(L, JoinPointData::Reversed(*self));
}

int JoinPointWithPos(lua_State* L)
{
    JOIN_POINT_METHOD("WithPos");
    // Starts from a full copy so that the angles and the twist carry over. The argument then
    // overwrites the position only; without an argument the new point lies at the origin.
    JoinPointData copy = *self;
    JoinPointVectorArgument(ctx, 1, copy.pos);
    return PushJoinPointCopy(L, copy);
}

int JoinPointWithYawPitchRoll(lua_State* L)
{
    JOIN_POINT_METHOD("WithYawPitchRoll");
    JoinPointData copy = *self;
    float angles[3];
    JoinPointVectorArgument(ctx, 1, angles);
    // The vector's x is the heading, y the slope and z the bank, the same order that
    // GetYawPitchRoll returns, so its result can be passed straight back in. Twist is not part of
    // the three and keeps its value.
    copy.heading = angles[0];
    copy.slope = angles[1];
    copy.bank = angles[2];
    return PushJoinPointCopy(L, copy);
}

// One field replaced by a number argument (0 when absent or not a number).
template <float JoinPointData::*Field>
int JoinPointWithField(lua_State* L, const char* method)
{
    JOIN_POINT_METHOD(method);
    JoinPointData copy = *self;
    // Field is a pointer to member fixed at compile time, so this one body writes whichever angle
    // the wrapper below names.
    copy.*Field = PB::NumberArgument(ctx, 1);
    return PushJoinPointCopy(L, copy);
}

// Lua calls a function with the state alone, so the field and the method name are bound in these
// small wrappers. The two must be kept matching, as the name is what the binding is told.
int JoinPointWithHeading(lua_State* L) { return JoinPointWithField<&JoinPointData::heading>(L, "WithHeading"); }
int JoinPointWithSlope(lua_State* L) { return JoinPointWithField<&JoinPointData::slope>(L, "WithSlope"); }
int JoinPointWithBank(lua_State* L) { return JoinPointWithField<&JoinPointData::bank>(L, "WithBank"); }
int JoinPointWithTwist(lua_State* L) { return JoinPointWithField<&JoinPointData::twist>(L, "WithTwist"); }

// The reading counterpart of JoinPointWithField; it pushes the stored float as it is, with no
// change of unit or range.
template <float JoinPointData::*Field>
int JoinPointGetField(lua_State* L, const char* method)
{
    JOIN_POINT_METHOD(method);
    lua_pushnumber(L, self->*Field);
    return 1;
}

int JoinPointGetBank(lua_State* L) { return JoinPointGetField<&JoinPointData::bank>(L, "GetBank"); }
int JoinPointGetSlope(lua_State* L) { return JoinPointGetField<&JoinPointData::slope>(L, "GetSlope"); }
int JoinPointGetHeading(lua_State* L) { return JoinPointGetField<&JoinPointData::heading>(L, "GetHeading"); }
int JoinPointGetTwist(lua_State* L) { return JoinPointGetField<&JoinPointData::twist>(L, "GetTwist"); }

// Packs three angles into a vector3 for convenience; it is not a direction and should not be
// transformed as one.
int JoinPointGetYawPitchRoll(lua_State* L)
{
    JOIN_POINT_METHOD("GetYawPitchRoll");
    return PushJoinPointVector(L, self->heading, self->slope, self->bank);
}

// The result is a value, so changing it in a script leaves the point alone; WithPos gives a point
// with another position.
int JoinPointGetPos(lua_State* L)
{
    JOIN_POINT_METHOD("GetPos");
    return PushJoinPointVector(L, self->pos[0], self->pos[1], self->pos[2]);
}

// Worked out from the point's fields on each call; scripts that need it repeatedly should keep the
// result.
int JoinPointGetTransform(lua_State* L)
{
    JOIN_POINT_METHOD("GetTransform");
    ::LuaScript::PushTransform(L, JoinPointData::GetTransform(*self));
    return 1;
}

int JoinPointGetTransformQ(lua_State* L)
{
    JOIN_POINT_METHOD("GetTransformQ");
    // The vector type has four components; the last is not part of the position and is set to 0.
    const fVector3 position(self->pos[0], self->pos[1], self->pos[2], 0.0f);
    ::LuaScript::PushTransformQ(L, fTransformQ{JoinPointData::GetQuaternion(*self), position});
    return 1;
}

int JoinPointGetRotation(lua_State* L)
{
    JOIN_POINT_METHOD("GetRotation");
    ::LuaScript::PushRotation(L, JoinPointData::GetRotation(*self));
    return 1;
}

// Row 0 R, 1 U, 2 F of the rotation.
int JoinPointGetRow(lua_State* L, const char* method, int row)
{
    JOIN_POINT_METHOD(method);
    const fRotation r = JoinPointData::GetRotation(*self);
    // Any row other than 0 or 1 falls through to F, so callers have to pass 0, 1 or 2. The whole
    // rotation is computed for a single row, so GetRotation is the cheaper call when all three are
    // wanted.
    const fVector3& v = row == 0 ? r.R : row == 1 ? r.U : r.F;
    return PushJoinPointVector(L, v[0], v[1], v[2]);
}

int JoinPointGetR(lua_State* L) { return JoinPointGetRow(L, "GetR", 0); }
int JoinPointGetU(lua_State* L) { return JoinPointGetRow(L, "GetU", 1); }
int JoinPointGetF(lua_State* L) { return JoinPointGetRow(L, "GetF", 2); }

// Vertical within 0.05 of a half turn up or down: the slope is reduced into [0, pi) with the true
// floor, so negative slopes and slopes past a full turn fold onto the same test.
int JoinPointIsNearlyVertical(lua_State* L)
{
    JOIN_POINT_METHOD("IsNearlyVertical");
    constexpr float kPi = 3.14159265358979f;
    // A slope of -1.57 gives floor(-0.4997) = -1, so m is about 1.5716 and the test holds, as it
    // does for +1.57. A slope of 1.5 stays as it is, lies about 0.071 from the quarter turn and
    // fails. Truncating instead of flooring would leave negative slopes negative.
    const float m = self->slope - kPi * std::floor(self->slope / kPi);
    lua_pushboolean(L, std::fabs(kPi * 0.5f - m) < 0.05f);
    return 1;
}

// Needs both records: a missing or foreign other point is not compatible.
int JoinPointIsSlopeBankCompatable(lua_State* L)
{
    JOIN_POINT_METHOD("IsSlopeBankCompatable");
    const JoinPointData* other = TS::OptJoinPoint(ctx, 1);
    // The && stops at a null other before it is dereferenced, and the script always gets a
    // boolean, never nil.
    lua_pushboolean(L, other && JoinPointData::IsSlopeBankCompatable(*self, *other));
    return 1;
}

void PushJoinPointText(lua_State* L, const JoinPointData& point)
{
    const fStringA text = JoinPointData::ToString(point);
    // The empty case is handled apart because lua_pushstring turns a null pointer into nil, and
    // the __tostring metamethod has to return a string.
    lua_pushstring(L, text.IsEmpty() ? "" : text.CStr());
}

int JoinPointToString(lua_State* L)
{
    JOIN_POINT_METHOD("ToString");
    PushJoinPointText(L, *self);
    return 1;
}

// The debug inspector's view: the text, a table of the readable fields, the type name.
int JoinPointViz(lua_State* L)
{
    // Three results are left on the stack in the order text, table, type name; the return count at
    // the end must match.
    JOIN_POINT_METHOD("__viz");
    PushJoinPointText(L, *self);
    lua_createtable(L, 0, 3);
    lua_pushvector3(L, self->pos[0], self->pos[1], self->pos[2]);
    // The keys imitate the script getters, parentheses included, and are only labels: nothing is
    // called through them.
    lua_setfield(L, -2, "Pos()");
    lua_pushvector3(L, self->heading, self->slope, self->bank);
    lua_setfield(L, -2, "YPR()");
    lua_pushnumber(L, self->twist);
    lua_setfield(L, -2, "Twist()");
    lua_pushstring(L, "Game::TrackLib::JoinPointData");
    return 3;
}

// JoinPointToString is entered twice, so that tostring(point) and point:ToString() give the same
// text. A function missing from this table cannot be reached from scripts.
const ::LuaScript::MethodEntry kJoinPointMethods[] = {
    {"Reversed", &JoinPointReversed},
    {"WithPos", &JoinPointWithPos},
    {"WithYawPitchRoll", &JoinPointWithYawPitchRoll},
    {"WithHeading", &JoinPointWithHeading},
    {"WithSlope", &JoinPointWithSlope},
    {"WithBank", &JoinPointWithBank},
    {"WithTwist", &JoinPointWithTwist},
    {"GetBank", &JoinPointGetBank},
    {"GetSlope", &JoinPointGetSlope},
    {"GetHeading", &JoinPointGetHeading},
    {"GetYawPitchRoll", &JoinPointGetYawPitchRoll},
    {"GetTransform", &JoinPointGetTransform},
    {"GetTransformQ", &JoinPointGetTransformQ},
    {"GetRotation", &JoinPointGetRotation},
    {"GetTwist", &JoinPointGetTwist},
    {"GetPos", &JoinPointGetPos},
    {"GetF", &JoinPointGetF},
    {"GetR", &JoinPointGetR},
    {"GetU", &JoinPointGetU},
    {"IsNearlyVertical", &JoinPointIsNearlyVertical},
    {"IsSlopeBankCompatable", &JoinPointIsSlopeBankCompatable},
    {"ToString", &JoinPointToString},
    {"__tostring", &JoinPointToString},
    {"__viz", &JoinPointViz},
};
} // namespace

// The class table has to be created first, as SetMethods then adds the entries above to it.
void LuaScript::ClassInfo<JoinPointData>::Register(lua_State* L)
{
    CreateClassTable<JoinPointData>(L);
    SetMethods(L, kJoinPointMethods);
}
