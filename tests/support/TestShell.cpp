// The test shell's compiler, nodes and command table.
#include "tests/support/TestShell.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace Kestro::Shell;

namespace
{
// Runs console lines against grammars compiled from signature text. Registering a command compiles
// what follows the first blank of its name into a tree of reference-counted parsers. Running a
// line splits it into words, finds the command by the first one and has the tree convert the rest
// into the values for Execute. Completion walks the same tree silently and gathers candidates. A
// command stays listed until the last handle to it is released.
fArray<fStringA> ToWords(const std::vector<std::string>& words, size_t first)
{
    fArray<fStringA> out;
    for (size_t i = first; i < words.size(); ++i)
        out.PushBack(fStringA(words[i].c_str()));
    return out;
}

// Nodes of this shell: repetition other than (1, 2) wraps them.
class TestNode : public ArgumentParser
{
public:
    explicit TestNode(ConsoleOutput* output) : m_output(output) {}
    // The maximum is exclusive: (1, 2) is exactly one pass, which the node already does itself,
    // and Compile asks for (0, 2) to make an element optional. Either way the caller gets a
    // reference it must release.
    ArgumentParser* Repeat(uint64_t minimum, uint64_t maximum) override
    {
        ArgumentParser* node = minimum == 1 && maximum == 2 ? static_cast<ArgumentParser*>(this)
                                                            : new RepeatParser(this, m_output, minimum, maximum);
        node->AddRef();
        return node;
    }

protected:
    bool RanOut(const fArray<fStringA>& words, uint64_t position, bool report)
    {
        if (position < words.Count())
            return false;
        if (report)
            WriteRanOut(m_output, Describe());
        return true;
    }
    void GotWrong(const fStringA& word, bool report)
    {
        if (report && m_output)
            m_output->Text().Write("Expecting ").Write(Describe()).Write(" but got ").Write(word).Write("\n");
    }

    ConsoleOutput* m_output;
};

// The shell's own kinds: one word, converted to its value.
class TypedWordParser final : public TestNode
{
public:
    TypedWordParser(ConsoleOutput* output, std::string kind, std::string name)
        : TestNode(output), m_kind(std::move(kind)), m_name(std::move(name))
    {
    }
    // Takes exactly one word. The value is pushed and the position moved only after the conversion
    // succeeds, so a failure leaves both as they were. Typed words offer no completions.
    bool Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
               fArray<CompletionCandidate>*) override
    {
        if (RanOut(words, position, report))
            return false;
        const fStringA& word = words[position];
        const char* text = word.CStr() ? word.CStr() : "";
        ArgValueHandle value;
        if (m_kind == "string")
        {
            auto* v = ArgValue<fStringA>::Make();
            v->value = word;
            value = ArgValueHandle(v);
        }
        else if (m_kind == "bool")
        {
            const bool yes = strcasecmp(text, "true") == 0 || strcmp(text, "1") == 0;
            if (!yes && strcasecmp(text, "false") != 0 && strcmp(text, "0") != 0)
                return GotWrong(word, report), false;
            auto* v = ArgValue<bool>::Make();
            v->value = yes;
            value = ArgValueHandle(v);
        }
        else if (m_kind == "uint32")
        {
            char* end = nullptr;
            const unsigned long n = strtoul(text, &end, 10);
            // The whole word must be a number: for "12x" strtoul stops at the x, so *end is not
            // zero and the word is refused. An empty word needs the first test, since end would
            // then point at its terminator.
            if (!*text || *end)
                return GotWrong(word, report), false;
            auto* v = ArgValue<uint32_t>::Make();
            v->value = static_cast<uint32_t>(n);
            value = ArgValueHandle(v);
        }
        else
        {
            // Only vector is left here: one word, read as a float into the first component.
            char* end = nullptr;
            const float f = strtof(text, &end);
            if (!*text || *end)
                return GotWrong(word, report), false;
            auto* v = ArgValue<fVector1>::Make();
            v->value.f[0] = f;
            value = ArgValueHandle(v);
        }
        values.PushBack(NamedArg{fStringA(m_name.c_str()), value});
        ++position;
        return true;
    }
    fStringA Describe() const override
    {
        std::string text = "<" + (m_name.empty() ? "" : m_name + " ") + m_kind + ">";
        return fStringA(text.c_str());
    }

private:
    std::string m_kind;
    std::string m_name;
};

// Accepts one word out of a fixed list, ignoring letter case, and yields the list's spelling
// rather than the typed one.
class LiteralParser final : public TestNode
{
public:
    LiteralParser(ConsoleOutput* output, std::vector<std::string> words) : TestNode(output), m_words(std::move(words)) {}
    bool Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
               fArray<CompletionCandidate>* candidates) override
    {
        if (RanOut(words, position, report))
            return false;
        const char* typed = words[position].CStr() ? words[position].CStr() : "";
        // Only the last word of the line is completed. With on and off in the list, "o" offers
        // both although the match below then fails, so candidates count even after a false result.
        if (candidates && position + 1 == words.Count())
            for (const std::string& w : m_words)
                if (strncasecmp(w.c_str(), typed, strlen(typed)) == 0)
                    candidates->PushBack(CompletionCandidate{fStringA(w.c_str()), this});
        for (const std::string& w : m_words)
        {
            if (strcasecmp(w.c_str(), typed) != 0)
                continue;
            auto* v = ArgValue<fStringA>::Make();
            v->value = fStringA(w.c_str());
            values.PushBack(NamedArg{fStringA(""), ArgValueHandle(v)});
            ++position;
            return true;
        }
        GotWrong(words[position], report);
        return false;
    }
    fStringA Describe() const override
    {
        std::string text = "(";
        for (size_t i = 0; i < m_words.size(); ++i)
            text += (i ? "|" : "") + m_words[i];
        return fStringA((text + ")").c_str());
    }

private:
    std::vector<std::string> m_words;
};

// Elements one after another; all or nothing.
class SequenceParser final : public TestNode
{
public:
    explicit SequenceParser(ConsoleOutput* output) : TestNode(output) {}
    ~SequenceParser() override
    {
        for (ArgumentParser* p : m_parts)
            p->Release();
    }
    void Add(ArgumentParser* part) { m_parts.push_back(part); }  // takes the caller's reference
    bool Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
               fArray<CompletionCandidate>* candidates) override
    {
        const uint64_t before = values.Count();
        // Parts advance a local position, and the caller's moves only once the last part has
        // matched. If the third part fails, Resize drops what the first two pushed; candidates are
        // kept.
        uint64_t at = position;
        for (ArgumentParser* part : m_parts)
        {
            if (!part->Parse(values, words, at, report, candidates))
            {
                values.Resize(before);
                return false;
            }
        }
        position = at;
        return true;
    }
    fStringA Describe() const override
    {
        std::string text;
        for (size_t i = 0; i < m_parts.size(); ++i)
            text += (i ? " " : "") + std::string(m_parts[i]->Describe().CStr());
        return fStringA(text.c_str());
    }

private:
    std::vector<ArgumentParser*> m_parts;
};

bool SameWord(const char* a, const std::string& b) { return strcasecmp(a, b.c_str()) == 0; }

// The command word of a name: the text before its signature.
std::string CommandWord(const char* name)
{
    const char* blank = strchr(name, ' ');
    return blank ? std::string(name, blank) : std::string(name);
}
} // namespace

// One registration, shared by its handles. The count starts at zero, so the handle made in
// RegisterCommand has to take the first reference. The entry owns the reference on the command
// that RegisterCommand added.
struct TestShell::Entry final : public CommandRegistration
{
    TestShell* shell;
    CommandBase* command;
    int32_t count = 0;
    void AddRef() override { ++count; }
    void Release() override
    {
        if (--count > 0)
            return;
        // The last handle removes the command from the shell.
        shell->m_commands.erase(std::find(shell->m_commands.begin(), shell->m_commands.end(), this));
        // The entry has left the list and its pointer is cleared before the command is let go, so
        // nothing in the shell leads to the command if Release destroys it. The pointer is already
        // null after ForgetCommand, and then there is nothing to release.
        CommandBase* c = command;
        command = nullptr;
        if (c)
        {
            c->SetShell(nullptr);
            c->Release();
        }
        delete this;
    }
};

TestShell::TestShell()
{
    for (const char* name : {"string", "bool", "uint32", "vector"})
    {
        // The shell's own kinds stand in the kind list under their names; their parsers are
        // made by the compiler.
        struct OwnKind final : ArgumentKind
        {
            using ArgumentKind::ArgumentKind;
            // Not reached through MakeKindParser, which tests these four names before it searches
            // the registered kinds.
            ArgumentParser* CreateParser(const fStringA&) override { return nullptr; }
        };
        m_ownKinds.push_back(new OwnKind(name, this, nullptr));
    }
}

TestShell::~TestShell()
{
    for (ArgumentKind* kind : m_ownKinds)
        delete kind;
    // Commands still registered: their owners never released the handles.
    for (Entry* entry : m_commands)
        if (entry->command)
            entry->command->SetShell(nullptr);
}

// Clears the pointer without releasing the command. The entry itself stays until its last handle
// goes, and lookups skip it meanwhile.
void TestShell::ForgetCommand(CommandBase* command)
{
    for (Entry* entry : m_commands)
        if (entry->command == command)
            entry->command = nullptr;
}

void TestShell::RegisterKind(ArgumentKind* kind) { m_kinds.push_back(kind); }

void TestShell::UnregisterKind(ArgumentKind* kind)
{
    m_kinds.erase(std::remove(m_kinds.begin(), m_kinds.end(), kind), m_kinds.end());
}

void TestShell::RegisterCommand(CommandHandle& out, CommandBase* command)
{
    command->AddRef();
    command->SetShell(this);
    const char* name = command->Name().GetText();
    const char* blank = strchr(name, ' ');
    // For "mode (on|off)" the signature is "(on|off)". A name without a blank gives an empty
    // sequence, which matches without taking a word.
    ArgumentParser* grammar = Compile(blank ? blank + 1 : "");
    command->SetGrammar(grammar);
    // Drops the reference Compile returned; the command must hold its own by now, because Run and
    // Complete fetch the grammar later.
    grammar->Release();
    auto* entry = new Entry;
    entry->shell = this;
    entry->command = command;
    // Listed before any handle exists, because the last Release erases the entry from m_commands
    // and relies on finding it there.
    m_commands.push_back(entry);
    out = CommandHandle(entry);
}

// The parser comes back without an added reference; Compile takes one.
ArgumentParser* TestShell::MakeKindParser(const std::string& spec)
{
    // "{kind}", "{name kind}" or "{kind:n}".
    std::string body = spec.substr(1, spec.size() - 2);
    std::string name;
    // "{count uint32}" gives the name count and the kind uint32.
    if (const size_t blank = body.find(' '); blank != std::string::npos)
    {
        name = body.substr(0, blank);
        body = body.substr(blank + 1);
    }
    // Text after a colon has no effect: "string:64" selects string.
    const std::string kind = body.substr(0, body.find(':'));
    for (const char* own : {"string", "bool", "uint32", "vector"})
        if (kind == own)
            return new TypedWordParser(this, kind, name);
    for (ArgumentKind* k : m_kinds)
        if (kind == k->Name().CStr())
            return k->CreateParser(fStringA(name.c_str()));
    // An unknown kind takes any word.
    return new TypedWordParser(this, "string", name);
}

// Makes one part per element: square brackets recurse into an optional signature, round ones list
// literal words, braces name a kind. The caller owns one reference to the result.
ArgumentParser* TestShell::Compile(const std::string& signature)
{
    auto* sequence = new SequenceParser(this);
    sequence->AddRef();
    size_t i = 0;
    while (i < signature.size())
    {
        if (signature[i] == ' ')
        {
            ++i;
            continue;
        }
        const char open = signature[i];
        const char close = open == '[' ? ']' : open == '{' ? '}' : open == '(' ? ')' : ' ';
        size_t end = i + 1;
        int depth = 1;
        // Only brackets of the opening kind change the depth, so blanks and other brackets stay
        // inside the element. For "[{a bool} [{b bool}]]" the depth goes 1, 2, 1, 0 and end lands
        // just past the outer bracket.
        while (end < signature.size() && (close != ' ' ? depth > 0 : signature[end] != ' '))
        {
            if (signature[end] == open && close != ' ')
                ++depth;
            else if (signature[end] == close)
                --depth;
            ++end;
        }
        const std::string element = signature.substr(i, end - i);
        ArgumentParser* part = nullptr;
        if (open == '[')
        {
            ArgumentParser* inner = Compile(element.substr(1, element.size() - 2));
            // Repeat returns its node already referenced, so this branch adds no reference, unlike
            // the other two.
            part = inner->Repeat(0, 2);
            inner->Release();
        }
        else if (open == '(')
        {
            std::vector<std::string> words;
            std::string body = element.substr(1, element.size() - 2);
            for (size_t from = 0;;)
            {
                // For "on|off" the bar at 2 gives on and from becomes 3; the next search finds
                // none, and substr clips the huge length to give off.
                const size_t bar = body.find('|', from);
                words.push_back(body.substr(from, bar - from));
                if (bar == std::string::npos)
                    break;
                from = bar + 1;
            }
            part = new LiteralParser(this, words);
            part->AddRef();
        }
        else
        {
            part = MakeKindParser(element);
            part->AddRef();
        }
        sequence->Add(part);
        i = end;
    }
    return sequence;
}

std::vector<std::string> TestShell::SplitWords(const char* line)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* p = line; ; ++p)
    {
        // A word in double quotes keeps its blanks (console text such as SQL).
        if (*p == '"' && word.empty())
        {
            // Quotes group only at the start of a word and only if a closing one follows;
            // otherwise the quote is an ordinary character. The loop then steps past the closing
            // quote, so text right after it starts a new word.
            const char* end = std::strchr(p + 1, '"');
            if (end)
            {
                words.push_back(std::string(p + 1, end));
                p = end;
                continue;
            }
        }
        // The terminator counts as a blank first, so the last word is stored before the loop ends.
        if (*p == ' ' || *p == '\t' || *p == 0)
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (!*p)
                break;
        }
        else
        {
            word += *p;
        }
    }
    return words;
}

// Compares the name without its signature, or the alias, ignoring letter case. The earliest
// registered match wins.
CommandBase* TestShell::FindCommand(const std::string& word) const
{
    for (Entry* entry : m_commands)
    {
        CommandBase* c = entry->command;
        if (c && (SameWord(CommandWord(c->Name().GetText()).c_str(), word) ||
                  (!c->Alias().IsEmpty() && SameWord(c->Alias().CStr(), word))))
            return c;
    }
    return nullptr;
}

// True means only that Execute was called. A blank line returns false without writing anything.
bool TestShell::Run(const char* line)
{
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty())
        return false;
    CommandBase* command = FindCommand(words[0]);
    if (!command)
    {
        Write("Unknown command '").Write(words[0].c_str()).Write("'\n");
        return false;
    }
    const fArray<fStringA> rest = ToWords(words, 1);
    ArgumentList values;
    uint64_t position = 0;
    if (!command->Grammar()->Parse(values, rest, position, true, nullptr))
        return false;
    // A grammar can match without using every word: for "mode (on|off)", the line "mode on now"
    // stops at position 1 of 2, so now is reported and the command does not run.
    if (position < rest.Count())
    {
        Write("Unexpected ").Write(rest[position]).Write("\n");
        return false;
    }
    // Execute may lead to the last handle being released, which drops the entry's reference; this
    // one keeps the command alive until the call returns.
    command->AddRef();
    command->Execute(values);
    command->Release();
    return true;
}

std::vector<std::string> TestShell::Complete(const char* line)
{
    std::vector<std::string> out;
    const std::vector<std::string> words = SplitWords(line);
    CommandBase* command = words.empty() ? nullptr : FindCommand(words[0]);
    if (!command)
        return out;
    const fArray<fStringA> rest = ToWords(words, 1);
    ArgumentList values;
    fArray<CompletionCandidate> candidates;
    uint64_t position = 0;
    // The result is ignored because a half-typed word usually fails to parse: "mode o" against
    // "(on|off)" still yields on and off. After a trailing blank there is no word to complete, so
    // that literal offers nothing.
    command->Grammar()->Parse(values, rest, position, false, &candidates);
    for (const CompletionCandidate& c : candidates)
        out.push_back(c.text.CStr());
    return out;
}

// Handlers are accepted but not kept, so RemoveCommandHandler has nothing to undo.
bool TestShell::AddCommandHandler(ConsoleCommandHandler*, const char*, const char*, uint32_t, uint32_t) { return true; }

void TestShell::RemoveCommandHandler(ConsoleCommandHandler*) {}

// The visitor gets pointers into screens, so it must not change that list during the walk.
void TestShell::EnumerateScreens(Visitor visit, void* user)
{
    for (const std::string& name : screens)
        visit(user, name.c_str());
}

// Returns the shell so that calls can be chained; null text adds nothing.
ConsoleTextOutput& TestShell::Write(const char* text)
{
    output += text ? text : "";
    return *this;
}
