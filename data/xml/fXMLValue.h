// fXMLValue: the text of an element or the value of an attribute, with typed reads that report
// through an optional ok flag and never fail loudly. fXMLAttribute adds the name and the store
// its block came from.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <utility>

class fXMLStore;

class fXMLValue
{
public:
    fXMLValue() = default;
    virtual ~fXMLValue() = default;

    const fStringA& GetValue() const { return m_value; }
    void SetValue(const fStringA& value) { m_value = value; }
    void SetValue(fStringA&& value) { m_value = std::move(value); }

    // Decimal with an optional leading minus; with an ok flag anything else, or a value outside
    // 32 bits, gives 0 and false. Without one the leading number is taken as atoi would.
    int32_t GetInt(bool* ok = nullptr) const;
    // "0x" hexadecimal, a leading 0 octal, else decimal; with an ok flag every character must
    // belong to that base and the value must fit 32 bits, else 0 and false.
    uint32_t GetUInt(bool* ok = nullptr) const;
    // "true"/"1" and "false"/"0" without regard to case; anything else is false with the flag false.
    bool GetBool(bool* ok = nullptr) const;
    // "%f" text; a zero of either sign is written as positive zero.
    bool SetFloat(float value);
    bool SetBool(bool value);

    // The value rules over any text (attribute readers use them without a value object).
    static int32_t ParseInt(const char* text, bool* ok);
    static uint32_t ParseUInt(const char* text, bool* ok);
    // strtod; 0 when the text is empty or characters remain after the number.
    static float ParseFloat(const char* text);

protected:
    fStringA m_value;
};

class fXMLAttribute : public fXMLValue
{
public:
    explicit fXMLAttribute(fXMLStore* store) : m_store(store) {}

    const fStringA& GetName() const { return m_name; }
    void SetName(const fStringA& name) { m_name = name; }
    void SetName(fStringA&& name) { m_name = std::move(name); }
    fXMLStore* GetStore() const { return m_store; }

    // From the store's attribute pool (a store reference), or the engine heap without a store.
    static fXMLAttribute* Create(fXMLStore* store);
    static void Delete(fXMLAttribute* attribute);

private:
    fXMLStore* m_store;
    fStringA m_name;
};
