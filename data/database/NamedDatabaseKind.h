// The console argument kind "nameddatabase": one word that names a registered database,
// matched and completed ignoring case; the parsed value is the name as registered.
#pragma once

#include "kestro/src/core/debug/ArgumentParser.h"

class NamedDatabaseManager;

class NamedDatabaseKind final : public Kestro::Shell::ArgumentKind
{
public:
    NamedDatabaseKind(Kestro::Shell::ConsoleOutput* output, Kestro::Shell::ShellService* shell,
                      NamedDatabaseManager* registry);
    Kestro::Shell::ArgumentParser* CreateParser(const fStringA& label) override;

private:
    NamedDatabaseManager* m_registry;
};

class NamedDatabaseParser final : public Kestro::Shell::ArgumentParser
{
public:
    NamedDatabaseParser(const fStringA& label, Kestro::Shell::ConsoleOutput* output, NamedDatabaseManager* registry);
    bool Parse(Kestro::Shell::ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
               fArray<Kestro::Shell::CompletionCandidate>* candidates) override;
    // "<" [label " "] "nameddatabase>".
    fStringA Describe() const override;
    Kestro::Shell::ArgumentParser* Repeat(uint64_t minimum, uint64_t maximum) override;

private:
    fStringA m_label;
    Kestro::Shell::ConsoleOutput* m_output;
    NamedDatabaseManager* m_registry;
};
