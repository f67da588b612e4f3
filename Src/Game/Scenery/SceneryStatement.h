// One prepared statement instance of the "ModularScenery" database, shared by the data objects
// of a kind and their clones. A query binds a piece's resource name as its one text parameter,
// steps once and reads the first row only.
#pragma once

#include "data/database/PreparedStatementInstance.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class NamedDatabase;

namespace Game::PlacementLib
{
class SceneryStatement;
using SceneryStatementRef = fRefHandle<SceneryStatement>;

class SceneryStatement final : public fRefCounted
{
public:
    // A new instance of the database's statement of that name; null without database or
    // statement (queries of that kind then find no row).
    static SceneryStatementRef Find(NamedDatabase* database, const char* name);

    // Brings the instance back to binding (reset first after a step; an instance in error stays
    // so), binds the name, steps once. True when a row is there to read.
    bool Run(const fStringA& resourceName);
    int64_t Int(int32_t column) const;
    float Real(int32_t column) const;
    fStringA Text(int32_t column) const;
    void ClearBindings();
    void ResetAndClear();
    int32_t State() const { return m_instance ? m_instance->GetState() : Kestro::Database::State_Error; }

private:
    explicit SceneryStatement(Kestro::Database::InstanceHandle instance) : m_instance(std::move(instance)) {}
    Kestro::Database::InstanceHandle m_instance;
};
} // namespace Game::PlacementLib
