// Tabbed debug values: the bounded printf of their pages, the page container and the text page.
#include "kestro/src/core/debug/DebugValuePage.h"

#include "kestro/src/core/debug/DebugInspectOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Turns debug drawing calls into stored text. Printf and the edit fields all end in AddLine, which
// in the text page puts the current colour in front of the text and appends it to the line list.
// Edits are queued by label beforehand and taken out by the field calls, so an edit has to be
// queued before its field is drawn, and two edits of one label answer two successive fields in
// queue order. The container is a plain list of value pointers without duplicates.
void DebugValuePage::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const fStringA text = FormatDebugLine(format, args);
    va_end(args);
    AddLine(text);
}

void DebugPageContainer::Add(DebugTabValue* value)
{
    for (DebugTabValue* v : m_values)
        if (v == value)
            return;
    m_values.PushBack(value);
}

void DebugPageContainer::Remove(DebugTabValue* value)
{
    for (uint64_t i = 0; i < m_values.Count(); ++i)
        if (m_values[i] == value)
        {
            // Erasing shifts the later entries down, so the loop ends here; Add lets no value in
            // twice, so no second match can follow.
            m_values.Erase(i);
            return;
        }
}

void DebugTextPage::AddLine(const fStringA& text)
{
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "[%08X] ", m_colour);
    fStringA line(prefix);
    line.Append(text);
    m_lines.PushBack(line);
}

bool DebugTextPage::TakeEdit(const char* label, float values[2])
{
    for (uint64_t i = 0; i < m_edits.Count(); ++i)
        if (std::strcmp(m_edits[i].label.CStr(), label) == 0)
        {
            values[0] = m_edits[i].values[0];
            values[1] = m_edits[i].values[1];
            m_edits.Erase(i);
            return true;
        }
    return false;
}

uint32_t DebugTextPage::EditFloat2(const char* label, const float*, const float*, const float*, float values[2])
{
    // With no edit queued, `values` stays as the caller passed it and the line shows those
    // numbers.
    const uint32_t changed = TakeEdit(label, values) ? 1 : 0;
    char text[1024];
    std::snprintf(text, sizeof(text), "%s: %.2f %.2f (edit)", label, double(values[0]), double(values[1]));
    AddLine(fStringA(text));
    return changed;
}

bool DebugTextPage::EditBool(const fStringA& label, bool* value)
{
    float queued[2];
    bool changed = false;
    // TakeEdit runs first in the condition, so the queued edit is used up even when it equals the
    // field and nothing changes.
    if (TakeEdit(label.CStr(), queued) && (queued[0] != 0.0f) != *value)
    {
        *value = queued[0] != 0.0f;
        changed = true;
    }
    char text[1024];
    std::snprintf(text, sizeof(text), "%s: %s (edit)", label.CStr(), *value ? "on" : "off");
    AddLine(fStringA(text));
    return changed;
}

bool DebugTextPage::EditFloat(const fStringA& label, float lower, float upper, float* value, float)
{
    // Like the field's slider, a queued value stops at the field's bounds.
    float queued[2];
    bool changed = false;
    if (TakeEdit(label.CStr(), queued))
    {
        // With bounds 0 and 10, a queued 12 becomes 10 and counts as a change unless the field
        // already held 10.
        const float v = queued[0] < lower ? lower : queued[0] > upper ? upper : queued[0];
        changed = v != *value;
        *value = v;
    }
    char text[1024];
    std::snprintf(text, sizeof(text), "%s: %.2f (edit)", label.CStr(), double(*value));
    AddLine(fStringA(text));
    return changed;
}

void DebugTextPage::QueueEdit(const char* label, float a, float b)
{
    m_edits.PushBack(Edit{fStringA(label), {a, b}});
}

fStringA DebugTextPage::Text() const
{
    fStringA all;
    for (const fStringA& l : m_lines)
    {
        all.Append(l);
        all.AppendChars("\n", 1);
    }
    return all;
}
