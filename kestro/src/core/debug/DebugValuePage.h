// Tabbed debug values and the pages they draw into: a value ("IDEBUGVALUE") answers a name and
// named tabs and draws one tab at a time as coloured text lines and edit fields; a page container
// holds values by identity under a title and a debug category. Drawing happens on the thread
// that draws the debug screens.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/debug/DebugScreen.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class DebugValuePage
{
public:
    virtual ~DebugValuePage() = default;
    // Colour (32-bit ARGB) of the lines that follow.
    virtual void SetColour(uint32_t argb) = 0;
    virtual void AddLine(const fStringA& text) = 0;
    // A two-float edit field; lower, upper and step are the field's settings. Bit 0 of the
    // result: the user changed values (then written back).
    virtual uint32_t EditFloat2(const char* label, const float lower[2], const float upper[2], const float step[2],
                                float values[2]) = 0;
    // A check box. True when the user changed `*value` (the new value is then in it).
    virtual bool EditBool(const fStringA& label, bool* value) = 0;
    // A one-float edit field between `lower` and `upper` moving by `step`. True when the user
    // changed `*value` (the new value is then in it).
    virtual bool EditFloat(const fStringA& label, float lower, float upper, float* value, float step) = 0;

    // One line of at most 1023 characters.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class DebugTabValue
{
public:
    static constexpr const char* kTypeName = "IDEBUGVALUE";
    static constexpr uint32_t kInterfaceTypeId = 0x49444256;  // "IDBV"

    virtual ~DebugTabValue() = default;
    virtual uint32_t GetInterfaceTypeId() const { return kInterfaceTypeId; }
    virtual fStringA GetTypeName() const { return fStringA(kTypeName); }
    virtual fStringA GetName() const = 0;
    virtual uint32_t GetTabCount() const = 0;
    // The empty string past the last tab.
    virtual fStringA GetTabName(uint32_t index) const = 0;
    virtual void DrawTab(uint32_t index, DebugValuePage& page) = 0;
};

// Holds values by identity (not owned), in the order they were added.
class DebugPageContainer
{
public:
    DebugPageContainer(const char* title, const char* category) : m_title(title), m_category(category) {}

    void Add(DebugTabValue* value);
    void Remove(DebugTabValue* value);
    void Clear() { m_values.Clear(); }

    const fStringA& Title() const { return m_title; }
    const fStringA& Category() const { return m_category; }
    uint64_t Count() const { return m_values.Count(); }
    DebugTabValue* At(uint64_t index) const { return m_values[index]; }

private:
    fStringA m_title;
    fStringA m_category;
    fArray<DebugTabValue*> m_values;
};

// A page that keeps what is drawn as text: each line "[AARRGGBB] text", an edit field as
// "[AARRGGBB] <label>: <a> <b> (edit)", "<label>: <on|off> (edit)" or "<label>: <a> (edit)".
// Queued edits answer the next field of that label; a bool or one-float edit whose queued value
// (kept within the field's bounds) equals the field's is no change.
class DebugTextPage final : public DebugValuePage
{
public:
    void SetColour(uint32_t argb) override { m_colour = argb; }
    void AddLine(const fStringA& text) override;
    uint32_t EditFloat2(const char* label, const float lower[2], const float upper[2], const float step[2],
                        float values[2]) override;
    bool EditBool(const fStringA& label, bool* value) override;
    bool EditFloat(const fStringA& label, float lower, float upper, float* value, float step) override;

    void QueueEdit(const char* label, float a, float b);
    void QueueBoolEdit(const char* label, bool value) { QueueEdit(label, value ? 1.0f : 0.0f, 0.0f); }
    void QueueFloatEdit(const char* label, float value) { QueueEdit(label, value, 0.0f); }
    const fArray<fStringA>& Lines() const { return m_lines; }
    // The lines joined with line feeds (one after each line).
    fStringA Text() const;
    void ClearLines() { m_lines.Clear(); }

private:
    struct Edit
    {
        fStringA label;
        float values[2];
    };
    uint32_t m_colour = 0xFFFFFFFFu;
    // Takes the first queued edit of `label` into `values`; false when none is queued.
    bool TakeEdit(const char* label, float values[2]);

    fArray<fStringA> m_lines;
    fArray<Edit> m_edits;
};

// A registered debug screen that shows a page container: its name is the container's title and
// its description the container's category.
class DebugContainerScreen final : public DebugScreen
{
public:
    explicit DebugContainerScreen(DebugPageContainer* container) : m_container(container) {}
    fStringA GetName() const override { return m_container->Title(); }
    fStringA GetDescription() const override { return m_container->Category(); }
    DebugPageContainer* Container() const { return m_container; }

private:
    DebugPageContainer* m_container;
};
