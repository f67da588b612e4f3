// The sixteen field compilers, indexed by kind, over one resource lookup. Read-only once built.
#pragma once

#include "data/spec/SpecField.h"

class PrefabResourceLookup;

class SpecFieldCompilerSet
{
public:
    explicit SpecFieldCompilerSet(PrefabResourceLookup* lookup);
    ~SpecFieldCompilerSet();
    SpecFieldCompilerSet(const SpecFieldCompilerSet&) = delete;
    SpecFieldCompilerSet& operator=(const SpecFieldCompilerSet&) = delete;

    // kind must be a valid kind id.
    SpecFieldCompiler& Get(int32_t kind) const { return *m_compilers[kind]; }
    PrefabResourceLookup* Lookup() const { return m_lookup; }

private:
    PrefabResourceLookup* m_lookup;
    SpecFieldCompiler* m_compilers[kSpecFieldKindCount];
};
