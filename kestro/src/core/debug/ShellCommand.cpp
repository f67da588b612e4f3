// Command objects: the definition's alias letters and name, and release of the grammar.
#include "kestro/src/core/debug/ShellCommand.h"

#include "kestro/src/core/debug/ArgumentParser.h"
#include "kestro/src/core/debug/ShellServices.h"

#include <cstring>

namespace Kestro::Shell
{
void CommandBase::SplitDefinition(const char* definition, fStringA& name, fStringA& alias)
{
    // Each '&' is removed and the character that then stands in its place joins the alias; a
    // trailing '&' adds nothing.
    name = fStringA(definition ? definition : "");
    alias = fStringA("");
    name.MakeUnique();
    for (;;)
    {
        const char* text = name.CStr();
        const char* mark = text ? strchr(text, '&') : nullptr;
        if (!mark)
            break;
        const uint64_t at = static_cast<uint64_t>(mark - text);
        name.Erase(at, 1);
        if (at < name.Length())
            alias.AppendChars(name.CStr() + at, 1);
    }
}

CommandBase::CommandBase(const char* definition, const char* help)
{
    fStringA name;
    SplitDefinition(definition, name, m_alias);
    m_name = SymbolHandle(name.CStr());
    m_help = SymbolHandle(help ? help : "");
}

CommandBase::~CommandBase()
{
    if (m_shell)
        m_shell->ForgetCommand(this);
    SetGrammar(nullptr);
}

void CommandBase::SetGrammar(ArgumentParser* grammar)
{
    if (grammar)
        grammar->AddRef();
    if (m_grammar)
        m_grammar->Release();
    m_grammar = grammar;
}
} // namespace Kestro::Shell
