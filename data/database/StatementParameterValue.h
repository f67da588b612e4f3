// StatementParameterValue: one value bound to a statement parameter, addressed by name (with its
// prefix character) or by number. Counted: an instance keeps every value it bound, so a text
// bound without copying stays valid while SQLite may read it. Statement defaults are bound to
// instances on any thread, hence an atomic count.
#pragma once

#include "data/database/DatabaseRecords.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class StatementParameterValue final : public fRefCounted
{
public:
    static fRefHandle<StatementParameterValue> Named(const fStringA& name);
    static fRefHandle<StatementParameterValue> Numbered(uint16_t number);

    // Setting a value sets its kind.
    StatementParameterValue& SetInt(int32_t v);
    StatementParameterValue& SetInt64(int64_t v);
    StatementParameterValue& SetDouble(double v);
    StatementParameterValue& SetText(const fStringA& v);
    // The same addressing as `other` (name or number).
    bool SameParameter(const StatementParameterValue& other) const;

    uint8_t byName = 0;
    fStringA name;
    uint16_t number = 0;
    uint8_t kind = StatementValue_Int;
    union
    {
        int32_t i32;
        int64_t i64;
        double real;
    } value{};
    fStringA text;
};

using StatementParameterHandle = fRefHandle<StatementParameterValue>;
