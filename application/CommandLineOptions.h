// Command-line options: a table of named options, each with a typed handler, and the parser that
// applies such a table to the stored arguments. The parse stops at the first bad argument; the
// options before it have been applied.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

// One option's parameter reader and the callback it feeds. The callback's user object and tag
// are handed back to it unchanged.
class CommandLineOptionHandler
{
public:
    CommandLineOptionHandler(void* user, int32_t tag, uint32_t parameterCount)
        : m_user(user), m_tag(tag), m_parameterCount(parameterCount)
    {
    }
    virtual ~CommandLineOptionHandler() = default;
    CommandLineOptionHandler(const CommandLineOptionHandler&) = delete;
    CommandLineOptionHandler& operator=(const CommandLineOptionHandler&) = delete;

    // "integer", "boolean" or "string"; null when `flag` is set and for options without parameters.
    virtual const char* TypeName(bool flag) const = 0;
    // `parameters` points at the first of ParameterCount() words. Parse failures append to
    // `error` when one is given.
    virtual bool Handle(const fStringA* parameters, fStringA* error) = 0;
    // "<type> " for messages; empty without parameters.
    virtual fStringA Describe() const;

    uint32_t ParameterCount() const { return m_parameterCount; }

protected:
    void AppendParseFailure(fStringA* error, const fStringA& text) const;

    void* m_user;
    int32_t m_tag;
    uint32_t m_parameterCount;
};

// A handler kind: its callback type and parameter count.
template <class Callback, uint32_t Count>
class OptionHandlerWith : public CommandLineOptionHandler
{
public:
    OptionHandlerWith(Callback callback, void* user, int32_t tag = 0)
        : CommandLineOptionHandler(user, tag, Count), m_callback(callback)
    {
    }

protected:
    Callback m_callback;
};

// The callback receives the C library's decimal conversion of the parameter.
class IntegerOptionHandler final : public OptionHandlerWith<bool (*)(void* user, int32_t tag, int32_t value), 1>
{
public:
    using OptionHandlerWith::OptionHandlerWith;
    const char* TypeName(bool flag) const override { return flag ? nullptr : "integer"; }
    bool Handle(const fStringA* parameters, fStringA* error) override;
};

// "0"/"1" or "false"/"true" in any letter case; the callback receives 0 or 1.
class BooleanOptionHandler final : public OptionHandlerWith<bool (*)(void* user, int32_t tag, uint8_t value), 1>
{
public:
    using OptionHandlerWith::OptionHandlerWith;
    const char* TypeName(bool flag) const override { return flag ? nullptr : "boolean"; }
    bool Handle(const fStringA* parameters, fStringA* error) override;
};

class StringOptionHandler final : public OptionHandlerWith<bool (*)(void* user, int32_t tag, const fStringA& value), 1>
{
public:
    using OptionHandlerWith::OptionHandlerWith;
    const char* TypeName(bool flag) const override { return flag ? nullptr : "string"; }
    bool Handle(const fStringA* parameters, fStringA* error) override;
};

// An option without parameters.
class FlagOptionHandler final : public OptionHandlerWith<bool (*)(void* user, int32_t tag), 0>
{
public:
    using OptionHandlerWith::OptionHandlerWith;
    const char* TypeName(bool) const override { return nullptr; }
    bool Handle(const fStringA* parameters, fStringA* error) override;
};

struct CommandLineOption
{
    fStringA name;  // with its leading '-'
    fStringA help;
    CommandLineOptionHandler* handler;  // owned
};

class CommandLineOptions
{
public:
    CommandLineOptions() = default;
    ~CommandLineOptions();
    CommandLineOptions(const CommandLineOptions&) = delete;
    CommandLineOptions& operator=(const CommandLineOptions&) = delete;

    // Takes over `handler`.
    void Add(const char* name, const char* help, CommandLineOptionHandler* handler);
    // Letter case is ignored; names of another length never match.
    const CommandLineOption* Find(const fStringA& argument) const;
    // True when every argument was consumed. Unknown options are skipped with the words that
    // follow them up to the next option.
    bool Parse(const fArray<fStringA>& arguments, fStringA* error) const;

    // Name, blank, the handler's placeholder, line feed, help text, line feed.
    static fStringA DescribeEntry(const CommandLineOption& option);
    // At least two characters, a '-' and then a '-' or an ASCII letter ("-5" is a value).
    static bool IsOption(const fStringA& argument);
    const fArray<CommandLineOption>& Options() const { return m_options; }

private:
    fArray<CommandLineOption> m_options;
};
