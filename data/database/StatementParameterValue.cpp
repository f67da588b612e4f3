// Parameter values and their addressing.
#include "data/database/StatementParameterValue.h"

#include <new>

// Builds parameter values addressed by name or by number and fills in their contents. Both
// factories give a null handle when memory runs out, so a caller checks the handle before it
// chains a setter.
StatementParameterHandle StatementParameterValue::Named(const fStringA& name)
{
    auto* v = new (std::nothrow) StatementParameterValue();
    if (v)
    {
        v->byName = 1;
        v->name = name;
    }
    return StatementParameterHandle(v);
}

StatementParameterHandle StatementParameterValue::Numbered(uint16_t number)
{
    auto* v = new (std::nothrow) StatementParameterValue();
    if (v)
        v->number = number;
    return StatementParameterHandle(v);
}

StatementParameterValue& StatementParameterValue::SetInt(int32_t v)
{
    kind = StatementValue_Int;
    // Clears the whole union first, so no bytes of an earlier 64-bit value remain beside the
    // 32-bit one.
    value.i64 = 0;
    value.i32 = v;
    return *this;
}

StatementParameterValue& StatementParameterValue::SetInt64(int64_t v)
{
    kind = StatementValue_Int64;
    value.i64 = v;
    return *this;
}

StatementParameterValue& StatementParameterValue::SetDouble(double v)
{
    kind = StatementValue_Double;
    value.real = v;
    return *this;
}

StatementParameterValue& StatementParameterValue::SetText(const fStringA& v)
{
    kind = StatementValue_Text;
    text = v;
    return *this;
}

bool StatementParameterValue::SameParameter(const StatementParameterValue& other) const
{
    // A named and a numbered value never match, even when both address the same SQLite parameter.
    if (byName != other.byName)
        return false;
    return byName ? name == other.name : number == other.number;
}
