// The three settings script classes over their embedded records.
#include "Src/Game/Script/PlayerOptionsAPIs.h"

#include "Src/Game/Interface/InterfaceOptionsBinding.h"
#include "application/fConfigManager.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <strings.h>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using CameraConfig = Game::LuaScript::API::CameraConfigAPI;
using VolatileConfig = Game::LuaScript::API::GameVolatileConfigAPI;
using UIOptions = Game::LuaScript::API::UIOptionsAPI;

namespace
{
// The position in the array is the number held in CameraSettings, so "Mixed" is 2, and reordering
// the names changes what existing numbers mean. The first name is also the fallback in both
// directions: for a number out of range and for a text that matches nothing.
const char* const kZoomFocusNames[] = {"Centre", "Cursor", "Mixed"};
const char* const kRMBDragNames[] = {"Grab", "SuperGrab", "Simple", "InvertedSimple"};

// N comes from the array itself, so the range test follows when a name is added. With the three
// zoom names, 1 gives "Cursor" and 7 gives "Centre".
template <size_t N>
const char* OptionsEnumName(const char* const (&names)[N], uint32_t value)
{
    return value < N ? names[value] : names[0];
}

// Text (a number as its text) matched without regard to case; 0 for anything else.
template <size_t N>
uint32_t OptionsEnumValue(const char* const (&names)[N], lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return 0;
    // lua_tolstring turns a number into a string in its stack slot. Here that slot is the copy
    // OptionsEnumField fetched, so the script's table keeps its number. The text of a number
    // matches none of the names and ends as 0; "cursor" matches "Cursor" and gives 1.
    const char* text = lua_tolstring(L, index, nullptr);
    for (size_t i = 0; i < N; ++i)
        if (text && strcasecmp(text, names[i]) == 0)
            return uint32_t(i);
    return 0;
}

// Strict, for method arguments: true gives true, while 1, "true" or an absent argument gives
// false. Table fields go by OptionsTruthField, which is looser.
bool OptionsFlag(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

// The table to fill must be on top of the stack when this is called; once the value is pushed it
// sits at -2. lua_setfield pops the value, so the table is on top again for the next field. The
// two setters below work the same way.
void OptionsSetNumber(lua_State* L, const char* key, float value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}
void OptionsSetBool(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}
void OptionsSetText(lua_State* L, const char* key, const char* value)
{
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

// Leaves one new table on the stack and returns 1, so its callers can return its result as their
// own count. The keys are those CameraSetEverything reads: a script can take the table, change a
// field and hand it back. A field added on one side has to be added on the other.
int PushCameraOptions(lua_State* L, const CameraSettings& s)
{
    lua_createtable(L, 0, 10);
    OptionsSetNumber(L, "nKeySen", s.keySen);
    OptionsSetNumber(L, "nMouseSen", s.mouseSen);
    OptionsSetNumber(L, "nWheelSen", s.wheelSen);
    OptionsSetBool(L, "bInvertY", s.invertY);
    OptionsSetBool(L, "bCursorRotate", s.cursorRotate);
    OptionsSetText(L, "sZoomFocus", OptionsEnumName(kZoomFocusNames, s.zoomFocus));
    OptionsSetText(L, "sRMBDrag", OptionsEnumName(kRMBDragNames, s.rmbDrag));
    OptionsSetNumber(L, "nYawIncrement", s.yawIncrement);
    OptionsSetBool(L, "bFixedPitch", s.fixedPitch);
    OptionsSetNumber(L, "nDefaultPitch", s.defaultPitch);
    return 1;
}

// The field's number, 0.0 when it is not one; the field's truth; the field's enumeration value.
float OptionsNumberField(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    int isNumber = 0;
    // Lua's own conversion applies, so the string "2.5" reads as 2.5; an absent field is nil and
    // reads as 0.0. The pop can follow at once because the number has already been copied out.
    const lua_Number n = lua_tonumberx(L, -1, &isNumber);
    lua_pop(L, 1);
    return isNumber ? float(n) : 0.0f;
}
bool OptionsTruthField(lua_State* L, int table, const char* key)
{
    // Lua truth: everything but nil and false counts as true, including 0 and the empty string. An
    // absent field is false.
    lua_getfield(L, table, key);
    const bool value = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return value;
}
// The fetched value is converted before the pop, while its text is still held by the stack.
template <size_t N>
uint32_t OptionsEnumField(const char* const (&names)[N], lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    const uint32_t value = OptionsEnumValue(names, L, -1);
    lua_pop(L, 1);
    return value;
}

// Declares frame, ctx and self in the method that uses it. The self it yields is the settings
// object, whose embedded record the methods read and write directly.
#define OPTIONS_METHOD(Class, className, method) \
    CallFrame frame;                             \
    ArgumentContext ctx;                         \
    Class* self = LuaScript::EnterMethodOf<Class>(L, frame, ctx, className, method)

// --- cameraconfig ---

int CameraGetPreset(lua_State* L)
{
    // Works on a local record, so asking for a preset changes neither the player's current
    // settings nor what is stored. Without a name or a config manager the script gets the record's
    // default values.
    OPTIONS_METHOD(CameraConfig, "CameraConfigAPI", "GetPreset");
    const char* name = LuaScript::OptString(ctx, 1, nullptr);
    CameraSettings preset;
    // A preset that names only some attributes leaves the defaults for the others.
    if (name && self->Config())
        self->Config()->FindGroup(preset.GetConfigGroupName())->ApplyPreset(&preset, fStringA(name));
    return PushCameraOptions(L, preset);
}

int CameraGetEverything(lua_State* L)
{
    OPTIONS_METHOD(CameraConfig, "CameraConfigAPI", "GetEverything");
    (void)ctx;
    return PushCameraOptions(L, self->Settings());
}

// Replaces the whole record and does not merge: a table holding just nKeySen sets the other
// numbers to 0.0, the flags to false and both names to their first entry. To change one value,
// start from the table GetEverything returns.
int CameraSetEverything(lua_State* L)
{
    OPTIONS_METHOD(CameraConfig, "CameraConfigAPI", "SetEverything");
    LuaRef table = LuaScript::OptTable(ctx, 1);
    table.Push(L);
    // The absolute index of the pushed table. The field readers push and pop above it, and t - 1
    // at the end takes the table itself off again.
    const int t = lua_gettop(L);
    CameraSettings& s = self->Settings();
    s.keySen = OptionsNumberField(L, t, "nKeySen");
    s.mouseSen = OptionsNumberField(L, t, "nMouseSen");
    s.wheelSen = OptionsNumberField(L, t, "nWheelSen");
    s.invertY = OptionsTruthField(L, t, "bInvertY");
    s.cursorRotate = OptionsTruthField(L, t, "bCursorRotate");
    s.zoomFocus = OptionsEnumField(kZoomFocusNames, L, t, "sZoomFocus");
    s.rmbDrag = OptionsEnumField(kRMBDragNames, L, t, "sRMBDrag");
    s.yawIncrement = OptionsNumberField(L, t, "nYawIncrement");
    s.fixedPitch = OptionsTruthField(L, t, "bFixedPitch");
    s.defaultPitch = OptionsNumberField(L, t, "nDefaultPitch");
    lua_settop(L, t - 1);
    // Stored once, after all ten fields are in the record, so no half-filled state is saved.
    self->Store();
    return 0;
}

const luaL_Reg kCameraConfigMethods[] = {
    {"GetPreset", &CameraGetPreset},
    {"GetEverything", &CameraGetEverything},
    {"SetEverything", &CameraSetEverything},
};

// --- gamevolatileconfig ---

#define VOLATILE_GET(Name, push, field)                                  \
    int Volatile##Name(lua_State* L)                                     \
    {                                                                    \
        OPTIONS_METHOD(VolatileConfig, "GameVolatileConfigAPI", #Name); \
        (void)ctx;                                                       \
        push(L, self->Settings().field);                                 \
        return 1;                                                        \
    }
// Changes the record in memory and stores nothing: getters see the new value at once, but
// SaveConfig has to be called to keep it. The read expression is pasted into the method body and
// so can use the ctx declared there.
#define VOLATILE_SET(Name, field, read)                                  \
    int Volatile##Name(lua_State* L)                                     \
    {                                                                    \
        OPTIONS_METHOD(VolatileConfig, "GameVolatileConfigAPI", #Name); \
        self->Settings().field = read;                                   \
        return 0;                                                        \
    }

// The name given here makes both the function and the method label: GetRideBrowserRows becomes
// VolatileGetRideBrowserRows, which the table below has to list. Row counts are read as unsigned
// numbers, 0 when absent, and held as int32_t.
VOLATILE_GET(GetRideBrowserRows, lua_pushinteger, rideBrowserRows)
VOLATILE_GET(GetSceneryBrowserRows, lua_pushinteger, sceneryBrowserRows)
VOLATILE_GET(GetBuildingBrowserRows, lua_pushinteger, buildingBrowserRows)
VOLATILE_GET(GetRotationSnapSize, lua_pushnumber, rotationSnapSize)
VOLATILE_GET(GetRotationSnapEnabled, lua_pushboolean, rotationSnapEnabled)
VOLATILE_GET(GetAllowAutoStack, lua_pushboolean, allowAutoStack)
VOLATILE_SET(SetRideBrowserRows, rideBrowserRows, int32_t(LuaScript::OptUInt32(ctx, 1, 0)))
VOLATILE_SET(SetSceneryBrowserRows, sceneryBrowserRows, int32_t(LuaScript::OptUInt32(ctx, 1, 0)))
VOLATILE_SET(SetBuildingBrowserRows, buildingBrowserRows, int32_t(LuaScript::OptUInt32(ctx, 1, 0)))
VOLATILE_SET(SetRotationSnapSize, rotationSnapSize, LuaScript::OptNumber(ctx, 1, 0.0f))
VOLATILE_SET(SetRotationSnapEnabled, rotationSnapEnabled, OptionsFlag(ctx, 1))
VOLATILE_SET(SetAllowAutoStack, allowAutoStack, OptionsFlag(ctx, 1))

int VolatileSaveConfig(lua_State* L)
{
    // Writes all the volatile settings in one go, so a script can make several Set calls and pay
    // for one store. The other two classes store within their setters.
    OPTIONS_METHOD(VolatileConfig, "GameVolatileConfigAPI", "SaveConfig");
    (void)ctx;
    self->Store();
    return 0;
}

// The macros do not register anything; a getter or setter is visible to scripts through its row
// here.
const luaL_Reg kVolatileConfigMethods[] = {
    {"GetRideBrowserRows", &VolatileGetRideBrowserRows},
    {"GetSceneryBrowserRows", &VolatileGetSceneryBrowserRows},
    {"GetBuildingBrowserRows", &VolatileGetBuildingBrowserRows},
    {"GetRotationSnapSize", &VolatileGetRotationSnapSize},
    {"GetRotationSnapEnabled", &VolatileGetRotationSnapEnabled},
    {"GetAllowAutoStack", &VolatileGetAllowAutoStack},
    {"SetRideBrowserRows", &VolatileSetRideBrowserRows},
    {"SetSceneryBrowserRows", &VolatileSetSceneryBrowserRows},
    {"SetBuildingBrowserRows", &VolatileSetBuildingBrowserRows},
    {"SetRotationSnapSize", &VolatileSetRotationSnapSize},
    {"SetRotationSnapEnabled", &VolatileSetRotationSnapEnabled},
    {"SetAllowAutoStack", &VolatileSetAllowAutoStack},
    {"SaveConfig", &VolatileSaveConfig},
};

// --- uioptions ---

int OptionsGetAccentColour(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "GetAccentColour");
    (void)ctx;
    // Three results in the order red, green, blue, matching the arguments of SetAccentColour. The
    // alpha byte is left out: 0xFF123456 gives 18, 52 and 86.
    const uint32_t colour = self->Settings().accentColour;
    // Each byte goes to a 0-1 value and back, which gives the byte itself for 0-255.
    for (uint32_t shift : {16u, 8u, 0u})
        lua_pushinteger(L, lua_Integer(uint32_t(float((colour >> shift) & 0xFFu) * 0.003921569f * 255.0f)));
    return 3;
}

int OptionsGetScale(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "GetScale");
    (void)ctx;
    lua_pushnumber(L, self->Settings().scale);
    return 1;
}

int OptionsGetShowParkBoundary(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "GetShowParkBoundary");
    (void)ctx;
    lua_pushboolean(L, self->Settings().showParkBoundary);
    return 1;
}

int OptionsGetAvatar(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "GetAvatar");
    (void)ctx;
    // The text can be null when no avatar was set, and lua_pushstring would push nil for that;
    // scripts get an empty string instead.
    const char* avatar = self->Settings().avatar.CStr();
    lua_pushstring(L, avatar ? avatar : "");
    return 1;
}

int OptionsGetHidePlayerName(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "GetHidePlayerName");
    (void)ctx;
    lua_pushboolean(L, self->Settings().hidePlayerName);
    return 1;
}

int OptionsSetAccentColour(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "SetAccentColour");
    // Absent components count as 0, so a call without arguments gives opaque black, 0xFF000000.
    // With 0x12, 0x34 and 0x56 the line below goes from 0xFFFFFF12 through 0xFFFF1234 to
    // 0xFF123456: the high bits set beside red are shifted up until just the alpha byte of them is
    // left.
    const uint32_t b = LuaScript::OptUInt32(ctx, 3, 0);
    const uint32_t g = LuaScript::OptUInt32(ctx, 2, 0);
    const uint32_t r = LuaScript::OptUInt32(ctx, 1, 0);
    // The alpha byte comes from setting every bit above red's; green and blue are not masked.
    const uint32_t colour = ((((r | 0xFFFFFF00u) << 8) | g) << 8) | b;
    self->Settings().accentColour = colour;
    // The record is updated first, then the interface if there is a binding, then the store.
    // Without a binding the colour is still kept in the record and stored.
    if (self->Binding())
        self->Binding()->SetAccent(colour);
    self->Store();
    return 0;
}

int OptionsSetScale(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "SetScale");
    // An absent argument is taken as 0.0 and not as "leave unchanged"; the same number goes to the
    // record, the binding and the store.
    const float scale = LuaScript::OptNumber(ctx, 1, 0.0f);
    self->Settings().scale = scale;
    if (self->Binding())
        self->Binding()->SetScale(scale);
    self->Store();
    return 0;
}

// Goes to the record and the store but not to the binding, unlike accent and scale, as do the
// avatar and the hidden player name below.
int OptionsSetShowParkBoundary(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "SetShowParkBoundary");
    self->Settings().showParkBoundary = OptionsFlag(ctx, 1);
    self->Store();
    return 0;
}

int OptionsSetAvatar(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "SetAvatar");
    const char* avatar = LuaScript::OptString(ctx, 1, nullptr);
    // An absent argument clears the avatar: it is stored as an empty string.
    self->Settings().avatar = fStringA(avatar ? avatar : "");
    self->Store();
    return 0;
}

int OptionsSetHidePlayerName(lua_State* L)
{
    OPTIONS_METHOD(UIOptions, "UIOptionsAPI", "SetHidePlayerName");
    self->Settings().hidePlayerName = OptionsFlag(ctx, 1);
    self->Store();
    return 0;
}

// OptionsGet and OptionsSet functions are listed under the names scripts use, without the C++
// prefix.
const luaL_Reg kUIOptionsMethods[] = {
    {"GetAccentColour", &OptionsGetAccentColour},
    {"GetScale", &OptionsGetScale},
    {"GetShowParkBoundary", &OptionsGetShowParkBoundary},
    {"GetAvatar", &OptionsGetAvatar},
    {"GetHidePlayerName", &OptionsGetHidePlayerName},
    {"SetAccentColour", &OptionsSetAccentColour},
    {"SetScale", &OptionsSetScale},
    {"SetShowParkBoundary", &OptionsSetShowParkBoundary},
    {"SetAvatar", &OptionsSetAvatar},
    {"SetHidePlayerName", &OptionsSetHidePlayerName},
};

// Creates the class table and sets each function as a field of it, leaving the table on top. The
// loop goes by the array's length, so the method tables have no closing null entry and cannot be
// given to luaL_setfuncs as they are.
template <class T, size_t N>
void RegisterOptionsClass(lua_State* L, const luaL_Reg (&methods)[N])
{
    LuaScript::CreateClassTable<T>(L);
    for (const luaL_Reg& method : methods)
    {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}
} // namespace

namespace Game::LuaScript::API
{
// Connects a settings object to the application's config manager and fills its record. Record()
// supplies the record of the concrete class, so this one body serves all three. It writes over the
// record, so values set before this call and not stored are replaced.
void PlayerOptionsAPI::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    // Either step may come up empty. m_config is then null, also when an earlier owner had set it,
    // and Store returns false from then on.
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    m_config = application ? application->GetConfigManager() : nullptr;
    // Until then the record keeps its defaults. Without a chosen preset the player's own
    // ("Custom", empty until something is stored) applies, not the group's shipped default.
    if (m_config)
    {
        fConfigGroup* group = m_config->FindGroup(Record().GetConfigGroupName());
        // The group is found by the record's group name, but the chosen preset by its config name,
        // since a group keeps a choice per config. Null means nothing was chosen.
        const fStringA* current = group->CurrentPreset(Record().GetConfigName());
        group->ApplyPreset(&Record(), current ? *current : fStringA(fConfigGroup::kCustom));
    }
}

// Saves the record under the player's own preset, the one SetOwner falls back to, so shipped
// presets are not written over. False without a config manager or when the store fails; the script
// methods do not pass this result on.
bool PlayerOptionsAPI::Store()
{
    return m_config && m_config->StoreAsCustom(&Record());
}

// Each of the three classes is a module of its own with its own record; they share the load and
// store code in PlayerOptionsAPI.
void CameraConfigAPI::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<CameraConfigAPI>(stateHandle->State());
}
void CameraConfigAPI::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<CameraConfigAPI>(L, table, name);
}

void GameVolatileConfigAPI::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<GameVolatileConfigAPI>(stateHandle->State());
}
void GameVolatileConfigAPI::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<GameVolatileConfigAPI>(L, table, name);
}

void UIOptionsAPI::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<UIOptionsAPI>(stateHandle->State());
}
void UIOptionsAPI::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<UIOptionsAPI>(L, table, name);
}
} // namespace Game::LuaScript::API

// The three registrations differ in nothing but the class and its method table; a method missing
// from that table does not exist for scripts.
void LuaScript::ClassInfo<CameraConfig>::Register(lua_State* L)
{
    RegisterOptionsClass<CameraConfig>(L, kCameraConfigMethods);
}
void LuaScript::ClassInfo<VolatileConfig>::Register(lua_State* L)
{
    RegisterOptionsClass<VolatileConfig>(L, kVolatileConfigMethods);
}
void LuaScript::ClassInfo<UIOptions>::Register(lua_State* L)
{
    RegisterOptionsClass<UIOptions>(L, kUIOptionsMethods);
}
