// Command-line store: options that steer the process are consumed here, the rest is copied.
#include "kestro/src/core/startup/CommandLine.h"

#include <cstring>
#include <strings.h>

char CommandLine::s_text[kTextSize];
uint64_t CommandLine::s_used = 0;
uint32_t CommandLine::s_count = 0;
const char* CommandLine::s_entries[kMaxEntries];
uint8_t CommandLine::s_interactive = 1;

void CommandLine::StoreArgument(const char* argument)
{
    if (strncasecmp(argument, "-noninteractive", 15) == 0)
    {
        s_interactive = 0;
        return;
    }
    if (strncasecmp(argument, "-waitfordebugger", 16) == 0)
        return;
    const size_t length = strlen(argument);
    // An argument that does not fit is dropped; a later, shorter one may still fit.
    if (s_used + length + 1 > kTextSize)
        return;
    char* copy = s_text + s_used;
    memcpy(copy, argument, length);
    copy[length] = 0;
    s_used += length + 1;
    // Beyond 128 entries the text is still stored but gets no entry.
    if (s_count < kMaxEntries)
        s_entries[s_count++] = copy;
}

void CommandLine::StoreArguments(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i])
            StoreArgument(argv[i]);
}

void CommandLine::StoreString(char* text)
{
    if (!text)
        return;
    char* save = nullptr;
    for (char* token = strtok_r(text, " ", &save); token; token = strtok_r(nullptr, " ", &save))
        StoreArgument(token);
}

int32_t CommandLine::Find(const char* option)
{
    for (uint32_t i = 0; i < s_count; ++i)
        if (strcasecmp(s_entries[i], option) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

void CommandLine::Reset()
{
    memset(s_text, 0, sizeof(s_text));
    s_used = 0;
    s_count = 0;
    memset(s_entries, 0, sizeof(s_entries));
    s_interactive = 1;
}
