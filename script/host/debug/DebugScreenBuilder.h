// Debug screens described by scripts: pages of named values of eight kinds, stored here and read
// and written by scripts; showing a page writes one field line per value into a debug page.
// The activation record is a registered debug screen that reports itself invisible, so nothing
// shows the builder and its visibility callback is not called by the engine. Game thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"
#include "script/host/debug/ScriptDebugObjects.h"
#include "script/vm/Lua.h"

#include <cstdint>

// The field operations of the engine's debug page that a builder's values write.
class ScriptDebugPage
{
public:
    // Gives the text of choice v.
    class ChoiceNames
    {
    public:
        virtual fStringA NameOf(int32_t v) = 0;

    protected:
        ~ChoiceNames() = default;
    };
    virtual void TextLine(const char* text) = 0;
    virtual void IntField(const char* name, int32_t min, int32_t max, int32_t* value, int32_t step) = 0;
    virtual void FloatField(const char* name, float min, float max, float* value, float step) = 0;
    virtual void Toggle(const char* name, bool* value) = 0;
    virtual void PositionField(const char* name, const float* min, const float* max, float* value, const float* step) = 0;
    virtual void DirectionField(const char* name, float* value) = 0;
    virtual void FormattedLine(const char* text) = 0;
    virtual void ChoiceField(const char* name, int32_t count, int32_t* value, ChoiceNames* names) = 0;

protected:
    ~ScriptDebugPage() = default;
};

class DebugValueKind;
class ScriptScreenActivation;

namespace Kestro::LuaScript::Helpers
{
class DebugScreenBuilder final : public ScriptDebugObject
{
public:
    static constexpr uint32_t kKindCount = 8;
    struct ValueEntry
    {
        uint16_t kind;
        uint16_t index;
    };
    struct Page
    {
        fStringA name;
        fArray<ValueEntry> values;
    };

    DebugScreenBuilder();
    ~DebugScreenBuilder() override;

    fStringA TypeName() const { return m_typeName; }
    fStringA Name() const { return m_name; }
    void SetNames(const char* name, const char* typeName);
    uint64_t PageCount() const { return m_pages.Count(); }
    fStringA PageName(uint64_t page) const;
    // Index of the new page.
    uint64_t AddPage(const char* name);
    // The kind by name (letter case ignored), or -1.
    static int FindKind(const char* name);
    // The value name and the arguments from `first` on; the position in the page's list, or -1
    // when the page is unknown or a 16-bit field would overflow.
    int64_t AddValue(uint64_t page, int kind, const char* valueName, Kestro::Lua::lua_State* L, int first);
    bool PushValue(Kestro::Lua::lua_State* L, uint64_t page, uint32_t position);
    bool SetValue(const LuaRef& value, uint64_t page, uint32_t position);
    void ShowPage(uint64_t page, ScriptDebugPage& out);
    void VisibilityChanged(bool visible);

    uint64_t CurrentPage() const { return m_currentPage; }
    void Activate();
    bool IsActivated() const { return m_activation != nullptr; }
    bool IsVisible() const;
    void SetVisibilityCallback(const LuaRef& function) { m_visibilityCallback = function; }
    void ClearVisibilityCallback() { m_visibilityCallback.Release(); }

private:
    const ValueEntry* Entry(uint64_t page, uint32_t position) const;

    fStringA m_typeName;
    fStringA m_name;
    fArray<DebugValueKind*> m_kinds;
    fArray<Page*> m_pages;
    ScriptScreenActivation* m_activation = nullptr;
    uint64_t m_currentPage = 0;
    LuaRef m_visibilityCallback;
};
} // namespace Kestro::LuaScript::Helpers
