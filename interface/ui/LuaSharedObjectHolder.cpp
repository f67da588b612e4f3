// The shared-object holder and its script class.
#include "interface/ui/LuaSharedObjectHolder.h"

#include "interface/movies/UISharedObjectStore.h"
#include "interface/ui/LuaUIManager.h"
#include "interface/ui/UIValueConversion.h"
#include "interface/ui/UserInterface.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/Lua.h"

#include <new>

namespace Kestro::UserInterface
{
using namespace Kestro::Lua;

// Ties a script object's lifetime to a listener registration in the shared-object store.
// Construction registers the holder under the object's name and hands over the initial values;
// destruction, reached when the collector's ReleaseRef brings the count to zero or below,
// unregisters it. The script functions check their arguments, convert values between Lua and the
// interface's data type, and pass reads and writes through the holder to the store, which must
// outlive its holders.
LuaSharedObjectHolder::LuaSharedObjectHolder(const SymbolHandle& object, movies::UISharedObjectStore* store,
                                             UIDataValueRef values)
    : m_object(object), m_store(store)
{
    if (m_store)
        m_store->AddListener(m_object, this, true, static_cast<UIDataValueRef&&>(values));
}

// The store holds a plain pointer to this listener, so it has to be withdrawn before the memory
// goes.
LuaSharedObjectHolder::~LuaSharedObjectHolder()
{
    if (m_store)
        m_store->RemoveListener(m_object, this);
}

void LuaSharedObjectHolder::ReleaseRef()
{
    // The count starts at 0, so a release without an earlier AddRef gives -1 and also deletes the
    // holder.
    if (--m_refCount <= 0)
        delete this;
}

UIDataValueRef LuaSharedObjectHolder::GetProperty(const SymbolHandle& property) const
{
    return m_store ? m_store->GetProperty(m_object, property) : UIDataValueRef();
}

void LuaSharedObjectHolder::SetProperty(const SymbolHandle& property, UIDataValueRef value)
{
    // The holder passes itself along so that the store knows which listener made the write.
    if (m_store)
        m_store->SetProperty(m_object, property, this, static_cast<UIDataValueRef&&>(value));
}

namespace
{
// The type is checked before the cast; any other first argument gives null, which the callers
// answer with nil or by doing nothing.
LuaSharedObjectHolder* HolderOf(lua_State* L)
{
    return ::LuaScript::IsType<LuaSharedObjectHolder>(L, 1)
               ? static_cast<LuaSharedObjectHolder*>(::LuaScript::ToObjectPointer(L, 1))
               : nullptr;
}

// A property name is required: without one nothing is read or written.
bool PropertyName(lua_State* L, SymbolHandle& out)
{
    const int type = lua_type(L, 2);
    // Numbers are accepted as names and read as text, so 12 and "12" name the same property.
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    out = SymbolHandle(lua_tostring(L, 2));
    return true;
}

int HolderNew(lua_State* L)
{
    // Argument 1 is the class itself in a colon call, so the name is argument 2 and the initial
    // values argument 3.
    const int nameType = lua_type(L, 2);
    if (nameType != LUA_TSTRING && nameType != LUA_TNUMBER)
        ::LuaScript::ArgumentTypeError(L, "string", 2);
    const SymbolHandle name(lua_tostring(L, 2));
    UIDataValueRef values = FromScriptValue(L, 3);
    UIScriptContext* context = UIScriptContext::Get();
    movies::UISharedObjectStore* store =
        context && context->Interface() ? context->Interface()->SharedObjects() : nullptr;
    auto* holder =
        store ? new (std::nothrow) LuaSharedObjectHolder(name, store, static_cast<UIDataValueRef&&>(values)) : nullptr;
    // Without an interface, a store or memory the script gets nil rather than an error.
    if (!holder)
    {
        lua_pushnil(L);
        return 1;
    }
    ::LuaScript::PushObject(L, holder);
    return 1;
}

int HolderGetProperty(lua_State* L)
{
    LuaSharedObjectHolder* holder = HolderOf(L);
    SymbolHandle property;
    if (!holder || !PropertyName(L, property))
    {
        lua_pushnil(L);
        return 1;
    }
    const UIDataValueRef value = holder->GetProperty(property);
    PushScriptValue(L, value.Get());
    return 1;
}

int HolderSetProperty(lua_State* L)
{
    LuaSharedObjectHolder* holder = HolderOf(L);
    SymbolHandle property;
    // A wrong holder or a missing name drops the write silently; a nil value is still passed on
    // through the conversion.
    if (holder && PropertyName(L, property))
        holder->SetProperty(property, FromScriptValue(L, 3));
    return 0;
}

const ::LuaScript::MethodEntry kHolderMethods[] = {
    {"new", &HolderNew}, {"GetProperty", &HolderGetProperty}, {"SetProperty", &HolderSetProperty}};
}  // namespace

int CollectSharedObjectHolder(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return 1;
    // Gives back one reference rather than deleting, so a holder also referenced from native code
    // survives its script object.
    if (auto* holder = static_cast<LuaSharedObjectHolder*>(::LuaScript::ToObjectPointer(L, 1)))
        holder->ReleaseRef();
    return 1;
}
}  // namespace Kestro::UserInterface

void LuaScript::ClassInfo<Kestro::UserInterface::LuaSharedObjectHolder>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<Kestro::UserInterface::LuaSharedObjectHolder>(L);
    SetMethods(L, Kestro::UserInterface::kHolderMethods);
}
