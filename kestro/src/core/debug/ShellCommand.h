// Console commands: the command object with its name, short alias and argument signature, the
// named arguments handed to it, and the handle an owner keeps for each registered command.
// Counts are plain: commands, parsers and values are used by the one thread that runs the shell.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/debug/ArgValue.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace Kestro::Shell
{
class ArgumentParser;
class ShellService;

// The console's typed values are the argument value holders.
using TypedValue = ArgValueBase;

// One matched argument: its parameter name (may be empty) and value (may be absent).
struct NamedArg
{
    fStringA name;
    ArgValueHandle value;
};
using ArgumentList = fArray<NamedArg>;

// The definition text is the command name, in which each '&' marks the next character as a
// letter of the short alias, then after a blank the argument signature ("&L&o&gLevel {logsystem}
// {loglevel}": name "LogLevel {logsystem} {loglevel}", alias "Log").
class CommandBase
{
public:
    CommandBase(const char* definition, const char* help);
    virtual ~CommandBase();
    CommandBase(const CommandBase&) = delete;
    CommandBase& operator=(const CommandBase&) = delete;

    // Reads `arguments` by position, in signature order; answers through the console.
    virtual void Execute(const ArgumentList& arguments) = 0;

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount <= 0)
            delete this;
    }
    int32_t RefCount() const { return m_refCount; }

    // The whole definition without its '&' marks, signature included.
    const SymbolHandle& Name() const { return m_name; }
    const fStringA& Alias() const { return m_alias; }
    const SymbolHandle& Help() const { return m_help; }

    // Set by a shell that keeps the command; the destructor tells it the command is gone.
    ShellService* Shell() const { return m_shell; }
    void SetShell(ShellService* shell) { m_shell = shell; }
    // The root of the parser tree the shell compiled from the signature (counted).
    ArgumentParser* Grammar() const { return m_grammar; }
    void SetGrammar(ArgumentParser* grammar);

    // Definition without its marks, and the alias letters, as the constructor extracts them.
    static void SplitDefinition(const char* definition, fStringA& name, fStringA& alias);

private:
    int32_t m_refCount = 0;
    SymbolHandle m_name;
    fStringA m_alias;
    SymbolHandle m_help;
    ShellService* m_shell = nullptr;
    uint64_t m_reserved = 0;
    ArgumentParser* m_grammar = nullptr;
};

// Calls a member function of its owner.
template <class Owner>
class MemberCommand final : public CommandBase
{
public:
    using Function = void (Owner::*)(const ArgumentList& arguments);
    MemberCommand(const char* definition, const char* help, Owner* owner, Function function)
        : CommandBase(definition, help), m_owner(owner), m_function(function)
    {
    }
    void Execute(const ArgumentList& arguments) override { (m_owner->*m_function)(arguments); }

private:
    Owner* m_owner;
    Function m_function;
};

// Calls a plain function with the owner first.
class FunctionCommand final : public CommandBase
{
public:
    using Function = void (*)(void* owner, const ArgumentList& arguments);
    FunctionCommand(const char* definition, const char* help, void* owner, Function function)
        : CommandBase(definition, help), m_owner(owner), m_function(function)
    {
    }
    void Execute(const ArgumentList& arguments) override { m_function(m_owner, arguments); }

private:
    void* m_owner;
    Function m_function;
};

// What a shell hands back for a registered command: the last release of the target removes the
// command from the shell. Empty from a shell that keeps nothing; owners store it all the same.
class CommandRegistration
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    ~CommandRegistration() = default;
};

using CommandHandle = fRefHandle<CommandRegistration>;

// A command line matched against a command: the words and the values.
struct ParsedCommand
{
    uint64_t word = 0;
    ArgumentList arguments;
    fStringA text;
    ArgValueHandle reference;
};

extern template class ArgValue<ParsedCommand>;
extern template class ArgValue<CommandBase*>;
extern template class ArgValue<ArgumentList>;
} // namespace Kestro::Shell
