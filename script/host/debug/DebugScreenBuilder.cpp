// Script-built debug screens: the eight value kinds and the builder's pages.
#include "script/host/debug/DebugScreenBuilder.h"

#include "kestro/src/core/debug/DebugScreen.h"
#include "script/host/LuaScript.h"
#include "script/vm/LuaAux.h"

#include <cmath>
#include <strings.h>

using namespace Kestro::Lua;
using Kestro::LuaScript::Helpers::DebugScreenBuilder;

// The activation record: linked into the engine's screen list, never visible.
class ScriptScreenActivation final : public DebugScreen
{
public:
    bool IsVisible() const { return false; }
};

namespace
{
// Reads a 32-bit integer and falls back to 0. A script integer keeps its low 32 bits; other values
// go through number conversion, which also takes numeric strings, and must be whole and in range:
// 3.0 gives 3, while 2.5, NaN and a table give 0.
int32_t ToInteger(lua_State* L, int index)
{
    if (lua_isinteger(L, index))
        return static_cast<int32_t>(lua_tointeger(L, index));
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, index, &isNumber);
    if (!isNumber || std::floor(n) != n || !(n >= -2147483648.0 && n <= 2147483647.0))
        return 0;
    return static_cast<int32_t>(n);
}

// Takes real numbers only; a numeric string gives 0, unlike in ToInteger.
float ToFloat(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, index)) : 0.0f;
}

struct ScreenVec3
{
    float v[3] = {};
};

ScreenVec3 ToVec3(lua_State* L, int index)
{
    ScreenVec3 out;
    // Clears whatever a failed conversion may have written, so a value that is no vector reads as
    // zero.
    if (!lua_tovector3(L, index, out.v))
        out = ScreenVec3();
    return out;
}
} // namespace

// One kind of value: its entries in one array, indexed by the page's 16-bit entry index.
class DebugValueKind
{
public:
    // The builder deletes its kinds through this base.
    virtual ~DebugValueKind() = default;
    // Reads the kind's own arguments from stack index `first` on and returns the index of the new
    // entry, which the other methods take back.
    virtual uint64_t Add(const char* name, lua_State* L, int first) = 0;
    // Pushes exactly one value. The index is not checked here; it must come from Add.
    virtual void Push(lua_State* L, uint64_t index) = 0;
    // The value is on the top of L; false leaves the entry unchanged.
    virtual bool Set(lua_State* L, uint64_t index) = 0;
    // Editable kinds hand the page a pointer to the stored value, so an edit on the screen is what
    // the next Push returns.
    virtual void Show(ScriptDebugPage& page, uint64_t index) = 0;
    // AddValue compares this with the 16-bit limit before it adds an entry.
    virtual uint64_t Count() const = 0;
};

namespace
{
// Storage shared by the kinds. Entries are only appended, never removed or reordered, so an index
// stays valid as long as the kind lives.
template <class E>
class KindOf : public DebugValueKind
{
public:
    uint64_t Count() const override { return m_entries.Count(); }

protected:
    uint64_t Append(const E& e)
    {
        m_entries.PushBack(e);
        return m_entries.Count() - 1;
    }
    fArray<E> m_entries;
};

struct Named
{
    fStringA name;
};

// A line with a name and no value: it reads as nil, and Set accepts nil alone and stores nothing.
class NoneKind final : public KindOf<Named>
{
public:
    uint64_t Add(const char* name, lua_State*, int) override { return Append(Named{fStringA(name)}); }
    void Push(lua_State* L, uint64_t) override { lua_pushnil(L); }
    bool Set(lua_State* L, uint64_t) override { return lua_isnil(L, -1); }
    void Show(ScriptDebugPage& page, uint64_t i) override { page.TextLine(m_entries[i].name.CStr()); }
};

struct IntEntry
{
    fStringA name;
    // The limits only go to the page's field; neither Add nor Set clamps the value to them.
    int32_t value, min, max;
};

class IntKind final : public KindOf<IntEntry>
{
public:
    uint64_t Add(const char* name, lua_State* L, int f) override
    {
        // Expects value, minimum and maximum at f, f + 1 and f + 2; a missing one becomes 0.
        return Append(IntEntry{fStringA(name), ToInteger(L, f), ToInteger(L, f + 1), ToInteger(L, f + 2)});
    }
    void Push(lua_State* L, uint64_t i) override { lua_pushinteger(L, m_entries[i].value); }
    bool Set(lua_State* L, uint64_t i) override
    {
        // Refuses numeric strings, which ToInteger would convert. A number with a fraction passes
        // this test and is stored as 0.
        if (lua_type(L, -1) != LUA_TNUMBER)
            return false;
        m_entries[i].value = ToInteger(L, -1);
        return true;
    }
    void Show(ScriptDebugPage& page, uint64_t i) override
    {
        IntEntry& e = m_entries[i];
        page.IntField(e.name.CStr(), e.min, e.max, &e.value, 1);
    }
};

struct FloatEntry
{
    fStringA name;
    float value, min, max;
};

class FloatKind final : public KindOf<FloatEntry>
{
public:
    uint64_t Add(const char* name, lua_State* L, int f) override
    {
        return Append(FloatEntry{fStringA(name), ToFloat(L, f), ToFloat(L, f + 1), ToFloat(L, f + 2)});
    }
    void Push(lua_State* L, uint64_t i) override { lua_pushnumber(L, m_entries[i].value); }
    bool Set(lua_State* L, uint64_t i) override
    {
        if (lua_type(L, -1) != LUA_TNUMBER)
            return false;
        m_entries[i].value = static_cast<float>(lua_tonumber(L, -1));
        return true;
    }
    void Show(ScriptDebugPage& page, uint64_t i) override
    {
        FloatEntry& e = m_entries[i];
        // The step is a hundredth of the range: limits 0 and 50 give 0.5, and equal limits give 0.
        page.FloatField(e.name.CStr(), e.min, e.max, &e.value, (e.max - e.min) * 0.01f);
    }
};

struct BoolEntry
{
    fStringA name;
    bool value;
};

class BoolKind final : public KindOf<BoolEntry>
{
public:
    uint64_t Add(const char* name, lua_State* L, int f) override
    {
        return Append(BoolEntry{fStringA(name), static_cast<bool>(lua_toboolean(L, f))});
    }
    void Push(lua_State* L, uint64_t i) override { lua_pushboolean(L, m_entries[i].value); }
    bool Set(lua_State* L, uint64_t i) override
    {
        // Every value is accepted by script truth: nil and false store false, anything else, 0
        // included, stores true.
        m_entries[i].value = lua_toboolean(L, -1);
        return true;
    }
    void Show(ScriptDebugPage& page, uint64_t i) override { page.Toggle(m_entries[i].name.CStr(), &m_entries[i].value); }
};

struct PositionEntry
{
    fStringA name;
    ScreenVec3 value, min, max;
};

class PositionKind final : public KindOf<PositionEntry>
{
public:
    uint64_t Add(const char* name, lua_State* L, int f) override
    {
        return Append(PositionEntry{fStringA(name), ToVec3(L, f), ToVec3(L, f + 1), ToVec3(L, f + 2)});
    }
    void Push(lua_State* L, uint64_t i) override
    {
        const float* v = m_entries[i].value.v;
        lua_pushvector3(L, v[0], v[1], v[2]);
    }
    bool Set(lua_State* L, uint64_t i) override { return lua_tovector3(L, -1, m_entries[i].value.v) != 0; }
    void Show(ScriptDebugPage& page, uint64_t i) override
    {
        PositionEntry& e = m_entries[i];
        float step[3];
        // Each axis gets its own step, a hundredth of its range: limits -10 and 10 give 0.2.
        for (int k = 0; k < 3; ++k)
            step[k] = 0.01f * (e.max.v[k] - e.min.v[k]);
        page.PositionField(e.name.CStr(), e.min.v, e.max.v, e.value.v, step);
    }
};

// A direction has no limits, so Add reads a single argument.
struct DirectionEntry
{
    fStringA name;
    ScreenVec3 value;
};

class DirectionKind final : public KindOf<DirectionEntry>
{
public:
    uint64_t Add(const char* name, lua_State* L, int f) override { return Append(DirectionEntry{fStringA(name), ToVec3(L, f)}); }
    void Push(lua_State* L, uint64_t i) override
    {
        const float* v = m_entries[i].value.v;
        lua_pushvector3(L, v[0], v[1], v[2]);
    }
    bool Set(lua_State* L, uint64_t i) override { return lua_tovector3(L, -1, m_entries[i].value.v) != 0; }
    void Show(ScriptDebugPage& page, uint64_t i) override
    {
        page.DirectionField(m_entries[i].name.CStr(), m_entries[i].value.v);
    }
};

struct TextEntry
{
    fStringA name;
    fStringA text;
};

class TextKind final : public KindOf<TextEntry>
{
public:
    uint64_t Add(const char* name, lua_State* L, int f) override
    {
        // Anything but a string, a number included, starts as empty text.
        return Append(TextEntry{fStringA(name), fStringA(lua_type(L, f) == LUA_TSTRING ? lua_tostring(L, f) : "")});
    }
    void Push(lua_State* L, uint64_t i) override { lua_pushstring(L, m_entries[i].text.CStr() ? m_entries[i].text.CStr() : ""); }
    bool Set(lua_State* L, uint64_t i) override
    {
        // Tested first because lua_tostring would turn a number on the stack into a string.
        if (lua_type(L, -1) != LUA_TSTRING)
            return false;
        m_entries[i].text = fStringA(lua_tostring(L, -1));
        return true;
    }
    void Show(ScriptDebugPage& page, uint64_t i) override
    {
        // "%s%s%s" of the name, ": " after a name, and the text, built whole: the text has no bound.
        const TextEntry& e = m_entries[i];
        // Name "Mode" and text "fast" give "Mode: fast"; with an empty name the line is just
        // "fast".
        fStringA line(e.name);
        if (line.Length() != 0)
            line.AppendCString(": ");
        line.AppendCString(e.text.CStr() ? e.text.CStr() : "");
        page.FormattedLine(line.CStr() ? line.CStr() : "");
    }
};

// Calls the script's name function for a choice's text.
class EnumNames final : public ScriptDebugPage::ChoiceNames
{
public:
    explicit EnumNames(const LuaRef& function) : m_function(function) {}
    // Gives an empty text when there is no function, when it returns nothing, or when its last
    // result is neither string nor number.
    fStringA NameOf(int32_t v) override
    {
        if (m_function.Type() != LUA_TFUNCTION)
            return fStringA();
        lua_State* L = m_function.State();
        const int top = lua_gettop(L);
        m_function.Push(L);
        lua_pushinteger(L, v);
        ::LuaScript::CallMultRet(L, 1);
        fStringA text;
        if (lua_gettop(L) > top)
        {
            const int t = lua_type(L, -1);
            // The text is copied into an fStringA before the stack is cut back, because the
            // characters belong to the script's string.
            if (t == LUA_TSTRING || t == LUA_TNUMBER)
                text = fStringA(lua_tolstring(L, -1, nullptr));
        }
        lua_settop(L, top);
        return text;
    }

private:
    LuaRef m_function;
};

struct EnumEntry
{
    fStringA name;
    // `count` is the number of choices given to the page; the value is not checked against it.
    int32_t value, count;
    LuaRef names;
};

// Holds pointers, so an entry stays where it is when the array grows. Show relies on this: it
// keeps a reference to the entry while the script's name function runs, and that function may add
// values.
class EnumKind final : public KindOf<EnumEntry*>
{
public:
    // The array holds bare pointers, so the entries are freed here.
    ~EnumKind() override
    {
        for (uint64_t i = 0; i < m_entries.Count(); ++i)
            delete m_entries[i];
    }
    uint64_t Add(const char* name, lua_State* L, int f) override
    {
        auto* e = new EnumEntry{fStringA(name), ToInteger(L, f), ToInteger(L, f + 1), LuaRef()};
        // Only a function written in script is kept as the name function.
        if (lua_type(L, f + 2) == LUA_TFUNCTION && !lua_iscfunction(L, f + 2))
            e->names = LuaRef(LuaRef::FromStack(L, f + 2));
        return Append(e);
    }
    void Push(lua_State* L, uint64_t i) override { lua_pushinteger(L, m_entries[i]->value); }
    bool Set(lua_State* L, uint64_t i) override
    {
        if (lua_type(L, -1) != LUA_TNUMBER)
            return false;
        m_entries[i]->value = ToInteger(L, -1);
        return true;
    }
    void Show(ScriptDebugPage& page, uint64_t i) override
    {
        EnumEntry& e = *m_entries[i];
        // Lives only for the ChoiceField call below. It is passed even without a name function;
        // NameOf then answers with empty texts.
        EnumNames names(e.names);
        page.ChoiceField(e.name.CStr(), e.count, &e.value, &names);
    }
};

// The position of a name is the kind number that FindKind returns, so the order must match the
// array in the builder's constructor.
const char* const kKindNames[DebugScreenBuilder::kKindCount] = {"None", "Int", "Float", "Bool", "Position", "Direction", "Text", "Enum"};
} // namespace

DebugScreenBuilder::DebugScreenBuilder()
    : ScriptDebugObject(Kind::ScreenBuilder), m_typeName("DebugScreenBuilder"), m_name("DebugScreenBuilder")
{
    // Listed in the order of kKindNames, since a kind number indexes both. The builder owns these
    // objects and frees them in its destructor.
    DebugValueKind* kinds[kKindCount] = {new NoneKind, new IntKind,       new FloatKind, new BoolKind,
                                         new PositionKind, new DirectionKind, new TextKind,  new EnumKind};
    for (DebugValueKind* k : kinds)
        m_kinds.PushBack(k);
}

DebugScreenBuilder::~DebugScreenBuilder()
{
    delete m_activation;
    for (uint64_t i = 0; i < m_pages.Count(); ++i)
        delete m_pages[i];
    for (uint64_t i = 0; i < m_kinds.Count(); ++i)
        delete m_kinds[i];
}

void DebugScreenBuilder::SetNames(const char* name, const char* typeName)
{
    m_name = fStringA(name);
    m_typeName = fStringA(typeName);
}

fStringA DebugScreenBuilder::PageName(uint64_t page) const
{
    return page < m_pages.Count() ? m_pages[page]->name : fStringA();
}

// Returns the index by which the other methods address the page. Names are not compared, so two
// pages may share one.
uint64_t DebugScreenBuilder::AddPage(const char* name)
{
    m_pages.PushBack(new Page{fStringA(name), {}});
    return m_pages.Count() - 1;
}

// Ignores case, so "float" and "FLOAT" both give 2. A null or unknown name gives -1, which
// AddValue refuses.
int DebugScreenBuilder::FindKind(const char* name)
{
    for (int k = 0; k < static_cast<int>(kKindCount); ++k)
        if (name && strcasecmp(name, kKindNames[k]) == 0)
            return k;
    return -1;
}

int64_t DebugScreenBuilder::AddValue(uint64_t page, int kind, const char* valueName, lua_State* L, int first)
{
    // Checked before anything is added, so a refused value leaves no entry behind. A kind holds at
    // most 65536 entries over all pages, which keeps the last index, 65535, within 16 bits; the
    // page's limit keeps positions within 32 bits.
    if (page >= m_pages.Count() || kind < 0 || kind >= static_cast<int>(kKindCount) ||
        m_kinds[kind]->Count() >= 0x10000 || m_pages[page]->values.Count() >= 0xFFFFFFFFu)
        return -1;
    const uint64_t index = m_kinds[kind]->Add(valueName, L, first);
    // The page stores only where the value is. If the builder's fourth Float becomes the third
    // value of a page, the entry is kind 2, index 3, and the call returns position 2.
    m_pages[page]->values.PushBack(ValueEntry{static_cast<uint16_t>(kind), static_cast<uint16_t>(index)});
    return static_cast<int64_t>(m_pages[page]->values.Count() - 1);
}

// Null for an unknown page or position. The pointer leads into the page's array, so use it before
// more values are added.
const DebugScreenBuilder::ValueEntry* DebugScreenBuilder::Entry(uint64_t page, uint32_t position) const
{
    if (page >= m_pages.Count() || position >= m_pages[page]->values.Count())
        return nullptr;
    return &m_pages[page]->values[position];
}

// On false nothing has been pushed, so the caller must not expect a value on the stack.
bool DebugScreenBuilder::PushValue(lua_State* L, uint64_t page, uint32_t position)
{
    const ValueEntry* e = Entry(page, position);
    if (!e)
        return false;
    m_kinds[e->kind]->Push(L, e->index);
    return true;
}

bool DebugScreenBuilder::SetValue(const LuaRef& value, uint64_t page, uint32_t position)
{
    const ValueEntry* e = Entry(page, position);
    if (!e)
        return false;
    // The value brings its own state; a reference without a record has none and is refused, even
    // for a None entry.
    lua_State* L = value.Impl() ? value.State() : nullptr;
    if (!L)
        return false;
    value.Push(L);
    const bool ok = m_kinds[e->kind]->Set(L, e->index);
    // Set leaves the value on the stack whether it accepts it or not, so it is removed here in
    // both cases.
    lua_pop(L, 1);
    return ok;
}

void DebugScreenBuilder::ShowPage(uint64_t page, ScriptDebugPage& out)
{
    // Recorded before the range check, so an unknown page also becomes the current one.
    m_currentPage = page;
    if (page >= m_pages.Count())
        return;
    const Page& p = *m_pages[page];
    // The count is read again on each pass, so a value that a choice's name function adds to this
    // page is shown in the same pass.
    for (uint64_t i = 0; i < p.values.Count(); ++i)
        m_kinds[p.values[i].kind]->Show(out, p.values[i].index);
}

void DebugScreenBuilder::VisibilityChanged(bool visible)
{
    // Also covers a callback that was never set.
    if (m_visibilityCallback.Type() != LUA_TFUNCTION)
        return;
    lua_State* L = m_visibilityCallback.State();
    const int top = lua_gettop(L);
    m_visibilityCallback.Push(L);
    lua_pushboolean(L, visible);
    ::LuaScript::CallMultRet(L, 1);
    // Drops whatever the callback returned; its results have no effect.
    lua_settop(L, top);
}

void DebugScreenBuilder::Activate()
{
    // Repeated calls keep the first record, which lasts until the builder is destroyed.
    if (!m_activation)
        m_activation = new ScriptScreenActivation;
}

// False as long as Activate has not created the record.
bool DebugScreenBuilder::IsVisible() const
{
    return m_activation && m_activation->IsVisible();
}
