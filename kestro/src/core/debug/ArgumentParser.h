// Nodes of a compiled command signature and the named argument kinds that make them. A node
// matches words from a position, appends the values it matched, proposes completions for the
// word being typed, and describes itself in error messages.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/debug/ShellCommand.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace Kestro::Shell
{
class ArgumentParser;
class ConsoleOutput;
class DebugScreenService;
class ShellService;

struct CompletionCandidate
{
    fStringA text;
    ArgumentParser* parser;
};

class ArgumentParser
{
public:
    virtual ~ArgumentParser() = default;
    ArgumentParser(const ArgumentParser&) = delete;
    ArgumentParser& operator=(const ArgumentParser&) = delete;

    // Matches from words[position]; on success appends its values and advances `position`.
    // `report` lets a failure write its message; `candidates` (may be null) receives
    // completions for the last word.
    virtual bool Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
                       fArray<CompletionCandidate>* candidates) = 0;
    virtual fStringA Describe() const = 0;
    // The node matching this one from `minimum` to `maximum` - 1 times, with a reference for the
    // caller. (1, 2) is this node itself.
    virtual ArgumentParser* Repeat(uint64_t minimum, uint64_t maximum) = 0;

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount <= 0)
            delete this;
    }
    int32_t RefCount() const { return m_refCount; }

protected:
    ArgumentParser() = default;

private:
    int32_t m_refCount = 0;
};

class RepeatParser final : public ArgumentParser
{
public:
    // Takes a reference to `inner`; writes through `output` (may be null).
    RepeatParser(ArgumentParser* inner, ConsoleOutput* output, uint64_t minimum, uint64_t maximum);
    ~RepeatParser() override;

    bool Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
               fArray<CompletionCandidate>* candidates) override;
    // "{<inner>}" then "?" for (0, 2), "+" for a minimum of 1, else "*".
    fStringA Describe() const override;
    // Other bounds than (1, 2) are set on this node itself.
    ArgumentParser* Repeat(uint64_t minimum, uint64_t maximum) override;

    uint64_t Minimum() const { return m_minimum; }
    uint64_t Maximum() const { return m_maximum; }

private:
    ConsoleOutput* m_output;
    ArgumentParser* m_inner;
    uint64_t m_minimum;
    uint64_t m_maximum;  // exclusive
};

// A named kind of argument ("debugscreen", "loglevel", ...). Constructing one registers it with
// the shell; destroying it unregisters it.
class ArgumentKind
{
public:
    ArgumentKind(const char* name, ConsoleOutput* output, ShellService* shell);
    virtual ~ArgumentKind();
    ArgumentKind(const ArgumentKind&) = delete;
    ArgumentKind& operator=(const ArgumentKind&) = delete;

    // A new node (count 0) for a parameter of this kind; the name may be empty.
    virtual ArgumentParser* CreateParser(const fStringA& parameterName) = 0;

    const fStringA& Name() const { return m_name; }
    ConsoleOutput* Output() const { return m_output; }
    ShellService* Shell() const { return m_shell; }

private:
    fStringA m_name;
    ConsoleOutput* m_output;
    ShellService* m_shell;
};

// The application's kinds: one word each, proposed from a vocabulary and stored as a string;
// the command itself checks the word.
class VocabularyKind final : public ArgumentKind
{
public:
    enum Vocabulary : uint32_t
    {
        kDebugScreens,  // "debugscreen": the debug screens' names, containing the typed word
        kLogLevels,     // "loglevel": the level names, beginning with the typed word
        kLogChannels,   // "logsystem": the log channels in list order, containing the typed word
    };

    VocabularyKind(Vocabulary vocabulary, ConsoleOutput* output, ShellService* shell, DebugScreenService* screens = nullptr);
    ArgumentParser* CreateParser(const fStringA& parameterName) override;

    static const char* KindName(Vocabulary vocabulary);

private:
    Vocabulary m_vocabulary;
    DebugScreenService* m_screens;
};

// The node a vocabulary kind makes.
class VocabularyParser final : public ArgumentParser
{
public:
    VocabularyParser(const fStringA& kindName, VocabularyKind::Vocabulary vocabulary, ConsoleOutput* output,
                     const fStringA& parameterName, DebugScreenService* screens);
    bool Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
               fArray<CompletionCandidate>* candidates) override;
    // "<" [parameter name " "] kind name ">".
    fStringA Describe() const override;
    ArgumentParser* Repeat(uint64_t minimum, uint64_t maximum) override;

private:
    void Propose(const fStringA& typed, fArray<CompletionCandidate>& candidates);

    fStringA m_kindName;
    VocabularyKind::Vocabulary m_vocabulary;
    ConsoleOutput* m_output;
    fStringA m_parameterName;
    DebugScreenService* m_screens;
};

// "Expecting <description> but ran out of arguments\n" to the console, when there is one.
void WriteRanOut(ConsoleOutput* output, const fStringA& description);
} // namespace Kestro::Shell
