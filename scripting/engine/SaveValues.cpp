// Save tokens, operation handles and suspension controls: their script types, metamethods and
// the control's methods and answers.
#include "scripting/engine/SaveValues.h"

#include "application/players/LuaPlayer.h"
#include "data/save/SaveSystem.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/LuaAux.h"

#include <new>
#include <strings.h>

using namespace Kestro::Lua;
using Kestro::LuaScript::API::LuaSavesuspensionControl;
using Kestro::LuaScript::API::SaveOperationHandle;

namespace SaveValueMethods
{
namespace
{
// Gives scripts three kinds of boxed value and the callbacks behind them. A token box points to a
// heap copy of a save's identity, an operation handle keeps its id in the box slot itself, and a
// suspension control box points to a counted object. Script calls on a control pass through
// EnterControl, have their arguments parsed, and end in one of its four state setters. The save
// system later reads that state through GetAutosaveSuspension and IsSaveSuspended. The collectors
// empty the slot before they free or release, so the readers here treat an empty slot as no value.
const char kControlLabel[] = "Kestro::LuaScript::API::LuaSavesuspensionControl";

// Null means either a value of another type or a token whose slot the collector has already
// emptied, so callers need one test for both.
LuaSaveRequest* TokenAt(lua_State* L, int index)
{
    if (!LuaScript::IsType<LuaSaveRequest>(L, index))
        return nullptr;
    void** slot = LuaScript::ObjectSlot(L, index);
    return slot ? static_cast<LuaSaveRequest*>(*slot) : nullptr;
}

bool IsOperationHandle(lua_State* L, int index, int32_t& id)
{
    if (!LuaScript::IsType<SaveOperationHandle>(L, index))
        return false;
    // Only the slot's address is tested, not its content: a stored null pointer is the valid id 0.
    void** slot = LuaScript::ObjectSlot(L, index);
    if (!slot)
        return false;
    // Undoes the casts of PushOperationHandle: id -1 is stored as 0xFFFFFFFF and comes back as -1.
    id = int32_t(uint32_t(reinterpret_cast<uintptr_t>(*slot)));
    return true;
}

// Same player object and same descriptor object (two gone descriptors are the same).
int TokenEquals(lua_State* L)
{
    const LuaSaveRequest* a = TokenAt(L, 1);
    const LuaSaveRequest* b = TokenAt(L, 2);
    lua_pushboolean(L, a && b && a->user.Get() == b->user.Get() && a->descriptor.Get() == b->descriptor.Get());
    return 1;
}

// An arbitrary total order of the saves alive now: their descriptors' addresses.
int TokenLessThan(lua_State* L)
{
    // A descriptor that is gone counts as address 0, so its token sorts before those with a live
    // one, and two such tokens are not less than each other. The order says nothing about time;
    // IsOlder does that.
    const LuaSaveRequest* a = TokenAt(L, 1);
    const LuaSaveRequest* b = TokenAt(L, 2);
    lua_pushboolean(L, a && b && reinterpret_cast<uintptr_t>(a->descriptor.Get()) < reinterpret_cast<uintptr_t>(b->descriptor.Get()));
    return 1;
}

// Two separate boxes are equal when they carry the same id; a value that is not a handle makes the
// result false.
int HandleEquals(lua_State* L)
{
    int32_t a = 0, b = 0;
    lua_pushboolean(L, IsOperationHandle(L, 1, a) && IsOperationHandle(L, 2, b) && a == b);
    return 1;
}

LuaSavesuspensionControl* EnterControl(lua_State* L, LuaScript::CallFrame& frame, LuaScript::ArgumentContext& ctx,
                                       const char* method)
{
    void* object = LuaScript::EnterMethodOfType(L, frame, ctx, kControlLabel, method,
                                                &LuaScript::ClassInfo<LuaSavesuspensionControl>::kName);
    return static_cast<LuaSavesuspensionControl*>(object);
}

// The player argument: none at all, absent or not a player stands for every player.
::Player* ControlPlayer(const LuaScript::ArgumentContext& ctx)
{
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    return index ? LuaPlayer::Opt(ctx.state, index) : nullptr;
}

// Fewer than two arguments: every type; otherwise a type the save system knows.
int32_t ControlSaveType(const LuaScript::ArgumentContext& ctx, LuaSavesuspensionControl* control)
{
    if (ctx.count < 2)
        return -1;
    const char* name = LuaScript::OptString(ctx, 2, nullptr);
    // A detached control has no save system to look names up in, so naming a type then ends in the
    // same error as an unknown name. Leaving the argument out still works and gives -1, which
    // matches every type.
    const int32_t type = control->Saves() && name ? control->Saves()->FindSaveType(name) : -1;
    if (type < 0)
        LuaScript::ArgumentValueError(ctx, "_type", 2, "a valid SaveTypeID");
    return type;
}

int SuspendAutosave(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    LuaSavesuspensionControl* self = EnterControl(L, frame, ctx, "SuspendAutosave");
    ::Player* player = ControlPlayer(ctx);
    const int32_t type = ControlSaveType(ctx, self);
    // With fewer than three arguments the suspension is a Freeze, the last entry of the enum.
    LuaSavesuspensionControl::Kind kind = LuaSavesuspensionControl::Freeze;
    if (ctx.count >= 3)
    {
        // The position in this array becomes the Kind, so the order must follow the enum: "wait"
        // matches index 2 in any letter case and gives Wait. A null text skips the loop and leaves
        // found at -1.
        static const char* const kKinds[] = {"Allow", "Disallow", "Wait", "Freeze"};
        const char* text = LuaScript::OptString(ctx, 3, nullptr);
        int found = -1;
        for (int i = 0; text && i < 4; ++i)
            if (strcasecmp(text, kKinds[i]) == 0)
                found = i;
        if (found < 0)
            LuaScript::ArgumentValueError(ctx, "_suspensionType", 3,
                                          "a valid suspension type string (Allow, Disallow, Wait, Freeze)");
        kind = LuaSavesuspensionControl::Kind(found);
    }
    // The control changes only after every argument has been parsed.
    self->SuspendAutosave(player, type, kind);
    return 0;
}

int SuspendSave(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    LuaSavesuspensionControl* self = EnterControl(L, frame, ctx, "SuspendSave");
    ::Player* player = ControlPlayer(ctx);
    self->SuspendSave(player, ControlSaveType(ctx, self));
    return 0;
}

int ResumeAutosave(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    EnterControl(L, frame, ctx, "ResumeAutosave")->ResumeAutosave();
    return 0;
}

int ResumeSave(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    EnterControl(L, frame, ctx, "ResumeSave")->ResumeSave();
    return 0;
}

const LuaScript::MethodEntry kControlMethods[] = {
    {"SuspendAutosave", &SuspendAutosave},
    {"SuspendSave", &SuspendSave},
    {"ResumeAutosave", &ResumeAutosave},
    {"ResumeSave", &ResumeSave},
};
} // namespace
} // namespace SaveValueMethods

namespace Kestro::LuaScript::API
{
// The reference count starts at 0, and Release deletes only on reaching exactly 0, so a holder
// must call AddRef first. The next and previous links are not set here; whoever keeps that list
// joins them.
LuaSavesuspensionControl::LuaSavesuspensionControl(SaveSystem* saves, ::Player* invalid)
    : m_savePlayer(invalid), m_autosavePlayer(invalid), m_invalid(invalid), m_saves(saves)
{
    if (m_saves)
        m_saves->GetSuspensionSources().Add(this);
}

LuaSavesuspensionControl::~LuaSavesuspensionControl()
{
    Detach();
}

// May run twice, once when the save system goes and again from the destructor: the first run
// clears the save system and both links, so the second does nothing.
void LuaSavesuspensionControl::Detach()
{
    if (m_saves)
        m_saves->GetSuspensionSources().Remove(this);
    m_saves = nullptr;
    // previous holds the address of the pointer that leads here, be it the list's head or the next
    // field of the control before. Writing through it unlinks the first control and a middle one
    // alike.
    if (previous)
        *previous = next;
    if (next)
        next->previous = previous;
    next = nullptr;
    previous = nullptr;
}

// Each control holds one autosave suspension: a second call replaces player, type and kind, and a
// single ResumeAutosave ends it however many calls came before. The save suspension is kept apart
// and is not touched.
void LuaSavesuspensionControl::SuspendAutosave(::Player* player, int32_t saveType, Kind kind)
{
    m_autosaveOn = true;
    // A null player is stored as the invalid player, which Matches takes as standing for everyone.
    m_autosavePlayer = SaveUserRef(player ? static_cast<SaveUser*>(player) : m_invalid.Get());
    m_autosaveType = saveType;
    m_kind = kind;
}

void LuaSavesuspensionControl::SuspendSave(::Player* player, int32_t saveType)
{
    m_saveOn = true;
    m_savePlayer = SaveUserRef(player ? static_cast<SaveUser*>(player) : m_invalid.Get());
    m_saveType = saveType;
}

void LuaSavesuspensionControl::ResumeAutosave()
{
    m_autosaveOn = false;
    m_autosavePlayer = m_invalid;
    m_autosaveType = -1;
    m_kind = Allow;
}

void LuaSavesuspensionControl::ResumeSave()
{
    m_saveOn = false;
    m_savePlayer = m_invalid;
    m_saveType = -1;
}

// After SuspendSave(null, 3) the stored player is m_invalid, so type 3 is suspended for whichever
// user is asked about, while type 4 is not.
bool LuaSavesuspensionControl::Matches(const SaveUserRef& wanted, const SaveUser* user) const
{
    return wanted.Get() == user || wanted.Get() == m_invalid.Get();
}

AutosaveSuspension LuaSavesuspensionControl::GetAutosaveSuspension(const SaveUser* user, int32_t saveType)
{
    // The kind is handed over by its number, so Kind and AutosaveSuspension must keep the same
    // values for the same names.
    if (m_autosaveOn && Matches(m_autosavePlayer, user) && (m_autosaveType == saveType || m_autosaveType == -1))
        return AutosaveSuspension(m_kind);
    return AutosaveSuspension::Allow;
}

bool LuaSavesuspensionControl::IsSaveSuspended(const SaveUser* user, int32_t saveType)
{
    return m_saveOn && Matches(m_savePlayer, user) && (m_saveType == saveType || m_saveType == -1);
}

namespace SaveValues
{
// The copy is built in place in a block from the state's allocator, so it has to be given back the
// way CollectSaveToken does it, by destructor and the same allocator with the same size, never by
// delete. If the allocator yields nothing, the box gets a null pointer.
void PushToken(lua_State* L, const LuaSaveRequest& identity)
{
    void* ud = nullptr;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    void* block = alloc(ud, nullptr, 0, sizeof(LuaSaveRequest));
    LuaSaveRequest* copy = block ? new (block) LuaSaveRequest(identity) : nullptr;
    ::LuaScript::PushBoxOf<LuaSaveRequest>(L, copy);
}

LuaSaveRequest* OptToken(lua_State* L, int index)
{
    return index ? SaveValueMethods::TokenAt(L, index) : nullptr;
}

// Going through uint32_t keeps a negative id from being sign-extended into the upper half of a
// 64-bit pointer. Nothing is allocated, which is why the class has no collector.
void PushOperationHandle(lua_State* L, int32_t operationId)
{
    ::LuaScript::PushBoxOf<SaveOperationHandle>(L, reinterpret_cast<void*>(uintptr_t(uint32_t(operationId))));
}

bool IsOlder(const LuaSaveRequest& a, const LuaSaveRequest& b)
{
    const SaveDesc* da = a.descriptor.Get();
    const SaveDesc* db = b.descriptor.Get();
    // With neither descriptor the answer is false both ways, which keeps this a strict order that
    // a sort can use.
    if (!da || !db)
        return !da && db;
    const fCalendarTime& x = da->GetTime();
    const fCalendarTime& y = db->GetTime();
    // The first differing field decides: 31 March 23:59 is older than 1 April 00:00 of the same
    // year because 3 < 4 settles it before the day is looked at.
    if (x.year != y.year)
        return x.year < y.year;
    if (x.month != y.month)
        return x.month < y.month;
    if (x.dayOfMonth != y.dayOfMonth)
        return x.dayOfMonth < y.dayOfMonth;
    if (x.hour != y.hour)
        return x.hour < y.hour;
    if (x.minute != y.minute)
        return x.minute < y.minute;
    if (x.second != y.second)
        return x.second < y.second;
    return x.nanoseconds < y.nanoseconds;
}
} // namespace SaveValues
} // namespace Kestro::LuaScript::API

int LuaScript::CollectSaveToken(lua_State* L)
{
    // The slot is emptied first: a script calling the handler again frees nothing more.
    void** slot = ObjectSlot(L, 1);
    auto* identity = slot ? static_cast<LuaSaveRequest*>(*slot) : nullptr;
    if (!identity)
        return 0;
    *slot = nullptr;
    // The identity was made by placement new, so its destructor is called by hand before the raw
    // block goes back; a new size of 0 tells the allocator to free.
    identity->~LuaSaveRequest();
    void* ud = nullptr;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    alloc(ud, identity, sizeof(LuaSaveRequest), 0);
    return 0;
}

// Gives up one reference only. The control lives on while others hold it; the last release deletes
// it, and its destructor takes it out of the save system's sources.
int LuaScript::CollectSuspensionControl(lua_State* L)
{
    void** slot = ObjectSlot(L, 1);
    auto* control = slot ? static_cast<LuaSavesuspensionControl*>(*slot) : nullptr;
    if (!control)
        return 0;
    *slot = nullptr;
    control->Release();
    return 0;
}

void LuaScript::ClassInfo<LuaSaveRequest>::Register(lua_State* L)
{
    CreateClassTableKeys(L, kName, &kName, kCacheKey, kCollect, &SaveValueMethods::TokenEquals);
    // With the function pushed, the class's table is at -2. Lua also uses __lt for a > b by
    // swapping the operands.
    lua_pushcfunction(L, &SaveValueMethods::TokenLessThan);
    lua_setfield(L, -2, "__lt");
}

void LuaScript::ClassInfo<SaveOperationHandle>::Register(lua_State* L)
{
    CreateClassTableKeys(L, kName, &kName, kCacheKey, kCollect, &SaveValueMethods::HandleEquals);
}

void LuaScript::ClassInfo<LuaSavesuspensionControl>::Register(lua_State* L)
{
    CreateClassTableKeys(L, kName, &kName, kCacheKey, kCollect);
    SetMethods(L, SaveValueMethods::kControlMethods);
}
