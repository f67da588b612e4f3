// The save class: requests and their options, the callback lists, the listener's dispatch of
// finished operations, the fixed cloud and device methods and the class table.
#include "scripting/engine/SaveAPI.h"

#include "application/players/LuaPlayer.h"
#include "application/players/PlayerManager.h"
#include "data/save/SaveSystem.h"
#include "data/save/UIStringToken.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <new>
#include <strings.h>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using SaveAPI = Kestro::LuaScript::API::Save;
namespace SaveValues = Kestro::LuaScript::API::SaveValues;
namespace SaveOptions = Kestro::LuaScript::API::SaveOptions;

namespace SaveMethods
{
namespace
{
const char kSaveLabel[] = "Save";

#define SAVE_METHOD(method) KESTRO_SCRIPT_METHOD(SaveAPI, kSaveLabel, method)

// The switch has no default, so a value outside the enumerators falls through to "Invalid".
// Scripts see the name as the requesttype field of an operation table.
const char* RequestTypeName(SaveRequestType kind)
{
    switch (kind)
    {
    case SaveRequestType::None: return "None";
    case SaveRequestType::Load: return "Load";
    case SaveRequestType::Save: return "Save";
    case SaveRequestType::Autosave: return "Autosave";
    case SaveRequestType::Delete: return "Delete";
    }
    return "Invalid";
}

// Lua counts only nil and false as untrue, so an option given as 0 or as an empty string still
// switches its flag on.
bool IsTruthy(lua_State* L, int index)
{
    return lua_toboolean(L, index) != 0;
}

bool IsFunction(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TFUNCTION;
}

LuaRef RefAt(lua_State* L, int index)
{
    return LuaRef(LuaRef::FromStack(L, index));
}

// Calls fn(table) for a callback the save system's step reaches: protected, and true when its last
// result is truthy. A failing call is logged and handles nothing.
bool CallOperationCallback(lua_State* L, const LuaRef& function, int tableIndex, const char* what)
{
    // Stays false if the callback raises an error, because the assignment in the function below is
    // then never reached.
    bool handled = false;
    // A C function for Lua has to be a lambda without captures, so the address of the result
    // travels as its first argument. Inside, index 1 is that address, 2 the callback and 3 the
    // table.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        bool* result = static_cast<bool*>(lua_touserdata(S, 1));
        const int base = 1;
        lua_call(S, 1, LUA_MULTRET);
        // The call replaced callback and table with its results, which start at index 2. With no
        // result top is 1 and index 1 holds the light userdata, which would count as true; hence
        // the comparison with base. For results nil, true the top is 3 and the last one decides.
        const int top = lua_gettop(S);
        *result = top > base && lua_toboolean(S, top) != 0;
        return 0;
    });
    lua_pushlightuserdata(L, &handled);
    // A nil callback is still pushed as nil, so the argument count stays at three and the failure
    // happens inside the protected call.
    if (function.Type() != LUA_TNIL)
        function.Push(L);
    else
        lua_pushnil(L);
    // The index must be absolute, as the pushes above have already moved everything counted from
    // the top. Callers pass lua_gettop right after building the table.
    lua_pushvalue(L, tableIndex);
    LuaScript::CallProtected(L, 3, what);
    return handled;
}

void CallEach(lua_State* L, const fArray<SaveAPI::Callback>& list, int tableIndex, const char* what)
{
    // A callback may change the list: the entries are copied before the first call.
    fArray<SaveAPI::Callback> copy;
    // The copy also fixes who is called: a callback added meanwhile waits for the next event, and
    // one removed meanwhile is still called for this one.
    for (const SaveAPI::Callback& c : list)
        copy.PushBack(c);
    for (const SaveAPI::Callback& c : copy)
        CallOperationCallback(L, c.function, tableIndex, what);
}

// The part of a request the options of RequestSave, RequestLoad and RequestDelete fill.
struct Options
{
    // Holds a function only when hasCompletion is true. It travels beside the request because the
    // completion is kept by this class and is not handed to the save system.
    LuaRef completion;
    bool hasCompletion = false;
};

// Steps 4 to 7 of the three requests: the request goes to the save system; accepted, the
// completion is kept and true and a handle are returned; refused, the completion hears of it at
// once and false and the error's name are returned.
int Submit(SaveAPI* self, lua_State* L, const SaveSystemRequest& request, const Options& options)
{
    int32_t operationId = 0;
    // Without a save system the request counts as refused with Unknown, so the script sees the
    // same two results as for any other refusal.
    const int32_t code = self->Saves() ? self->Saves()->RequestOperation(request, operationId) : SaveSystem::Unknown;
    if (code == SaveSystem::None)
    {
        // The operation id exists only once the request is accepted. DeliverResult later finds the
        // completion under this same id.
        if (options.hasCompletion)
            self->KeepCompletion(operationId, options.completion);
        lua_pushboolean(L, true);
        SaveValues::PushOperationHandle(L, operationId);
        return 2;
    }
    if (options.hasCompletion)
    {
        // Inside the script's own call: its error reaches the script.
        options.completion.Push(L);
        // No operation was started, so the table gets no operation field. Its exception field is
        // the fixed word "error"; the specific error name goes back as the second return value
        // below.
        SaveAPI::PushOperationTable(L, nullptr, "error", request);
        LuaScript::CallOrResume(L, 1, 0);
    }
    lua_pushboolean(L, false);
    lua_pushstring(L, SaveSystem::GetErrorName(code));
    return 2;
}

// A value that does not convert to an integer, such as 1.5 or a table, reads as 0. Larger integers
// keep their low 32 bits, so 4294967297 arrives as 1.
void ReadUserData(lua_State* L, int value, SaveSystemRequest& request)
{
    request.userData = int32_t(lua_tointegerx(L, value, nullptr));
}

void ReadCompletion(const ArgumentContext& ctx, int value, Options& options)
{
    // The type has to be a real function; a table with a __call metamethod is turned down.
    if (!IsFunction(ctx.state, value))
        LuaScript::ArgumentValueError(ctx, "oncomplete field", 2, "a function to call on operation completion");
    options.completion = RefAt(ctx.state, value);
    options.hasCompletion = true;
}

// A request of the kind on the token's save: its type, player, descriptor and custom name.
SaveSystemRequest RequestOn(SaveRequestType kind, const LuaSaveRequest& token)
{
    // Flags, user data and location are not taken from the token and keep the request's defaults.
    // RequestDelete copies the location itself.
    SaveSystemRequest request;
    request.kind = kind;
    request.saveType = token.saveType;
    request.user = token.user;
    request.descriptor = token.descriptor;
    request.customName = token.customName;
    return request;
}

// Accepts either a save token, which brings type, player, descriptor and name with it, or a
// player, in which case type and name come from the options. The options are gathered into one
// request that Submit hands over.
int RequestSave(lua_State* L)
{
    SAVE_METHOD("RequestSave");
    const int targetIndex = LuaScript::ArgumentIndex(ctx, 1);
    // The token is tried first, and the argument is read as a player only when it is not one. So
    // at most one of the two pointers is set, and the check below refuses the call when neither
    // is.
    const LuaSaveRequest* token = SaveValues::OptToken(L, targetIndex);
    ::Player* player = token || !targetIndex ? nullptr : LuaPlayer::Opt(L, targetIndex);
    if (!token && !player)
        LuaScript::ArgumentValueError(ctx, "player or save", 1, "either a player or an existing save");
    SaveSystemRequest request;
    if (token)
        request = RequestOn(SaveRequestType::Save, *token);
    else
    {
        request.kind = SaveRequestType::Save;
        request.user = SaveUserRef(player);
    }
    Options options;
    // Option names are compared without regard to case, and a name that matches none of the
    // branches is passed over without an error.
    SaveOptions::Walk(L, LuaScript::ArgumentIndex(ctx, 2), true, [&](const char* key, int value) {
        if (strcasecmp(key, "userdata") == 0)
            ReadUserData(L, value, request);
        else if (strcasecmp(key, "ignoreexisting") == 0)
            request.flags |= SaveFlagIgnoreExisting;
        else if (strcasecmp(key, "warnonoverwrite") == 0)
            request.flags |= SaveFlagWarnOnOverwrite;
        else if (strcasecmp(key, "customname") == 0)
        {
            // With a token the option is ignored, since the name already came from the token. The
            // type option below follows the same rule.
            if (!token && !SaveOptions::ReadCustomName(L, value, request.customName))
                LuaScript::ArgumentValueError(ctx, "customname field", 2,
                                              "a valid save name, either as a string or a lua string token");
        }
        else if (strcasecmp(key, "type") == 0)
        {
            if (!token)
            {
                const int t = lua_type(L, value);
                // Numbers are let through because lua_tostring turns them into text. Other types
                // give a null name, which ends as -1 and so as an argument error.
                const char* name = t == LUA_TSTRING || t == LUA_TNUMBER ? lua_tostring(L, value) : nullptr;
                // A missing save system also gives -1, so the script hears of an invalid type
                // before Submit is reached.
                request.saveType = name && self->Saves() ? self->Saves()->FindSaveType(name) : -1;
                if (request.saveType < 0)
                    LuaScript::ArgumentValueError(ctx, "type field", 2, "a valid save type registered with the save system");
            }
        }
        else if (strcasecmp(key, "oncomplete") == 0)
            ReadCompletion(ctx, value, options);
        else if (strcasecmp(key, "location") == 0)
        {
            if (lua_type(L, value) != LUA_TSTRING)
                LuaScript::ArgumentValueError(ctx, "location field", 2, "the name of the location for the save");
            const char* where = lua_tostring(L, value);
            // "cloud" changes the location, "local" leaves the request's default in place, and any
            // other word is an argument error.
            if (strcasecmp(where, "cloud") == 0)
                request.location = SaveLocationCloud;
            else if (strcasecmp(where, "local") != 0)
                LuaScript::ArgumentValueError(ctx, "location field", 2, "a valid location name");
        }
        else if (strcasecmp(key, "checkin") == 0)
        {
            // The value counts here, not just the presence of the key: checkin = false leaves the
            // flag clear.
            if (IsTruthy(L, value))
                request.flags |= SaveFlagCheckIn;
        }
        else if (strcasecmp(key, "unique") == 0)
        {
            if (IsTruthy(L, value))
            {
                // A descriptor can only have come from a token, and such a request already points
                // at one existing save. A token without a descriptor may still be combined with
                // unique.
                if (request.descriptor)
                    LuaScript::ArgumentValueError(ctx, "unique field", 2, "cannot specify a save token and the unique flag");
                request.flags |= SaveFlagUnique;
            }
        }
    });
    return Submit(self, L, request, options);
}

// The token argument of RequestLoad and RequestDelete; anything else is an argument error.
const LuaSaveRequest& RequireToken(const ArgumentContext& ctx)
{
    const LuaSaveRequest* token = SaveValues::OptToken(ctx.state, LuaScript::ArgumentIndex(ctx, 1));
    // The dereference below relies on ArgumentValueError not returning.
    if (!token)
        LuaScript::ArgumentValueError(ctx, "save", 1, "an existing save");
    return *token;
}

int RequestLoad(lua_State* L)
{
    SAVE_METHOD("RequestLoad");
    SaveSystemRequest request = RequestOn(SaveRequestType::Load, RequireToken(ctx));
    Options options;
    SaveOptions::Walk(L, LuaScript::ArgumentIndex(ctx, 2), true, [&](const char* key, int value) {
        if (strcasecmp(key, "userdata") == 0)
            ReadUserData(L, value, request);
        else if (strcasecmp(key, "oncomplete") == 0)
            ReadCompletion(ctx, value, options);
        else if (strcasecmp(key, "descriptiononly") == 0 && IsTruthy(L, value))
            request.flags |= SaveFlagDescriptionOnly;
    });
    return Submit(self, L, request, options);
}

int RequestDelete(lua_State* L)
{
    SAVE_METHOD("RequestDelete");
    const LuaSaveRequest& token = RequireToken(ctx);
    SaveSystemRequest request = RequestOn(SaveRequestType::Delete, token);
    // RequestOn leaves the location out, so the delete takes it from the token here.
    request.location = token.location;
    Options options;
    SaveOptions::Walk(L, LuaScript::ArgumentIndex(ctx, 2), true, [&](const char* key, int value) {
        if (strcasecmp(key, "oncomplete") == 0)
            ReadCompletion(ctx, value, options);
    });
    return Submit(self, L, request, options);
}

int IsBusy(lua_State* L)
{
    SAVE_METHOD("IsBusy");
    // Without a save system the answer is false, as it is for IsDisabled below.
    lua_pushboolean(L, self->Saves() && self->Saves()->IsBusy());
    return 1;
}

int IsDisabled(lua_State* L)
{
    SAVE_METHOD("IsDisabled");
    lua_pushboolean(L, self->Saves() && self->Saves()->IsUserDisabled(self->PlayerArgument(ctx, 1)));
    return 1;
}

int IsSavingSuspended(lua_State* L)
{
    SAVE_METHOD("IsSavingSuspended");
    ::Player* player = self->PlayerArgument(ctx, 1);
    const char* name = LuaScript::OptString(ctx, 2, nullptr);
    const int32_t type = name && self->Saves() ? self->Saves()->FindSaveType(name) : -1;
    if (type < 0)
        LuaScript::ArgumentValueError(ctx, "Invalid save type passed to api.save.IsSavingSuspended", 2, "valid save ident");
    // Saves() needs no test here: the type is 0 or more only if a save system was there to look it
    // up.
    lua_pushboolean(L, self->Saves()->IsSaveSuspended(player, type));
    return 1;
}

int SetTargetWorldSerialisation(lua_State* L)
{
    SAVE_METHOD("SetTargetWorldSerialisation");
    self->SetTargetWorldSerialisation();
    return 0;
}

int CreateSaveSuspensionControl(lua_State* L)
{
    SAVE_METHOD("CreateSaveSuspensionControl");
    // Null means that the allocation failed, and the script then gets nil. A control is made even
    // when there is no save system.
    Kestro::LuaScript::API::LuaSavesuspensionControl* control = self->CreateSuspensionControl();
    if (!control)
        lua_pushnil(L);
    else
        LuaScript::PushObject(L, control);
    return 1;
}

// The exception or autosave callback list with its id counter.
int RegisterCallback(lua_State* L, const char* method, bool autosave)
{
    SAVE_METHOD(method);
    // The flag picks the list here and its counter on the next line, and the two must stay paired.
    // The counters are separate, so the same id can exist in both lists and means something only
    // together with its kind.
    fArray<SaveAPI::Callback>& list = autosave ? self->AutosaveCallbacks() : self->ExceptionCallbacks();
    int32_t& nextId = autosave ? self->NextAutosaveId() : self->NextExceptionId();
    lua_pushinteger(L, self->AddCallback(list, nextId, LuaScript::OptFunction(ctx, 1)));
    return 1;
}

int UnregisterCallback(lua_State* L, const char* method, bool autosave)
{
    SAVE_METHOD(method);
    // Returns nothing to the script, so an id that is not in the list goes unnoticed.
    SaveAPI::RemoveCallback(autosave ? self->AutosaveCallbacks() : self->ExceptionCallbacks(),
                           int32_t(LuaScript::OptUInt32(ctx, 1, 0)));
    return 0;
}

int RegisterExceptionCallback(lua_State* L) { return RegisterCallback(L, "RegisterExceptionCallback", false); }
int UnregisterExceptionCallback(lua_State* L) { return UnregisterCallback(L, "UnregisterExceptionCallback", false); }
int RegisterAutosaveCallback(lua_State* L) { return RegisterCallback(L, "RegisterAutosaveCallback", true); }
int UnregisterAutosaveCallback(lua_State* L) { return UnregisterCallback(L, "UnregisterAutosaveCallback", true); }

int HasSelectedSaveDevice(lua_State* L)
{
    // Called for its effect only. Lua takes the topmost values as results, so the two booleans
    // pushed next are what the script receives, whatever lies beneath them.
    LuaScript::NoOpMethod(L);
    lua_pushboolean(L, true);
    lua_pushboolean(L, false);
    return 2;
}

int GetCloudTimeOffset(lua_State* L)
{
    LuaScript::NoOpMethod(L);
    lua_pushboolean(L, true);
    lua_pushinteger(L, 0);
    return 2;
}

// The two token arguments of the device methods; false when either is not a token.
bool TwoTokens(const ArgumentContext& ctx, const LuaSaveRequest*& a, const LuaSaveRequest*& b)
{
    // Both pointers are assigned before the test, so callers may leave theirs uninitialised as
    // long as they call this before reading them.
    a = SaveValues::OptToken(ctx.state, LuaScript::ArgumentIndex(ctx, 1));
    b = SaveValues::OptToken(ctx.state, LuaScript::ArgumentIndex(ctx, 2));
    return a && b;
}

int SetSaveDevice(lua_State* L)
{
    SAVE_METHOD("SetSaveDevice");
    (void)self;
    const LuaSaveRequest *a, *b;
    // Changes no device: the result only tells whether both arguments are tokens that carry a
    // descriptor. TwoTokens stands first in the condition because it is what sets a and b.
    lua_pushboolean(L, TwoTokens(ctx, a, b) && a->descriptor && b->descriptor);
    return 1;
}

int AreSavesOnSameDevice(lua_State* L)
{
    SAVE_METHOD("AreSavesOnSameDevice");
    (void)self;
    const LuaSaveRequest *a, *b;
    // Both descriptors are tested before either is asked for its device, so a token without one
    // gives false.
    lua_pushboolean(L, TwoTokens(ctx, a, b) && a->descriptor && b->descriptor &&
                           a->descriptor->GetDevice() == b->descriptor->GetDevice());
    return 1;
}

namespace SL = Kestro::LuaScript::API::SaveListingMethods;

// Maps script names to functions. Several cloud and device entries share the fixed-answer methods,
// and the SL entries are implemented in the SaveListingMethods namespace.
const LuaScript::MethodEntry kSaveMethods[] = {
    {"IsBusy", &IsBusy},
    {"IsDisabled", &IsDisabled},
    {"IsSavingSuspended", &IsSavingSuspended},
    {"RequestLoad", &RequestLoad},
    {"RequestSave", &RequestSave},
    {"SetTargetWorldSerialisation", &SetTargetWorldSerialisation},
    {"RequestDelete", &RequestDelete},
    {"IsCloudEnabled", &LuaScript::ReturnFalseMethod},
    {"GetCloudMetadata", &LuaScript::ReturnFalseMethod},
    {"GetCloudWhitelist", &LuaScript::ReturnFalseMethod},
    {"SetCloudWhitelist", &LuaScript::ReturnFalseMethod},
    {"SetCloudMetadata", &LuaScript::ReturnFalseMethod},
    {"SetDefaultSaveDevice", &LuaScript::NoOpMethod},
    {"ResetDefaultSaveDevice", &LuaScript::NoOpMethod},
    {"ChangeDefaultSaveDevice", &LuaScript::NoOpMethod},
    {"AreSavesOnSameDevice", &AreSavesOnSameDevice},
    {"SetSaveDevice", &SetSaveDevice},
    {"SelectSaveDevice", &LuaScript::ReturnTrueMethod},
    {"HasSelectedSaveDevice", &HasSelectedSaveDevice},
    {"GetCloudSaveByUID", &LuaScript::NoOpMethod},
    {"GetCloudTimeOffset", &GetCloudTimeOffset},
    {"RegisterExceptionCallback", &RegisterExceptionCallback},
    {"UnregisterExceptionCallback", &UnregisterExceptionCallback},
    {"RegisterAutosaveCallback", &RegisterAutosaveCallback},
    {"UnregisterAutosaveCallback", &UnregisterAutosaveCallback},
    {"Debug_SetFlags", &LuaScript::NoOpMethod},
    {"Debug_ClearFlags", &LuaScript::NoOpMethod},
    {"Debug_SetFakeDeviceFreeSpace", &LuaScript::NoOpMethod},
    {"Debug_ClearFakeDeviceFreeSpace", &LuaScript::NoOpMethod},
    {"GetExistingSaves", &SL::GetExistingSaves},
    {"IsSaveToken", &SL::IsSaveToken},
    {"GetSaveUser", &SL::GetSaveUser},
    {"GetSaveType", &SL::GetSaveType},
    {"GetSaveCustomName", &SL::GetSaveCustomName},
    {"GetModifiedTimeAsTable", &SL::GetModifiedTimeAsTable},
    {"GetNumAutosaveSlotsForType", &SL::GetNumAutosaveSlotsForType},
    {"SetAutosave", &SL::SetAutosave},
    {"SetNewAutosave", &SL::SetNewAutosave},
    {"GetAutosave", &SL::GetAutosave},
    {"UnsetAutosave", &SL::UnsetAutosave},
    {"RequestAutosave", &SL::RequestAutosave},
    {"ResetAutosaveTimer", &SL::ResetAutosaveTimer},
    {"CombineAndSortSaveTokens", &SL::CombineAndSortSaveTokens},
    {"CreateSaveSuspensionControl", &CreateSaveSuspensionControl},
};
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(sizeof kSaveMethods / sizeof kSaveMethods[0] == 44);

const LuaScript::IntegerConstant kSaveConstants[] = {
    {"NoAutosaveSlotSelected", SaveAPI::kNoAutosaveSlotSelected},
    {"GetExistingSaves_SortMostRecentFirst", SaveAPI::kSortMostRecentFirst},
    {"GetExistingSaves_SortOldestFirst", SaveAPI::kSortOldestFirst},
};
} // namespace
} // namespace SaveMethods

namespace Kestro::LuaScript::API
{
Save::~Save()
{
    LeaveSaveSystem();
}

// Undoes every tie to the current save system: listener, serialisation target and suspension
// controls. The loop over the controls ends only because Detach takes the first one off the list,
// moving m_controls on. With no save system set it does nothing that matters, so it may be called
// twice.
void Save::LeaveSaveSystem()
{
    if (m_saves)
        m_saves->RemoveListener(&m_listener);
    // The target scripts set is no longer followed to its world's end: the save system drops it.
    if (m_saves && m_targetWorld)
        m_saves->SetTargetWorldSerialisation(nullptr);
    m_targetWorld = nullptr;
    // Controls scripts still hold stop being asked: the save system may go before them.
    while (m_controls)
        m_controls->Detach();
    // Cleared last, since the steps above still go through it.
    m_saves = nullptr;
}

void Save::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    ScriptApplicationView* view = application ? application->GetApplicationView() : nullptr;
    // Updated before the comparison below, so a changed player manager is picked up even when the
    // save system stays the same.
    m_players = view ? view->GetPlayerManager() : nullptr;
    SaveSystem* saves = view ? view->GetSaveSystem() : nullptr;
    // The listener is already registered with this save system; going on would also drop the
    // target world and detach the controls for nothing.
    if (saves == m_saves)
        return;
    // Has to run while m_saves still names the old system, or the listener would be left behind in
    // it.
    LeaveSaveSystem();
    m_saves = saves;
    if (m_saves)
        m_saves->AddListener(&m_listener);
}

void Save::SetTargetWorldSerialisation()
{
    ScriptContext* context = Context();
    // The service comes back as an untyped pointer, so the cast is right only because the id asked
    // for belongs to the same type.
    auto* target = context ? static_cast<Serialisation::WorldSaveRequests*>(
                                 context->FindService(Serialisation::WorldSaveRequests::ServiceTypeId()))
                           : nullptr;
    // Remembers which world the target belongs to, so that OnWorldDestroyed can recognise its end.
    // Without a target no world is remembered.
    m_targetWorld = target ? context->FindService(::World::kServiceTypeId) : nullptr;
    // Passes null on when the context or the service is missing, which clears an earlier target.
    if (m_saves)
        m_saves->SetTargetWorldSerialisation(target);
}

void Save::OnWorldDestroyed(const void* world)
{
    // The null test matters when no target is set: m_targetWorld is null then, and a null world
    // would compare equal to it.
    if (!world || world != m_targetWorld)
        return;
    m_targetWorld = nullptr;
    if (m_saves)
        m_saves->SetTargetWorldSerialisation(nullptr);
}

::Player* Save::Invalid() const
{
    return m_players ? m_players->GetInvalid().Get() : nullptr;
}

::Player* Save::PlayerArgument(const ::LuaScript::ArgumentContext& ctx, int i) const
{
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    ::Player* player = index ? LuaPlayer::Opt(ctx.state, index) : nullptr;
    // A missing argument and one that is not a player are treated alike. The result can still be
    // null when there is no player manager.
    return player ? player : Invalid();
}

// The counter belongs to the caller's list and only goes up, so an id is not given out again after
// its callback is removed.
int32_t Save::AddCallback(fArray<Callback>& list, int32_t& nextId, const LuaRef& function)
{
    const int32_t id = nextId++;
    list.PushBack(Callback{id, function});
    return id;
}

void Save::RemoveCallback(fArray<Callback>& list, int32_t id)
{
    for (uint64_t i = 0; i < list.Count(); ++i)
        if (list[i].id == id)
        {
            // Returning right after the erase is enough, because ids within a list are unique, and
            // it keeps the loop from going on over shifted entries.
            list.Erase(i);
            return;
        }
}

void Save::KeepCompletion(int32_t operationId, const LuaRef& function)
{
    // DeliverResult looks the entry up with the same cast to unsigned, so the two must agree.
    m_completions.Insert(uint32_t(operationId), function);
}

LuaSavesuspensionControl* Save::CreateSuspensionControl()
{
    auto* control = new (std::nothrow) LuaSavesuspensionControl(m_saves, Invalid());
    // Only controls tied to a save system are linked, as the list exists so that LeaveSaveSystem
    // can detach them.
    if (control && m_saves)
    {
        control->next = m_controls;
        // Previous holds the address of the pointer that leads to this control, not a control.
        // Unlinking can then write through it without asking whether the control is first.
        control->previous = &m_controls;
        // Must come before m_controls changes, as it means the old head. Adding B in front of A
        // gives B.next = A, A.previous = &B.next and m_controls = B.
        if (m_controls)
            m_controls->previous = &control->next;
        m_controls = control;
    }
    return control;
}

// Leaves one new table on top of the stack. A null operationId or exception leaves its field out,
// so a script can tell a success by the missing exception field.
void Save::PushOperationTable(lua_State* L, const int32_t* operationId, const char* exception,
                              const SaveSystemRequest& request)
{
    // Room for the six possible fields: operation, exception, player, requesttype, userdata and
    // save.
    lua_createtable(L, 0, 6);
    if (operationId)
    {
        SaveValues::PushOperationHandle(L, *operationId);
        lua_setfield(L, -2, "operation");
    }
    if (exception)
    {
        lua_pushstring(L, exception);
        lua_setfield(L, -2, "exception");
    }
    LuaPlayer::Push(L, SaveValues::PlayerOf(request.user));
    lua_setfield(L, -2, "player");
    lua_pushstring(L, SaveMethods::RequestTypeName(request.kind));
    lua_setfield(L, -2, "requesttype");
    lua_pushinteger(L, request.userData);
    lua_setfield(L, -2, "userdata");
    // The save field is a token built from the request, of the same kind that RequestLoad and
    // RequestDelete take as their first argument.
    LuaSaveRequest identity;
    identity.descriptor = request.descriptor;
    identity.user = request.user;
    identity.location = request.location;
    identity.saveType = request.saveType;
    identity.customName = request.customName;
    SaveValues::PushToken(L, identity);
    lua_setfield(L, -2, "save");
}

// The autosave callbacks (for an autosave), then the operation's own callback, each given the
// operation's table; `errorName` is null for a success. True when the operation's callback ran
// and handled the result. The stack is back at `top` on return.
bool Save::DeliverResult(lua_State* L, int top, int32_t operationId, const char* errorName, const SaveSystemRequest& request)
{
    // The save type decides here, not the request kind, so a request of kind Save with this type
    // reaches the autosave callbacks too.
    if (request.saveType == kAutosaveCallbackType && !m_autosaveCallbacks.IsEmpty())
    {
        // The operation's own callback gets a separate table further down, so changes an autosave
        // callback makes to this one do not reach it.
        PushOperationTable(L, &operationId, errorName, request);
        SaveMethods::CallEach(L, m_autosaveCallbacks, lua_gettop(L), "Save autosave callback");
        lua_settop(L, top);
    }
    // Remains false for an operation without a completion, which lets OnFailed go on to the
    // exception callbacks.
    bool handled = false;
    auto* node = m_completions.Find(uint32_t(operationId));
    if (node != m_completions.End())
    {
        // Taken out before the call: the callback may start operations of its own.
        const LuaRef function = node->value;
        // The function was copied out first because erasing the node destroys the reference stored
        // in it. Each completion is thus called once at most.
        m_completions.Erase(node);
        PushOperationTable(L, &operationId, errorName, request);
        handled = SaveMethods::CallOperationCallback(L, function, lua_gettop(L), "Save oncomplete callback");
    }
    lua_settop(L, top);
    return handled;
}

void Save::OnCompleted(int32_t operationId, const SaveSystemRequest& request)
{
    if (!Kestro::LuaManager::IsStarted())
        return;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    // The handled result is not needed: a success has no exception callbacks to hold back.
    DeliverResult(L, lua_gettop(L), operationId, nullptr, request);
}

// A failure goes first to the autosave and completion callbacks and only then, if nobody took
// charge of it, to the exception callbacks.
void Save::OnFailed(int32_t operationId, int32_t error, const SaveSystemRequest& request)
{
    if (!Kestro::LuaManager::IsStarted())
        return;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    const int top = lua_gettop(L);
    const char* name = SaveSystem::GetErrorName(error);
    // An oncomplete function that returns true ends the matter here. One that returns nothing,
    // returns false or raises an error lets the exception callbacks hear of the failure too.
    if (DeliverResult(L, top, operationId, name, request))
        return;
    if (!m_exceptionCallbacks.IsEmpty())
    {
        // A new table is needed, because DeliverResult has already cut the stack back to top.
        PushOperationTable(L, &operationId, name, request);
        SaveMethods::CallEach(L, m_exceptionCallbacks, lua_gettop(L), "Save exception callback");
    }
    lua_settop(L, top);
}

void Save::RegisterModule(LuaStateHandle stateHandle)
{
    // Tokens, operation handles and suspension controls are objects the save methods hand to
    // scripts, so their classes are preloaded along with the save class itself.
    lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<Save>(L);
    ::LuaScript::PreloadModule<LuaSaveRequest>(L);
    ::LuaScript::PreloadModule<SaveOperationHandle>(L);
    ::LuaScript::PreloadModule<LuaSavesuspensionControl>(L);
}

void Save::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Save>(L, table, name);
}
} // namespace Kestro::LuaScript::API

namespace Kestro::LuaScript::API::SaveOptions
{
// Takes a Lua string or a UIStringToken object. On false the output is left as it was, and
// RequestSave turns that into an argument error.
bool ReadCustomName(lua_State* L, int index, fStringA& out)
{
    // The exact type is asked for, so a number is not accepted as a name, unlike in the type
    // option of RequestSave.
    if (lua_type(L, index) == LUA_TSTRING)
    {
        size_t n = 0;
        const char* text = lua_tolstring(L, index, &n);
        out = n ? fStringA::FromChars(text, n) : fStringA();
        return true;
    }
    // The type must be checked before the cast below, which takes the pointer at its word.
    if (::LuaScript::IsType<UIStringToken>(L, index))
        if (auto* token = static_cast<UIStringToken*>(::LuaScript::ToObjectPointer(L, index)))
        {
            // The token's text is wide, while the request keeps the name as a narrow string, hence
            // the conversion.
            out = fStringA::FromStringW(token->GetText());
            return true;
        }
    return false;
}
} // namespace Kestro::LuaScript::API::SaveOptions

void LuaScript::ClassInfo<SaveAPI>::Register(lua_State* L)
{
    // The class table is created first, as the methods and constants that follow are meant for it.
    CreateClassTable<SaveAPI>(L);
    SetMethods(L, SaveMethods::kSaveMethods);
    SetIntegerConstants(L, SaveMethods::kSaveConstants);
}
