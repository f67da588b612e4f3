// The option parser and its typed handlers.
#include "application/CommandLineOptions.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
void Append(fStringA* error, const char* text)
{
    if (error)
        error->AppendCString(text);
}

void Append(fStringA* error, const fStringA& text)
{
    if (error)
        error->Append(text);
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
} // namespace

fStringA CommandLineOptionHandler::Describe() const
{
    const char* type = TypeName(false);
    if (!type)
        return fStringA("");
    fStringA text("<");
    text.AppendCString(type);
    text.AppendCString("> ");
    return text;
}

void CommandLineOptionHandler::AppendParseFailure(fStringA* error, const fStringA& text) const
{
    if (!error)
        return;
    error->AppendCString("failed to parse parameter ");
    error->AppendUInt(0);
    error->AppendCString(" of type ");
    error->AppendCString(TypeName(false));
    error->AppendCString(" with value '");
    error->Append(text);
    error->AppendCString("'\n");
}

bool IntegerOptionHandler::Handle(const fStringA* parameters, fStringA* error)
{
    const fStringA& text = parameters[0];
    bool valid = !text.IsEmpty();
    for (uint64_t i = 0; valid && i < text.Length(); ++i)
    {
        const char c = text[i];
        valid = (c >= '0' && c <= '9') || c == '+' || c == '-';
    }
    // The C library's conversion: "+7" gives 7 and "1-2" gives 1. A number past the 32-bit range
    // is refused rather than left to atoi, whose result for it is undefined.
    long long value = 0;
    if (valid)
    {
        errno = 0;
        value = strtoll(text.CStr(), nullptr, 10);
        valid = errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
    }
    if (!valid)
    {
        AppendParseFailure(error, text);
        return false;
    }
    return m_callback(m_user, m_tag, static_cast<int32_t>(value));
}

bool BooleanOptionHandler::Handle(const fStringA* parameters, fStringA* error)
{
    const fStringA& text = parameters[0];
    const char* s = text.CStr() ? text.CStr() : "";
    uint8_t value;
    if (strcmp(s, "0") == 0 || strcasecmp(s, "false") == 0)
        value = 0;
    else if (strcmp(s, "1") == 0 || strcasecmp(s, "true") == 0)
        value = 1;
    else
    {
        AppendParseFailure(error, text);
        return false;
    }
    return m_callback(m_user, m_tag, value);
}

bool StringOptionHandler::Handle(const fStringA* parameters, fStringA*)
{
    return m_callback(m_user, m_tag, parameters[0]);
}

bool FlagOptionHandler::Handle(const fStringA*, fStringA*)
{
    return m_callback(m_user, m_tag);
}

CommandLineOptions::~CommandLineOptions()
{
    for (CommandLineOption& option : m_options)
        delete option.handler;
}

void CommandLineOptions::Add(const char* name, const char* help, CommandLineOptionHandler* handler)
{
    m_options.PushBack(CommandLineOption{fStringA(name), fStringA(help), handler});
}

const CommandLineOption* CommandLineOptions::Find(const fStringA& argument) const
{
    for (const CommandLineOption& option : m_options)
        if (option.name.Length() == argument.Length() && strcasecmp(option.name.CStr(), argument.CStr()) == 0)
            return &option;
    return nullptr;
}

bool CommandLineOptions::IsOption(const fStringA& argument)
{
    return argument.Length() >= 2 && argument[0] == '-' && (argument[1] == '-' || IsAsciiLetter(argument[1]));
}

fStringA CommandLineOptions::DescribeEntry(const CommandLineOption& option)
{
    fStringA text(option.name);
    text.AppendCString(" ");
    text.Append(option.handler->Describe());
    text.AppendCString("\n");
    text.Append(option.help);
    text.AppendCString("\n");
    return text;
}

bool CommandLineOptions::Parse(const fArray<fStringA>& arguments, fStringA* error) const
{
    const uint64_t count = arguments.Count();
    uint64_t i = 0;
    while (i < count)
    {
        const fStringA& argument = arguments[i];
        if (!IsOption(argument))
        {
            Append(error, "illegal command line argument '");
            Append(error, argument);
            Append(error, "'\n");
            return false;
        }
        const CommandLineOption* option = Find(argument);
        if (!option)
        {
            ++i;
            while (i < count && !IsOption(arguments[i]))
                ++i;
            continue;
        }
        const uint32_t needed = option->handler->ParameterCount();
        if (count - i - 1 < needed)
        {
            Append(error, "insufficient parameters for command line argument:\n");
            Append(error, DescribeEntry(*option));
            return false;
        }
        for (uint32_t p = 0; p < needed; ++p)
        {
            const fStringA& parameter = arguments[i + 1 + p];
            if (IsOption(parameter))
            {
                Append(error, "parameter '");
                Append(error, parameter);
                Append(error, "' looks like an argument:");
                Append(error, DescribeEntry(*option));
                return false;
            }
        }
        if (!option->handler->Handle(needed ? &arguments[i + 1] : nullptr, error))
        {
            Append(error, "failed to handle command line argument:\n");
            Append(error, DescribeEntry(*option));
            return false;
        }
        i += 1 + needed;
    }
    return true;
}
