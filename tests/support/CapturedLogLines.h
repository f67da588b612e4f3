// The log lines that hold a text, kept while the capture lives. The log's hook is one per process:
// captures do not nest, and the previous hook is put back when the capture ends.
#pragma once

#include "kestro/src/core/log/fLogHook.h"

#include <cstring>
#include <string>
#include <vector>

class CapturedLogLines
{
public:
    explicit CapturedLogLines(const char* text) : m_text(text)
    {
        Active() = this;
        m_previous = fLogSetMessageHook(&Keep);
    }
    ~CapturedLogLines()
    {
        fLogSetMessageHook(m_previous);
        Active() = nullptr;
    }
    CapturedLogLines(const CapturedLogLines&) = delete;
    CapturedLogLines& operator=(const CapturedLogLines&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    static CapturedLogLines*& Active()
    {
        static CapturedLogLines* active = nullptr;
        return active;
    }
    static void Keep(fLogLevel, const char* line)
    {
        if (CapturedLogLines* c = Active(); c && line && std::strstr(line, c->m_text.c_str()))
            c->m_lines.push_back(line);
    }

    std::string m_text;
    std::vector<std::string> m_lines;
    fLogMessageHook m_previous = nullptr;
};
