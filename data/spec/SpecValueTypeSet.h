// The sixteen value types, indexed by kind. The plain set serves entity fields as strings; a set
// may have one kind's object replaced (the prefab builder's entity paths). Read-only once built.
#pragma once

#include "data/spec/SpecField.h"

class SpecValueTypeSet
{
public:
    SpecValueTypeSet();
    ~SpecValueTypeSet();
    SpecValueTypeSet(const SpecValueTypeSet&) = delete;
    SpecValueTypeSet& operator=(const SpecValueTypeSet&) = delete;

    const SpecValueType& Get(int32_t kind) const { return *m_types[kind]; }
    // Takes ownership of type and deletes the one it replaces.
    void Replace(int32_t kind, SpecValueType* type);

private:
    SpecValueType* m_types[kSpecFieldKindCount];
};
