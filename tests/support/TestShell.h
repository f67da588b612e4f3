// A small working shell for tests: compiles command signatures into parser trees, splits typed
// lines at blanks (a word in double quotes keeps its blanks), finds commands by name or alias
// (letter case ignored), runs them, proposes completions, and keeps the console's text. Provides
// the kinds no owner registers: "string", "bool", "uint32" and "vector" (one number).
// Signatures: "{kind}", "{name kind}", "{kind:n}", "[...]" (optional), "(a|b)" (one literal
// word), elements separated by blanks.
#pragma once

#include "kestro/src/core/debug/ArgumentParser.h"
#include "kestro/src/core/debug/ShellServices.h"

#include <string>
#include <vector>

class TestShell final : public Kestro::Shell::ShellService,
                        public Kestro::Shell::ConsoleOutput,
                        public Kestro::Shell::DebugScreenService,
                        private Kestro::Shell::ConsoleTextOutput
{
public:
    TestShell();
    ~TestShell() override;

    Kestro::Shell::ShellServices Services() { return {this, this, this}; }

    // ShellService
    void ForgetCommand(Kestro::Shell::CommandBase* command) override;
    void RegisterKind(Kestro::Shell::ArgumentKind* kind) override;
    void UnregisterKind(Kestro::Shell::ArgumentKind* kind) override;
    void RegisterCommand(Kestro::Shell::CommandHandle& out, Kestro::Shell::CommandBase* command) override;
    void BeginRegistration() override { ++m_openRegistrations; }
    void EndRegistration() override { --m_openRegistrations; }

    // ConsoleOutput
    bool AddCommandHandler(Kestro::Shell::ConsoleCommandHandler* handler, const char* name, const char* help,
                           uint32_t minimumWords, uint32_t maximumWords) override;
    void RemoveCommandHandler(Kestro::Shell::ConsoleCommandHandler* handler) override;
    Kestro::Shell::ConsoleTextOutput& Text() override { return *this; }

    // DebugScreenService
    void EnumerateScreens(Visitor visit, void* user) override;

    // Runs a typed line; false when no command matched or its arguments did not parse.
    bool Run(const char* line);
    // Completions for the last word of a typed line.
    std::vector<std::string> Complete(const char* line);

    static std::vector<std::string> SplitWords(const char* line);

    std::string output;
    std::vector<std::string> screens;
    size_t CommandCount() const { return m_commands.size(); }
    size_t KindCount() const { return m_kinds.size(); }
    int OpenRegistrations() const { return m_openRegistrations; }

    struct Entry;

private:
    Kestro::Shell::ConsoleTextOutput& Write(const char* text) override;
    Kestro::Shell::CommandBase* FindCommand(const std::string& word) const;
    Kestro::Shell::ArgumentParser* Compile(const std::string& signature);
    Kestro::Shell::ArgumentParser* MakeKindParser(const std::string& spec);

    std::vector<Entry*> m_commands;
    std::vector<Kestro::Shell::ArgumentKind*> m_kinds;
    std::vector<Kestro::Shell::ArgumentKind*> m_ownKinds;
    int m_openRegistrations = 0;
};
