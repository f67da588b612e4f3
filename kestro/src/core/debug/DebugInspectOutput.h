// The debug inspector's output: what an inspected object (a component manager's per-entity page)
// writes into. Entries open a further page of the object; lines are the page's text.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdarg>

class DebugInspectOutput
{
public:
    virtual ~DebugInspectOutput() = default;
    // Offers an entry that the inspector shows as a way into the object's next page.
    virtual void AddEntry(const fStringA& label) = 0;
    // Adds one text line; an empty string is an empty line.
    virtual void AddLine(const fStringA& line) = 0;

    // Formats one line (at most 1023 characters; longer text is cut) and adds it.
    static void Printf(DebugInspectOutput* output, const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// One line of debug text: at most 1023 characters, longer text is cut there rather than dropped;
// a formatting error gives an empty line. Shared by the debug pages and the inspector output.
fStringA FormatDebugLine(const char* format, va_list args);
