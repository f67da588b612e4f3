// Repetition, argument kinds and the vocabulary kinds' parsers.
#include "kestro/src/core/debug/ArgumentParser.h"

#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/log/fLog.h"

#include <cstring>

namespace Kestro::Shell
{
namespace
{
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (!*text || LowerAscii(*text) != LowerAscii(*prefix))
            return false;
    return true;
}

bool ContainsNoCase(const char* text, const char* part)
{
    if (!*part)
        return true;
    for (; *text; ++text)
        if (StartsWithNoCase(text, part))
            return true;
    return false;
}

const char* const kLevelNames[] = {"debug", "info", "warn", "error", "disabled"};

struct ScreenVisit
{
    const char* typed;
    fArray<CompletionCandidate>* candidates;
    ArgumentParser* parser;
};
} // namespace

void WriteRanOut(ConsoleOutput* output, const fStringA& description)
{
    if (output)
        output->Text().Write("Expecting ").Write(description).Write(" but ran out of arguments\n");
}

RepeatParser::RepeatParser(ArgumentParser* inner, ConsoleOutput* output, uint64_t minimum, uint64_t maximum)
    : m_output(output), m_inner(inner), m_minimum(minimum), m_maximum(maximum)
{
    m_inner->AddRef();
}

RepeatParser::~RepeatParser()
{
    m_inner->Release();
}

bool RepeatParser::Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
                         fArray<CompletionCandidate>* candidates)
{
    const uint64_t valuesBefore = values.Count();
    if (m_maximum <= 1)
        return true;
    uint64_t count = 0;
    uint64_t at = position;
    while (at < words.Count())
    {
        if (!m_inner->Parse(values, words, at, report && count < m_minimum, candidates) || at == 0)
            break;
        ++count;
        if (count + 1 >= m_maximum)
        {
            position = at;
            return true;
        }
    }
    if (count >= m_minimum)
    {
        position = at;
        return true;
    }
    values.Resize(valuesBefore);
    if (!report || !m_output)
        return false;
    ConsoleTextOutput& out = m_output->Text();
    out.Write("Expecting ").Write(m_inner->Describe());
    if (at >= words.Count())
        out.Write(" but ran out of arguments\n");
    else
        out.Write(" but got ").Write(words[position]).Write("\n");
    return false;
}

fStringA RepeatParser::Describe() const
{
    fStringA text("{");
    text.Append(m_inner->Describe());
    text.AppendCString("}");
    if (m_minimum == 0 && m_maximum == 2)
        text.AppendCString("?");
    else if (m_minimum == 1)
        text.AppendCString("+");
    else
        text.AppendCString("*");
    return text;
}

ArgumentParser* RepeatParser::Repeat(uint64_t minimum, uint64_t maximum)
{
    if (!(minimum == 1 && maximum == 2))
    {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    AddRef();
    return this;
}

ArgumentKind::ArgumentKind(const char* name, ConsoleOutput* output, ShellService* shell)
    : m_name(name), m_output(output), m_shell(shell)
{
    if (m_shell)
        m_shell->RegisterKind(this);
}

ArgumentKind::~ArgumentKind()
{
    if (m_shell)
        m_shell->UnregisterKind(this);
}

VocabularyKind::VocabularyKind(Vocabulary vocabulary, ConsoleOutput* output, ShellService* shell,
                               DebugScreenService* screens)
    : ArgumentKind(KindName(vocabulary), output, shell), m_vocabulary(vocabulary), m_screens(screens)
{
}

const char* VocabularyKind::KindName(Vocabulary vocabulary)
{
    switch (vocabulary)
    {
    case kDebugScreens: return "debugscreen";
    case kLogLevels: return "loglevel";
    default: return "logsystem";
    }
}

ArgumentParser* VocabularyKind::CreateParser(const fStringA& parameterName)
{
    return new VocabularyParser(Name(), m_vocabulary, Output(), parameterName, m_screens);
}

VocabularyParser::VocabularyParser(const fStringA& kindName, VocabularyKind::Vocabulary vocabulary,
                                   ConsoleOutput* output, const fStringA& parameterName, DebugScreenService* screens)
    : m_kindName(kindName), m_vocabulary(vocabulary), m_output(output), m_parameterName(parameterName),
      m_screens(screens)
{
}

void VocabularyParser::Propose(const fStringA& typed, fArray<CompletionCandidate>& candidates)
{
    const char* word = typed.CStr() ? typed.CStr() : "";
    switch (m_vocabulary)
    {
    case VocabularyKind::kLogLevels:
        for (const char* level : kLevelNames)
            if (StartsWithNoCase(level, word))
                candidates.PushBack(CompletionCandidate{fStringA(level), this});
        break;
    case VocabularyKind::kLogChannels:
        for (const fLogChannel* channel = fLogChannelListHead(); channel; channel = channel->next)
            if (ContainsNoCase(channel->name, word))
                candidates.PushBack(CompletionCandidate{fStringA(channel->name), this});
        break;
    case VocabularyKind::kDebugScreens:
        if (m_screens)
        {
            ScreenVisit visit{word, &candidates, this};
            m_screens->EnumerateScreens(
                [](void* user, const char* name) {
                    auto* v = static_cast<ScreenVisit*>(user);
                    if (name && ContainsNoCase(name, v->typed))
                        v->candidates->PushBack(CompletionCandidate{fStringA(name), v->parser});
                },
                &visit);
        }
        break;
    }
}

bool VocabularyParser::Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
                             fArray<CompletionCandidate>* candidates)
{
    if (position >= words.Count())
    {
        if (report)
            WriteRanOut(m_output, Describe());
        return false;
    }
    if (candidates && position + 1 == words.Count())
        Propose(words[position], *candidates);
    ArgValue<fStringA>* value = ArgValue<fStringA>::Make();
    if (value)
        value->value = words[position];
    values.PushBack(NamedArg{m_parameterName, ArgValueHandle(value)});
    ++position;
    return true;
}

fStringA VocabularyParser::Describe() const
{
    fStringA text("<");
    if (!m_parameterName.IsEmpty())
    {
        text.Append(m_parameterName);
        text.AppendCString(" ");
    }
    text.Append(m_kindName);
    text.AppendCString(">");
    return text;
}

ArgumentParser* VocabularyParser::Repeat(uint64_t minimum, uint64_t maximum)
{
    ArgumentParser* node = minimum == 1 && maximum == 2
                               ? static_cast<ArgumentParser*>(this)
                               : new RepeatParser(this, m_output, minimum, maximum);
    node->AddRef();
    return node;
}
} // namespace Kestro::Shell
