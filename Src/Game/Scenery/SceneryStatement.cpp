// "ModularScenery" queries: one text parameter, one step, the first row.
#include "Src/Game/Scenery/SceneryStatement.h"

#include "data/database/NamedDatabase.h"
#include "data/database/PreparedStatement.h"

namespace Game::PlacementLib
{
using namespace Kestro::Database;

SceneryStatementRef SceneryStatement::Find(NamedDatabase* database, const char* name)
{
    PreparedStatement* statement = database ? database->FindStatement(fStringA(name)) : nullptr;
    if (!statement)
        return SceneryStatementRef();
    InstanceHandle instance = statement->CreateInstance();
    return instance ? SceneryStatementRef(new SceneryStatement(std::move(instance))) : SceneryStatementRef();
}

bool SceneryStatement::Run(const fStringA& resourceName)
{
    if (!m_instance)
        return false;
    // Reset(true) leaves binding, stepped and finished states for binding with the bindings
    // cleared; a failed reset, or an instance in error, ends in State_Error.
    m_instance->Reset(true);
    if (m_instance->GetState() == State_Error)
        return false;
    StatementParameterHandle name = StatementParameterValue::Numbered(1);
    name->SetText(resourceName);
    m_instance->BindParameter(name);
    if (m_instance->AreAllRequiredParametersBound())
        m_instance->BindComplete();
    m_instance->Step();
    return m_instance->IsReadyForResult();
}

int64_t SceneryStatement::Int(int32_t column) const { return m_instance ? m_instance->GetColumnInt64(column) : 0; }

float SceneryStatement::Real(int32_t column) const
{
    return m_instance ? float(m_instance->GetColumnDouble(column)) : 0.0f;
}

fStringA SceneryStatement::Text(int32_t column) const
{
    const char* text = m_instance ? m_instance->GetColumnText(column) : nullptr;
    return text ? fStringA(text) : fStringA();
}

void SceneryStatement::ClearBindings()
{
    if (m_instance)
        m_instance->ClearBindings();
}

void SceneryStatement::ResetAndClear()
{
    if (m_instance)
        m_instance->Reset(true);
}
} // namespace Game::PlacementLib
