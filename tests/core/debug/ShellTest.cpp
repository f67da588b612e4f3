// The console framework: command names and aliases, the application's argument kinds with
// their completions and messages, repetition, the console's typed values, and commands driven
// through a working shell and through the inert services.
#include "kestro/src/core/debug/ArgumentParser.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "tests/support/TestShell.h"

#include "tests/support/TestWords.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace Kestro::Shell;

namespace
{
std::string StringOf(const NamedArg& arg)
{
    return arg.value ? static_cast<ArgValue<fStringA>*>(arg.value.Get())->value.CStr() : "<none>";
}

// Both strings are taken by value, so lowering them leaves the caller's text alone. An empty part
// is found in every text.
bool ContainsNoCase(std::string text, std::string part)
{
    for (char& c : text)
        c = static_cast<char>(tolower(c));
    for (char& c : part)
        c = static_cast<char>(tolower(c));
    return text.find(part) != std::string::npos;
}

// The global symbol table exists for exactly one test at a time. gtest runs TearDown after the
// test body has returned, so shells, kinds and handles local to a body are gone before the table
// is released.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};

// An owner with a table of member commands, registered as every owner does.
class Owner
{
public:
    // The additions are bracketed by BeginRegistration and EndRegistration, which must stay
    // paired: the test expects OpenRegistrations to be 0 afterwards.
    void Register(ShellService& shell)
    {
        shell.BeginRegistration();
        Add(shell, "&Debug&Screen [{debugscreen}] [{string}]", "Show a debug screen\n", &Owner::DebugScreen);
        Add(shell, "&L&o&gLevel {logsystem} {loglevel}", "Set a log level\n", &Owner::LogLevel);
        // Each mark puts the letter after it into the alias and is dropped from the name: S, u, p
        // and T give "SupT", and what is left reads "SupressTrace".
        Add(shell, "&S&u&press&Trace {bool}", "Suppress traces\n", &Owner::Suppress);
        Add(shell, "&Simulate&Latency {vector:1} [{vector:1}]", "Latency\n", &Owner::Latency);
        Add(shell, "&Memory&Report (heap|gpu)", "Memory\n", &Owner::Memory);
        Add(shell, "crash", "Crash\n", &Owner::Crash);
        shell.EndRegistration();
    }
    void Unregister() { handles.Clear(); }

    // Both arguments are optional in the definition, so the list can be empty and args[0] is read
    // only after the count is known to be non-zero.
    void DebugScreen(const ArgumentList& args)
    {
        calls.push_back("DebugScreen " + std::to_string(args.Count()) + (args.Count() ? " " + StringOf(args[0]) : ""));
    }
    // Both arguments are required by the definition, so a call that gets here has both and no
    // count check is needed.
    void LogLevel(const ArgumentList& args) { calls.push_back("LogLevel " + StringOf(args[0]) + " " + StringOf(args[1])); }
    void Suppress(const ArgumentList& args)
    {
        // {bool} is stored as a bool and not as the typed word, so StringOf would be the wrong
        // cast here.
        calls.push_back(std::string("Suppress ") + (static_cast<ArgValue<bool>*>(args[0].value.Get())->value ? "1" : "0"));
    }
    void Latency(const ArgumentList& args) { calls.push_back("Latency " + std::to_string(args.Count())); }
    void Memory(const ArgumentList& args) { calls.push_back("Memory " + StringOf(args[0])); }
    void Crash(const ArgumentList&) { calls.push_back("crash"); }

    fArray<CommandHandle> handles;
    std::vector<std::string> calls;

private:
    // The shell fills the handle, and the handle is then moved into the owner's list. The
    // registration lasts as long as that handle, which is why clearing the list unregisters
    // everything. The command also holds a pointer to this owner, so the owner has to stay in
    // place while its handles live.
    void Add(ShellService& shell, const char* definition, const char* help, MemberCommand<Owner>::Function function)
    {
        CommandHandle handle;
        shell.RegisterCommand(handle, new MemberCommand<Owner>(definition, help, this, function));
        handles.PushBack(std::move(handle));
    }
};

// The constructor raises a counter owned by the test and the destructor lowers it, which makes the
// freeing of a command visible from outside. The counter must outlive the command.
struct CountedCommand final : CommandBase
{
    CountedCommand(const char* definition, int* alive) : CommandBase(definition, "help\n"), m_alive(alive) { ++*m_alive; }
    ~CountedCommand() override { --*m_alive; }
    void Execute(const ArgumentList&) override {}
    int* m_alive;
};
} // namespace

TEST_F(ShellTest, DefinitionsGiveTheNameWithoutMarksAndTheAliasLetters)
{
    const struct
    {
        const char* definition;
        const char* name;
        const char* alias;
    } cases[] = {
        {"&Debug&Screen [{debugscreen}] [{string}]", "DebugScreen [{debugscreen}] [{string}]", "DS"},
        {"&S&u&press&Trace {bool}", "SupressTrace {bool}", "SupT"},
        {"&L&o&gLevel {logsystem} {loglevel}", "LogLevel {logsystem} {loglevel}", "Log"},
        {"crash", "crash", ""},
        {"Trailing&", "Trailing", ""},
        {"&&x", "x", "&x"},  // the removed mark leaves the second in its place
    };
    for (const auto& c : cases)
    {
        int alive = 0;
        auto* command = new CountedCommand(c.definition, &alive);
        EXPECT_STREQ(command->Name().GetText(), c.name) << c.definition;
        EXPECT_STREQ(command->Alias().CStr(), c.alias) << c.definition;
        EXPECT_STREQ(command->Help().GetText(), "help\n");
        // A new command starts with no references. AddRef takes it to 1 and Release back to 0,
        // which deletes it, so the pointer must not be used after this and only the counter is
        // checked.
        EXPECT_EQ(command->RefCount(), 0);
        command->AddRef();
        command->Release();
        EXPECT_EQ(alive, 0);
    }
}

TEST_F(ShellTest, KindParsersProposeFromTheirVocabularyAndStoreTheTypedWord)
{
    TestShell shell;
    shell.screens = {"RenderStats", "Memory", "renderer"};
    // Each kind enters itself in the shell when constructed, without a separate call, so the shell
    // counts three afterwards.
    VocabularyKind levels(VocabularyKind::kLogLevels, &shell, &shell);
    VocabularyKind channels(VocabularyKind::kLogChannels, &shell, &shell);
    VocabularyKind screens(VocabularyKind::kDebugScreens, &shell, &shell, &shell);
    EXPECT_EQ(shell.KindCount(), 3u);

    // Parses a single word with a candidate list and returns the proposed texts in the order
    // given, so the comparisons below check order as well as content. The value kept for the word
    // goes out through stored.
    const auto propose = [](ArgumentKind& kind, const char* word, std::string* stored) {
        ArgumentParser* parser = kind.CreateParser(fStringA(""));
        // The lambda holds its own reference while it uses the parser, and drops it only after the
        // candidates' parser pointers have been compared.
        parser->AddRef();
        ArgumentList values;
        fArray<CompletionCandidate> candidates;
        uint64_t position = 0;
        const fArray<fStringA> words = TestWords({word});
        EXPECT_TRUE(parser->Parse(values, words, position, true, &candidates));
        // The word is consumed although it is only the beginning of a vocabulary entry: proposals
        // do not decide whether the word is accepted.
        EXPECT_EQ(position, 1u);
        *stored = values.Count() == 1 ? StringOf(values[0]) : "";
        std::vector<std::string> out;
        for (const CompletionCandidate& c : candidates)
        {
            EXPECT_EQ(c.parser, parser);
            out.push_back(c.text.CStr());
        }
        parser->Release();
        return out;
    };
    std::string stored;
    // Log levels match from the start of the word and ignore case. "debug" and "disabled" also
    // contain an e, yet only "error" is proposed. The stored value stays "E" as typed and is not
    // replaced by the proposal.
    EXPECT_EQ(propose(levels, "E", &stored), (std::vector<std::string>{"error"}));
    EXPECT_EQ(stored, "E");
    EXPECT_EQ(propose(levels, "d", &stored), (std::vector<std::string>{"debug", "disabled"}));
    EXPECT_EQ(propose(screens, "ren", &stored), (std::vector<std::string>{"RenderStats", "renderer"}));

    // The expectation is built from the live channel list, so the test does not depend on which
    // channels are registered. Unlike the levels, a channel matches when the typed text occurs
    // anywhere in its name.
    std::vector<std::string> expected;
    for (const fLogChannel* c = fLogChannelListHead(); c; c = c->next)
        if (ContainsNoCase(c->name, "ren"))
            expected.push_back(c->name);
    EXPECT_EQ(propose(channels, "Ren", &stored), expected);
    EXPECT_EQ(stored, "Ren");
}

TEST_F(ShellTest, AKindParserOutOfWordsFailsAndReportsOnlyWhenAsked)
{
    TestShell shell;
    VocabularyKind levels(VocabularyKind::kLogLevels, &shell, &shell);
    ArgumentParser* parser = levels.CreateParser(fStringA(""));
    parser->AddRef();
    ArgumentList values;
    uint64_t position = 0;
    const fArray<fStringA> none;
    // With reporting off the same failure leaves the output empty. The candidate list may be null
    // in both modes.
    EXPECT_FALSE(parser->Parse(values, none, position, false, nullptr));
    EXPECT_EQ(shell.output, "");
    EXPECT_FALSE(parser->Parse(values, none, position, true, nullptr));
    EXPECT_EQ(shell.output, "Expecting <loglevel> but ran out of arguments\n");
    EXPECT_EQ(values.Count(), 0u);
    parser->Release();

    ArgumentParser* named = levels.CreateParser(fStringA("level"));
    named->AddRef();
    // A name passed to CreateParser is put before the kind's name; with an empty name the
    // description is just "<loglevel>", as in the message above.
    EXPECT_STREQ(named->Describe().CStr(), "<level loglevel>");
    named->Release();
}

TEST_F(ShellTest, RepetitionBoundsDescriptionsAndTheNodesTheyGive)
{
    TestShell shell;
    VocabularyKind screens(VocabularyKind::kDebugScreens, &shell, &shell, &shell);
    ArgumentParser* kind = screens.CreateParser(fStringA(""));
    kind->AddRef();
    // The upper bound is exclusive, so (1, 2) means exactly one. That is what the plain node does
    // already, so it returns itself with one more reference, which the caller has to release.
    ArgumentParser* same = kind->Repeat(1, 2);
    EXPECT_EQ(same, kind);
    same->Release();

    ArgumentParser* optional = kind->Repeat(0, 2);
    EXPECT_NE(optional, kind);
    EXPECT_STREQ(optional->Describe().CStr(), "{<debugscreen>}?");
    ArgumentList values;
    uint64_t position = 0;
    // A minimum of 0 makes an empty word list a success that consumes nothing.
    EXPECT_TRUE(optional->Parse(values, fArray<fStringA>(), position, true, nullptr));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(values.Count(), 0u);
    const fArray<fStringA> two = TestWords({"a", "b"});
    // Bounds (0, 2) allow none or one, so "a" is taken and "b" is left for whatever follows: the
    // position stops at 1.
    EXPECT_TRUE(optional->Parse(values, two, position, true, nullptr));
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(values.Count(), 1u);

    // Bounds other than (1, 2) change the repetition node itself.
    ArgumentParser* again = optional->Repeat(1, 5);
    EXPECT_EQ(again, optional);
    EXPECT_STREQ(again->Describe().CStr(), "{<debugscreen>}+");
    again->Release();
    ArgumentParser* unchanged = optional->Repeat(1, 2);
    // Asking a repetition for (1, 2) leaves its bounds as they are, so it still describes itself
    // with "+" from the (1, 5) before.
    EXPECT_STREQ(unchanged->Describe().CStr(), "{<debugscreen>}+");
    unchanged->Release();
    // The call returns the same node with an added reference. Releasing that at once leaves the
    // new bounds in place, because optional still holds its own reference.
    optional->Repeat(0, 7)->Release();
    EXPECT_STREQ(optional->Describe().CStr(), "{<debugscreen>}*");
    optional->Release();
    kind->Release();
}

TEST_F(ShellTest, ARepetitionShortOfItsMinimumRollsBackAndReportsTheWordWhereItStarted)
{
    TestShell shell;
    VocabularyKind levels(VocabularyKind::kLogLevels, &shell, &shell);
    ArgumentParser* kind = levels.CreateParser(fStringA(""));
    kind->AddRef();
    ArgumentParser* repeat = kind->Repeat(3, 5);
    ArgumentList values;
    values.PushBack(NamedArg{fStringA("earlier"), ArgValueHandle()});
    // Parsing starts at "info". Two words remain for a minimum of three, so the third attempt runs
    // out of words. Both values taken so far are dropped again, "earlier" stays, and the position
    // returns to 1 and not to 0.
    uint64_t position = 1;
    const fArray<fStringA> words = TestWords({"cmd", "info", "warn"});
    EXPECT_FALSE(repeat->Parse(values, words, position, false, nullptr));
    EXPECT_EQ(values.Count(), 1u);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(shell.output, "");
    EXPECT_FALSE(repeat->Parse(values, words, position, true, nullptr));
    EXPECT_EQ(values.Count(), 1u);
    EXPECT_EQ(shell.output, "Expecting <loglevel> but ran out of arguments\n");
    repeat->Release();
    kind->Release();

    // An inner node that fails on a word: the inner reports while the count is short, then the
    // repetition names the word it started at.
    struct Sink final : CommandBase
    {
        Sink() : CommandBase("&Take {uint32}", "") {}
        void Execute(const ArgumentList&) override {}
    };
    // The raw pointer is used after registration to reach the grammar, and the handle keeps the
    // command alive for that. The handle is declared after the shell, so it goes first.
    auto* command = new Sink;
    CommandHandle handle;
    shell.RegisterCommand(handle, command);
    ArgumentParser* numbers = command->Grammar()->Repeat(2, 4);
    shell.output.clear();
    position = 0;
    values.Clear();
    // "5" is accepted and "x" is not, which leaves one value where two are needed. The inner node
    // names "x", the repetition then names "5", the word it started at, and the value for "5" is
    // taken back.
    EXPECT_FALSE(numbers->Parse(values, TestWords({"5", "x"}), position, true, nullptr));
    EXPECT_EQ(values.Count(), 0u);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(shell.output, "Expecting <uint32> but got x\nExpecting <uint32> but got 5\n");
    shell.output.clear();
    // With (2, 4) three is the largest count allowed, so all three words are consumed.
    EXPECT_TRUE(numbers->Parse(values, TestWords({"5", "6", "7"}), position, true, nullptr));
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(values.Count(), 3u);
    numbers->Release();
}

TEST_F(ShellTest, ConsoleValuesCompareAsTheirKindsSay)
{
    ArgValueHandle a(ArgValue<ArgumentList>::Make());
    ArgValueHandle b(ArgValue<ArgumentList>::Make());
    auto& la = static_cast<ArgValue<ArgumentList>*>(a.Get())->value;
    auto& lb = static_cast<ArgValue<ArgumentList>*>(b.Get())->value;
    ArgValue<fStringA>* s = ArgValue<fStringA>::Make();
    s->value = fStringA("x");
    ArgValue<uint32_t>* n = ArgValue<uint32_t>::Make();
    la.PushBack(NamedArg{fStringA("one"), ArgValueHandle(s)});
    la.PushBack(NamedArg{fStringA("two"), ArgValueHandle()});
    lb.PushBack(NamedArg{fStringA("other"), ArgValueHandle(n)});
    lb.PushBack(NamedArg{fStringA("names"), ArgValueHandle()});
    // The string in one list is matched by a number in the other, and both second entries are
    // empty. What counts here is which entries hold a value, not its type or content.
    EXPECT_TRUE(a->Equals(*b.Get()));  // same shape, other names and values
    lb[1].value = ArgValueHandle(ArgValue<bool>::Make());
    EXPECT_FALSE(a->Equals(*b.Get()));

    ArgValueHandle p(ArgValue<ParsedCommand>::Make());
    // A parsed command is unequal even to itself, so Equals cannot be used to tell whether a clone
    // matches its source.
    EXPECT_FALSE(p->Equals(*p.Get()));
    ArgValueHandle q = p->Clone();
    EXPECT_FALSE(p->Equals(*q.Get()));

    auto* v = ArgValue<fVector2>::Make();
    auto* w = ArgValue<fVector2>::Make();
    ArgValueHandle hv(v), hw(w);
    // _mm_setr_ps puts its first argument in the lowest lane. Only the first two lanes belong to
    // the comparison: 3 against -7 and 4 against 9 do not matter, while 2 against 2.5 below does.
    v->value.m = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
    w->value.m = _mm_setr_ps(1.0f, 2.0f, -7.0f, 9.0f);
    EXPECT_TRUE(v->Equals(*w));
    w->value.m = _mm_setr_ps(1.0f, 2.5f, 3.0f, 4.0f);
    EXPECT_FALSE(v->Equals(*w));

    // This address holds no command. It serves only as a pointer value to compare and must not be
    // dereferenced.
    CommandBase* command = reinterpret_cast<CommandBase*>(uintptr_t(0x40));
    auto* c1 = ArgValue<CommandBase*>::Make();
    auto* c2 = ArgValue<CommandBase*>::Make();
    ArgValueHandle h1(c1), h2(c2);
    c1->value = c2->value = command;
    EXPECT_TRUE(c1->Equals(*c2));
}

TEST_F(ShellTest, CommandsRunByNameOrAliasWithCompletionsAndRepetitionMessages)
{
    TestShell shell;
    shell.screens = {"RenderStats", "Memory"};
    {
        // The inner scope ends before the shell does, so the last check can see that the kinds
        // have removed themselves. The owner is declared after the kinds and is destroyed before
        // them.
        VocabularyKind screens(VocabularyKind::kDebugScreens, &shell, &shell, &shell);
        VocabularyKind levels(VocabularyKind::kLogLevels, &shell, &shell);
        VocabularyKind channels(VocabularyKind::kLogChannels, &shell, &shell);
        Owner owner;
        owner.Register(shell);
        EXPECT_EQ(shell.CommandCount(), 6u);
        EXPECT_EQ(shell.OpenRegistrations(), 0);

        // A null call means that no member may have run. The lines also show that names and
        // aliases ignore case: "ds" and "loglevel" both find their commands.
        const struct
        {
            const char* line;
            bool ok;
            const char* call;
            const char* output;
        } cases[] = {
            {"DS", true, "DebugScreen 0", ""},
            {"ds RenderStats", true, "DebugScreen 1 RenderStats", ""},
            {"DebugScreen Memory extra", true, "DebugScreen 2 Memory", ""},
            {"Log Core warn", true, "LogLevel Core warn", ""},
            {"loglevel Core", false, nullptr, "Expecting <loglevel> but ran out of arguments\n"},
            {"SupT true", true, "Suppress 1", ""},
            {"SupT maybe", false, nullptr, "Expecting <bool> but got maybe\n"},
            {"SL 1.5", true, "Latency 1", ""},
            {"SL 1.5 2", true, "Latency 2", ""},
            {"MR gpu", true, "Memory gpu", ""},
            {"MR disk", false, nullptr, "Expecting (heap|gpu) but got disk\n"},
            {"crash", true, "crash", ""},
            {"nothing", false, nullptr, "Unknown command 'nothing'\n"},
        };
        for (const auto& c : cases)
        {
            // Output and calls accumulate in the shell and the owner, so both are cleared for each
            // line.
            shell.output.clear();
            owner.calls.clear();
            EXPECT_EQ(shell.Run(c.line), c.ok) << c.line;
            EXPECT_EQ(shell.output, c.output) << c.line;
            if (c.call)
                EXPECT_EQ(owner.calls, (std::vector<std::string>{c.call})) << c.line;
            else
                EXPECT_TRUE(owner.calls.empty()) << c.line;
        }
        // The last word is the one completed, by the argument that its place selects: "e" comes
        // third and is therefore a log level. In "DS mem" the proposal has the vocabulary's
        // spelling, "Memory".
        EXPECT_EQ(shell.Complete("Log Core e"), (std::vector<std::string>{"error"}));
        EXPECT_EQ(shell.Complete("DS mem"), (std::vector<std::string>{"Memory"}));
        EXPECT_EQ(shell.Complete("MR g"), (std::vector<std::string>{"gpu"}));

        // Clearing the handles removes the commands while the shell and the kinds are still alive.
        owner.Unregister();
        EXPECT_EQ(shell.CommandCount(), 0u);
    }
    EXPECT_EQ(shell.KindCount(), 0u);
}

TEST_F(ShellTest, TheInertServicesFreeEveryCommandAndGiveEmptyHandles)
{
    InertShell shell;
    InertConsole console;
    InertDebugScreens screens;
    int alive = 0;
    {
        VocabularyKind levels(VocabularyKind::kLogLevels, &console, &shell);
        VocabularyKind debugScreens(VocabularyKind::kDebugScreens, &console, &shell, &screens);
        fArray<CommandHandle> handles;
        shell.BeginRegistration();
        for (const char* definition : {"&A {loglevel}", "&B [{debugscreen}]", "crash"})
        {
            CommandHandle handle;
            // The inert shell takes the new command and frees it although nothing is registered,
            // so callers need no branch of their own. The handle stays empty.
            shell.RegisterCommand(handle, new CountedCommand(definition, &alive));
            EXPECT_FALSE(handle);
            handles.PushBack(std::move(handle));
        }
        shell.EndRegistration();
        EXPECT_EQ(alive, 0);
        // Empty handles can be kept in a list like real ones, so three entries are counted
        // although no command is left.
        EXPECT_EQ(handles.Count(), 3u);
        console.Text().Write("ignored").Write(fStringA(""));
        ArgumentParser* parser = debugScreens.CreateParser(fStringA(""));
        parser->AddRef();
        ArgumentList values;
        fArray<CompletionCandidate> candidates;
        uint64_t position = 0;
        // With no screens to propose, the word is still accepted as typed and the candidate list
        // stays empty.
        EXPECT_TRUE(parser->Parse(values, TestWords({"x"}), position, true, &candidates));
        EXPECT_EQ(candidates.Count(), 0u);
        parser->Release();
    }
}
