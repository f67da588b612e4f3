// Tabbed debug values: the bounded printf of their pages, the page container and the text page.
#include "kestro/src/core/debug/DebugValuePage.h"

#include "kestro/src/core/debug/DebugInspectOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

uint32_t DebugTextPage::EditFloat2(const char* label, const float*, const float*, const float*, float values[2])
{
    uint32_t changed = 0;
    for (uint64_t i = 0; i < m_edits.Count(); ++i)
        if (std::strcmp(m_edits[i].label.CStr(), label) == 0)
        {
            values[0] = m_edits[i].values[0];
            values[1] = m_edits[i].values[1];
            m_edits.Erase(i);
            changed = 1;
            break;
        }
    char text[1024];
    std::snprintf(text, sizeof(text), "%s: %.2f %.2f (edit)", label, double(values[0]), double(values[1]));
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
