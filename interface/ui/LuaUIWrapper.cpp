// Movie wrappers, their event listeners and both script classes.
#include "interface/ui/LuaUIWrapper.h"

#include "interface/movies/UIMovie.h"
#include "interface/movies/UIMovieMessage.h"
#include "interface/ui/LuaUIManager.h"
#include "interface/ui/UIValueConversion.h"
#include "interface/ui/UserInterface.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/Lua.h"

#include <new>

namespace Kestro::UserInterface
{
using namespace Kestro::Lua;

// Copies the accepted names key by key and does not touch the movie: MakeEventListener makes this
// listener the sink. The reference count starts at zero, so a holder must call AddRef before any
// ReleaseRef.
UIEventListener::UIEventListener(LuaUIWrapper* wrapper, fTreeSet<SymbolHandle>&& names) : m_wrapper(wrapper)
{
    for (auto& name : names)
        m_names.Insert(name.key);
}

UIEventListener::~UIEventListener()
{
    // Collected without "Release": the link goes all the same, so the movie never calls a freed
    // sink.
    Release();
    m_names.Clear();
}

// A name outside the accepted set is dropped without being queued or counted. Null data is allowed
// and is queued as it is.
void UIEventListener::OnMovieEvent(movies::UIMovie*, const SymbolHandle& name, UIDataValueRef data)
{
    if (!m_names.Contains(name))
        return;
    // Counted by its first argument too, when that is a string (a button's name).
    const UIDataValue* first = data && data->Count() != 0 ? data->At(0) : nullptr;
    if (first && first->GetString().CStr())
        ++m_queuedByArgument.FindOrAdd(SymbolHandle(first->GetString().CStr()));
    // The move empties data, so the count by first argument has to come before it: first points
    // into that value.
    m_pending.PushBack(Pending{name, static_cast<UIDataValueRef&&>(data)});
    ++m_queued;
    ++m_queuedByName.FindOrAdd(name);
}

uint64_t UIEventListener::QueuedOf(const SymbolHandle& name) const
{
    // FindValue adds no entry for a name not seen yet, so asking leaves the map as it was.
    const uint64_t* count = m_queuedByName.FindValue(name);
    return count ? *count : 0;
}

uint64_t UIEventListener::QueuedWithFirstArgument(const SymbolHandle& argument) const
{
    const uint64_t* count = m_queuedByArgument.FindValue(argument);
    return count ? *count : 0;
}

// Reads at m_head instead of shifting the array. With three events queued, pulls move m_head to 1,
// then 2; the third makes it equal the count, so the array is cleared and m_head returns to 0.
// Events arriving in between are appended behind, which keeps the order of arrival.
bool UIEventListener::PullNext(SymbolHandle& name, UIDataValueRef& data)
{
    if (m_head >= m_pending.Count())
        return false;
    name = m_pending[m_head].name;
    data = static_cast<UIDataValueRef&&>(m_pending[m_head].data);
    // The used slot stays in the array until it is compacted, so its name is reset here; its data
    // has already been moved out.
    m_pending[m_head].name = SymbolHandle();
    ++m_pulled;
    // Records are taken from the front; the array is compacted once it has run dry.
    if (++m_head == m_pending.Count())
    {
        m_pending.Clear();
        m_head = 0;
    }
    return true;
}

// Can be called repeatedly: the script's "Release" and the destructor both come here, and a second
// call finds m_wrapper null. The object itself lives on until its last reference goes.
void UIEventListener::Release()
{
    m_pending.Clear();
    m_head = 0;
    if (LuaUIWrapper* wrapper = m_wrapper)
    {
        // Cleared before the call out, so the link is already gone on this side when the wrapper
        // drops its own.
        m_wrapper = nullptr;
        wrapper->ForgetListener(this);
    }
}

void UIEventListener::ReleaseRef()
{
    if (--m_refCount <= 0)
        delete this;
}

// The name is copied from the movie, so MovieName still answers after the movie has been handed
// back.
LuaUIWrapper::LuaUIWrapper(UserInterface* owner, movies::UIMovie* movie)
    : m_owner(owner), m_movie(movie), m_name(movie ? movie->Name() : SymbolHandle())
{
}

LuaUIWrapper::~LuaUIWrapper()
{
    if (m_listener)
    {
        // Both directions of the link are cut. ForgetListener runs while m_movie is still set, so
        // it can clear the movie's sink; ForgetWrapper then keeps a listener that scripts still
        // hold from calling into a deleted wrapper.
        UIEventListener* listener = m_listener;
        ForgetListener(listener);
        listener->ForgetWrapper();
    }
    // The manager's set holds plain pointers, so this one must leave it before the memory goes.
    if (UIScriptContext* context = UIScriptContext::Get())
        if (LuaUIManager* manager = context->CurrentManager())
            manager->RemoveWrapper(this);
    // After an earlier Destroy or DetachMovie, m_movie is null and nothing is handed back a second
    // time.
    Destroy();
}

void LuaUIWrapper::ReleaseRef()
{
    if (--m_refCount <= 0)
        delete this;
}

void LuaUIWrapper::BindScriptObject(lua_State* L, int self, int uiManager)
{
    lua_pushvalue(L, self);
    LuaRef::Pop(m_self, L);
    lua_pushvalue(L, uiManager);
    LuaRef::Pop(m_uiManager, L);
    // The lookup follows the metatable, so an "Advance" that the controller's table supplies
    // through __index counts too. It is made once, here: a function assigned later does not change
    // m_advancing.
    lua_getfield(L, self, "Advance");
    m_advancing = lua_type(L, -1) == LUA_TFUNCTION;
    lua_pop(L, 1);
}

// True means that the movie accepted the message into its queue, not that the function has run.
// Without a movie, or when the message is refused, the result is false and neither counter moves.
bool LuaUIWrapper::Invoke(const SymbolHandle& name, UIDataValueRef args)
{
    if (!m_movie)
        return false;
    // Null arguments become an empty array, so the message carries an array in this case too.
    if (!args)
        args = UIDataValue::CreateArray(0);
    auto* message = new (std::nothrow) movies::UINamedMessage(name, static_cast<UIDataValueRef&&>(args));
    if (!message || !m_movie->Enqueue(message))
        return false;
    ++m_invokes;
    ++m_invokesByName.FindOrAdd(name);
    return true;
}

uint64_t LuaUIWrapper::InvokesOf(const SymbolHandle& name) const
{
    const uint64_t* count = m_invokesByName.FindValue(name);
    return count ? *count : 0;
}

bool LuaUIWrapper::InvokeWithoutArguments(const SymbolHandle& name)
{
    return Invoke(name, UIDataValue::CreateArray(0));
}

// The manager is told even when the movie is already gone. A script error from a controller passes
// through here, and the movie is then not opened.
void LuaUIWrapper::Load()
{
    if (UIScriptContext* context = UIScriptContext::Get())
        if (LuaUIManager* manager = context->CurrentManager())
            manager->OnGUIWrapperOpen(this);
    if (m_movie)
        m_movie->Open();
}

// The arguments go to the movie alone; the manager gets just the wrapper. As in Load, a
// controller's script error leaves before the movie acts.
void LuaUIWrapper::Close(UIDataValueRef args)
{
    if (UIScriptContext* context = UIScriptContext::Get())
        if (LuaUIManager* manager = context->CurrentManager())
            manager->OnGUIWrapperClosed(this);
    if (m_movie)
        m_movie->Close(static_cast<UIDataValueRef&&>(args));
}

// The sink is cleared while the movie is still at hand, then the owner takes the movie back.
// m_listener stays set, so a later ForgetListener still matches but finds no movie to touch. A
// second call skips both steps because m_movie is null.
void LuaUIWrapper::Destroy()
{
    if (m_listener && m_movie)
        m_movie->SetGameEventHandler(nullptr);
    if (m_movie && m_owner)
        m_owner->ReleaseWrapperMovie(this, m_movie);
    m_movie = nullptr;
    m_self.Release();
    m_uiManager.Release();
}

// Clearing both pointers makes a later Destroy, from a script or the destructor, skip the sink and
// the hand-back to the owner.
void LuaUIWrapper::DetachMovie()
{
    m_movie = nullptr;
    m_owner = nullptr;
}

// The new listener is allocated first, so a failed allocation leaves the earlier one linked and
// working. Events already queued in a replaced listener can still be pulled.
UIEventListener* LuaUIWrapper::MakeEventListener(fTreeSet<SymbolHandle>&& names)
{
    auto* listener = new (std::nothrow) UIEventListener(this, static_cast<fTreeSet<SymbolHandle>&&>(names));
    if (!listener)
        return nullptr;
    // The earlier listener stays the scripts' but hears nothing more.
    if (m_listener)
    {
        UIEventListener* old = m_listener;
        m_listener = nullptr;
        old->ForgetWrapper();
    }
    m_listener = listener;
    // Replaces the earlier sink in the movie. Without a movie the listener is still returned, but
    // it is not linked to any source of events.
    if (m_movie)
        m_movie->SetGameEventHandler(listener);
    return listener;
}

void LuaUIWrapper::ForgetListener(UIEventListener* listener)
{
    // A replaced listener no longer matches, so its late release cannot clear the sink of its
    // successor.
    if (m_listener != listener)
        return;
    m_listener = nullptr;
    if (m_movie)
        m_movie->SetGameEventHandler(nullptr);
}

bool LuaUIWrapper::IsOpen() const
{
    return m_movie && m_movie->Opened();
}

bool LuaUIWrapper::IsLoaded() const
{
    return m_movie && m_movie->Loaded();
}

// This is the movie's own readiness; Advancing() instead tells whether the script object had an
// "Advance" function when it was bound.
bool LuaUIWrapper::IsMovieAdvancing() const
{
    return m_movie && m_movie->Ready();
}

LuaUIWrapper* LuaUIWrapper::FromScriptObject(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TTABLE)
        return ::LuaScript::IsType<LuaUIWrapper>(L, index)
                   ? static_cast<LuaUIWrapper*>(::LuaScript::ToObjectPointer(L, index))
                   : nullptr;
    // The raw read looks in this table alone, so a box held by its metatable is not taken for its
    // own.
    lua_rawgetp(L, index, &::LuaScript::kPrivateObjectKey);
    LuaUIWrapper* wrapper = ::LuaScript::IsType<LuaUIWrapper>(L, -1)
                                ? static_cast<LuaUIWrapper*>(::LuaScript::ToObjectPointer(L, -1))
                                : nullptr;
    // The pointer outlives the pop because the table still holds the box. It is borrowed: no
    // reference is added for the caller.
    lua_pop(L, 1);
    return wrapper;
}

namespace
{
// Self is the wrapper's table (its box under the private key) or the box itself.
LuaUIWrapper* WrapperOf(lua_State* L)
{
    return LuaUIWrapper::FromScriptObject(L, 1);
}

// The arguments from `first` on as one array value.
UIDataValueRef ArgumentArray(lua_State* L, int first)
{
    const int top = lua_gettop(L);
    // For Close(self, a, b), top is 3 and first is 2, which gives room for two. The test matters
    // when top is more than one below first: 1 - 3 + 1 is -1, which would wrap to a huge unsigned
    // size.
    UIDataValueRef array = UIDataValue::CreateArray(uint32_t(top >= first ? top - first + 1 : 0));
    for (int i = first; i <= top; ++i)
        UIDataValue::ArrayAppend(array, FromScriptValue(L, i));
    return array;
}

// Numbers are accepted as their text; any other type, or a missing argument, gives an empty
// string, so the argument keeps its place.
UIDataValueRef TextValue(lua_State* L, int index)
{
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER ? lua_tostring(L, index) : "";
    return UIDataValue::CreateString(text ? text : "");
}

// Slot 2 is the controller's table, slot 3 the movie's name and slot 4 the environment table. The
// result is the script object, or nil when no wrapper could be made.
int WrapperNew(lua_State* L)
{
    const int nameType = lua_type(L, 3);
    if (nameType != LUA_TSTRING && nameType != LUA_TNUMBER)
        ::LuaScript::ArgumentTypeError(L, "string", 3);
    const SymbolHandle name(lua_tostring(L, 3));
    if (lua_type(L, 4) == LUA_TTABLE)
        lua_getfield(L, 4, "uiManager");
    else
        lua_pushnil(L);
    // A slot is filled in both cases, with nil when there is no environment. Its index is counted
    // from the bottom, so later pushes do not shift it.
    const int uiManager = lua_gettop(L);
    UIScriptContext* context = UIScriptContext::Get();
    LuaUIWrapper* wrapper = context && context->Interface() ? context->Interface()->CreateMovieWrapper(name) : nullptr;
    if (!wrapper)
    {
        lua_pushnil(L);
        return 1;
    }
    // The script object is a table that holds the native box: the controller's table is its
    // metatable, so the module's functions and the wrapper's methods answer on the same object.
    lua_newtable(L);
    const int self = lua_gettop(L);
    ::LuaScript::PushObject(L, wrapper);
    lua_rawsetp(L, self, &::LuaScript::kPrivateObjectKey);
    // The metatable must be set before BindScriptObject, which looks up "Advance" through it.
    if (lua_type(L, 2) == LUA_TTABLE)
    {
        lua_pushvalue(L, 2);
        lua_setmetatable(L, self);
    }
    wrapper->BindScriptObject(L, self, uiManager);
    return 1;
}

// The script object stays usable afterwards: its box still leads to the wrapper, whose state
// queries now answer false and whose Invoke is refused.
int WrapperDestroy(lua_State* L)
{
    if (LuaUIWrapper* wrapper = WrapperOf(L))
        wrapper->Destroy();
    return 0;
}

int WrapperLoad(lua_State* L)
{
    if (LuaUIWrapper* wrapper = WrapperOf(L))
        wrapper->Load();
    return 0;
}

int WrapperClose(lua_State* L)
{
    if (LuaUIWrapper* wrapper = WrapperOf(L))
        wrapper->Close(ArgumentArray(L, 2));
    return 0;
}

int WrapperInvoke(lua_State* L)
{
    LuaUIWrapper* wrapper = WrapperOf(L);
    const int type = lua_type(L, 2);
    // A name that is neither string nor number is ignored, and the script is not told whether the
    // call was accepted.
    if (wrapper && (type == LUA_TSTRING || type == LUA_TNUMBER))
        wrapper->Invoke(SymbolHandle(lua_tostring(L, 2)), ArgumentArray(L, 3));
    return 0;
}

int WrapperEnable(lua_State* L)
{
    if (LuaUIWrapper* wrapper = WrapperOf(L))
        wrapper->InvokeWithoutArguments(SymbolHandle("Enable"));
    return 0;
}

int WrapperDisable(lua_State* L)
{
    if (LuaUIWrapper* wrapper = WrapperOf(L))
        wrapper->InvokeWithoutArguments(SymbolHandle("Disable"));
    return 0;
}

int WrapperSetInteractiveObjectValue(lua_State* L)
{
    LuaUIWrapper* wrapper = WrapperOf(L);
    if (!wrapper)
        return 0;
    // Three arguments are appended in every case: slots 2 and 3 as text, slot 4 converted with its
    // own type.
    UIDataValueRef args = UIDataValue::CreateArray(3);
    UIDataValue::ArrayAppend(args, TextValue(L, 2));
    UIDataValue::ArrayAppend(args, TextValue(L, 3));
    UIDataValue::ArrayAppend(args, FromScriptValue(L, 4));
    wrapper->Invoke(SymbolHandle("SetInteractiveObjectValue"), static_cast<UIDataValueRef&&>(args));
    return 0;
}

int WrapperSetInteractiveObjectValues(lua_State* L)
{
    LuaUIWrapper* wrapper = WrapperOf(L);
    if (!wrapper)
        return 0;
    UIDataValueRef args = UIDataValue::CreateArray(1);
    // Slot 2 is passed as a single argument, so a table arrives whole and is not spread over
    // several.
    UIDataValue::ArrayAppend(args, FromScriptValue(L, 2));
    wrapper->Invoke(SymbolHandle("SetInteractiveObjectValues"), static_cast<UIDataValueRef&&>(args));
    return 0;
}

int WrapperGetMovieName(lua_State* L)
{
    LuaUIWrapper* wrapper = WrapperOf(L);
    const char* name = wrapper && !wrapper->MovieName().IsNull() ? wrapper->MovieName().GetText() : "";
    lua_pushstring(L, name);
    return 1;
}

int WrapperIsOpen(lua_State* L)
{
    LuaUIWrapper* wrapper = WrapperOf(L);
    lua_pushboolean(L, wrapper && wrapper->IsOpen());
    return 1;
}

int WrapperIsLoaded(lua_State* L)
{
    LuaUIWrapper* wrapper = WrapperOf(L);
    lua_pushboolean(L, wrapper && wrapper->IsLoaded());
    return 1;
}

int WrapperIsAdvancing(lua_State* L)
{
    LuaUIWrapper* wrapper = WrapperOf(L);
    lua_pushboolean(L, wrapper && wrapper->IsMovieAdvancing());
    return 1;
}

int WrapperGetEventListener(lua_State* L)
{
    LuaUIWrapper* wrapper = WrapperOf(L);
    if (!wrapper)
    {
        lua_pushnil(L);
        return 1;
    }
    fTreeSet<SymbolHandle> names;
    // Numbers are skipped here, unlike in "Invoke". Repeated names collapse in the set, and a call
    // without names makes a listener that accepts nothing.
    for (int i = 2, top = lua_gettop(L); i <= top; ++i)
        if (lua_type(L, i) == LUA_TSTRING)
            names.Insert(SymbolHandle(lua_tostring(L, i)));
    UIEventListener* listener = wrapper->MakeEventListener(static_cast<fTreeSet<SymbolHandle>&&>(names));
    if (!listener)
    {
        lua_pushnil(L);
        return 1;
    }
    ::LuaScript::PushObject(L, listener);
    return 1;
}

UIEventListener* ListenerOf(lua_State* L)
{
    return ::LuaScript::IsType<UIEventListener>(L, 1) ? static_cast<UIEventListener*>(::LuaScript::ToObjectPointer(L, 1))
                                                       : nullptr;
}

// Returns the event's name followed by its arguments, so an event with two arguments gives three
// results. An empty queue gives no results at all, which a script can tell from an event without
// arguments, where the name still comes back.
int ListenerPullNextEvent(lua_State* L)
{
    UIEventListener* listener = ListenerOf(L);
    SymbolHandle name;
    UIDataValueRef data;
    if (!listener || !listener->PullNext(name, data))
        return 0;
    const uint32_t count = data ? data->Count() : 0;
    // Lua guarantees a native function only a small number of free slots, so room for the name and
    // all arguments is requested before pushing.
    if (!lua_checkstack(L, int(count) + 2))
        return 0;
    lua_pushstring(L, name.IsNull() ? "" : name.GetText());
    for (uint32_t i = 0; i < count; ++i)
        PushScriptValue(L, data->At(i));
    return int(count) + 1;
}

// Unlinks and empties the listener but keeps the script's reference, which is given up at
// collection.
int ListenerRelease(lua_State* L)
{
    if (UIEventListener* listener = ListenerOf(L))
        listener->Release();
    return 0;
}

const ::LuaScript::MethodEntry kWrapperMethods[] = {
    {"new", &WrapperNew},
    {"Destroy", &WrapperDestroy},
    {"Load", &WrapperLoad},
    {"Close", &WrapperClose},
    {"Invoke", &WrapperInvoke},
    {"Enable", &WrapperEnable},
    {"Disable", &WrapperDisable},
    {"SetInteractiveObjectValue", &WrapperSetInteractiveObjectValue},
    {"SetInteractiveObjectValues", &WrapperSetInteractiveObjectValues},
    {"GetMovieName", &WrapperGetMovieName},
    {"IsOpen", &WrapperIsOpen},
    {"IsLoaded", &WrapperIsLoaded},
    {"IsAdvancing", &WrapperIsAdvancing},
    {"GetEventListener", &WrapperGetEventListener},
};
const ::LuaScript::MethodEntry kListenerMethods[] = {
    {"PullNextEvent", &ListenerPullNextEvent},
    {"Release", &ListenerRelease},
};
}  // namespace

int CollectUIWrapper(lua_State* L)
{
    // Only the box holds the script's reference: a table standing for it is not collected for it.
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return 1;
    // If this was the last reference, the wrapper's destructor cuts the listener link, leaves the
    // manager's set and hands back a movie it still holds.
    if (auto* wrapper = static_cast<LuaUIWrapper*>(::LuaScript::ToObjectPointer(L, 1)))
        wrapper->ReleaseRef();
    return 1;
}

int CollectUIEventListener(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return 1;
    // Dropping the last reference unlinks the listener through its destructor, even if the script
    // did not call "Release".
    if (auto* listener = static_cast<UIEventListener*>(::LuaScript::ToObjectPointer(L, 1)))
        listener->ReleaseRef();
    return 1;
}
}  // namespace Kestro::UserInterface

void LuaScript::ClassInfo<Kestro::UserInterface::LuaUIWrapper>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<Kestro::UserInterface::LuaUIWrapper>(L);
    SetMethods(L, Kestro::UserInterface::kWrapperMethods);
}

void LuaScript::ClassInfo<Kestro::UserInterface::UIEventListener>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<Kestro::UserInterface::UIEventListener>(L);
    SetMethods(L, Kestro::UserInterface::kListenerMethods);
}
