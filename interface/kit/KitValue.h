// The interface kit's values: plain values (undefined, null, boolean, int, uint, number, text)
// and managed ones that refer to an object kept by a movie's script state (objects, arrays,
// display objects, function closures; strings of the script). A managed value holds one
// reference on its object through the store that keeps it; copies add one, destruction drops it
// (from any thread). Reading or changing an object goes through its store, under its movie's lock.
#pragma once

#include <cstdint>

namespace uikit
{
enum ValueType : uint32_t
{
    kValueUndefined = 0,
    kValueNull = 1,
    kValueBoolean = 2,
    kValueInt = 3,
    kValueUInt = 4,
    kValueNumber = 5,
    kValueString = 6,
    kValueWideString = 7,
    kValueObject = 8,
    kValueArray = 9,
    kValueDisplayObject = 10,
    kValueClosure = 11,
    // Bits beside the type: managed (an object reference is held) and convert (the kit may
    // convert the value on assignment). Masking with kValueTypeMask leaves the type.
    kValueManagedBit = 0x40,
    kValueConvertBit = 0x20,
    kValueTypeMask = 0x8F,
};

class Value;
class ObjectStore;

// A native function's call: its arguments and the slot for its result (undefined until set).
struct FunctionCall
{
    ObjectStore* movie;
    const Value* thisValue;
    const Value* args;
    uint32_t argCount;
    Value* result;
    void* userData;
};

// A function value of a movie that runs host code.
class FunctionHandler
{
public:
    virtual void Call(const FunctionCall& call) = 0;

protected:
    ~FunctionHandler() = default;
};

class MemberVisitor
{
public:
    virtual void Visit(const char* name, const Value& value) = 0;

protected:
    ~MemberVisitor() = default;
};

// The keeper of a movie's objects (its script state).
class ObjectStore
{
public:
    virtual ~ObjectStore() = default;
    // Any thread.
    virtual void AddRefObject(uint64_t handle) = 0;
    virtual void ReleaseObject(uint64_t handle) = 0;
    // The same address for every handle of one object (a cycle test compares them).
    virtual const void* Identity(uint64_t handle) = 0;
    // Under the movie's lock.
    virtual uint32_t GetArraySize(uint64_t handle) = 0;
    virtual bool GetElement(uint64_t handle, uint32_t index, Value* out) = 0;
    virtual bool SetArraySize(uint64_t handle, uint32_t size) = 0;
    virtual bool SetElement(uint64_t handle, uint32_t index, const Value& value) = 0;
    // Only the object's own (dynamic) members, never a class's.
    virtual void VisitMembers(uint64_t handle, MemberVisitor& visitor) = 0;
    virtual bool SetMember(uint64_t handle, const char* name, const Value& value) = 0;
    // The member as the script reads it (a class's too); false when the object has none.
    virtual bool GetMember(uint64_t handle, const char* name, Value* out) = 0;
    virtual bool CreateArray(Value* out) = 0;
    // A plain object when className is null.
    virtual bool CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount) = 0;
};

class Value
{
public:
    Value() = default;
    Value(const Value& other) { CopyFrom(other); }
    Value& operator=(const Value& other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    ~Value() { Clear(); }

    // Back to undefined, dropping the object reference of a managed value.
    void Clear()
    {
        if ((m_type & kValueManagedBit) && m_store)
            m_store->ReleaseObject(m_handle);
        m_type = kValueUndefined;
        m_store = nullptr;
        m_handle = 0;
        m_bits = 0;
    }

    uint32_t RawType() const { return m_type; }
    uint32_t Type() const { return m_type & kValueTypeMask; }
    bool IsManaged() const { return (m_type & kValueManagedBit) != 0; }

    void SetUndefined() { Clear(); }
    void SetNull() { Clear(), m_type = kValueNull; }
    void SetBoolean(bool b) { Clear(), m_type = kValueBoolean, m_boolean = b; }
    void SetInt(int32_t i) { Clear(), m_type = kValueInt, m_int = i; }
    void SetUInt(uint32_t u) { Clear(), m_type = kValueUInt, m_uint = u; }
    void SetNumber(double n) { Clear(), m_type = kValueNumber, m_number = n; }
    // Unmanaged text: the caller keeps it alive while the value is used.
    void SetString(const char* utf8) { Clear(), m_type = kValueString, m_string = utf8; }
    void SetWideString(const char16_t* text) { Clear(), m_type = kValueWideString, m_wide = text; }
    // A managed value of the store's object; takes over one reference the caller holds.
    void AdoptObject(uint32_t type, ObjectStore* store, uint64_t handle, const char* text = nullptr)
    {
        Clear();
        m_type = type | kValueManagedBit;
        m_store = store;
        m_handle = handle;
        m_string = text;
    }

    bool GetBoolean() const { return m_boolean; }
    int32_t GetInt() const { return m_int; }
    uint32_t GetUInt() const { return m_uint; }
    double GetNumber() const { return m_number; }
    // The UTF-8 text of a string (managed ones: kept alive by the value's reference).
    const char* GetString() const { return m_string; }
    const char16_t* GetWideString() const { return m_wide; }
    ObjectStore* Store() const { return m_store; }
    uint64_t Handle() const { return m_handle; }

    // Objects and arrays (under the movie's lock).
    uint32_t GetArraySize() const { return IsManaged() && m_store ? m_store->GetArraySize(m_handle) : 0; }
    bool GetElement(uint32_t index, Value* out) const
    {
        return IsManaged() && m_store && m_store->GetElement(m_handle, index, out);
    }
    bool SetArraySize(uint32_t size) const { return IsManaged() && m_store && m_store->SetArraySize(m_handle, size); }
    bool SetElement(uint32_t index, const Value& v) const
    {
        return IsManaged() && m_store && m_store->SetElement(m_handle, index, v);
    }
    void VisitMembers(MemberVisitor& visitor) const
    {
        if (IsManaged() && m_store)
            m_store->VisitMembers(m_handle, visitor);
    }
    bool SetMember(const char* name, const Value& v) const
    {
        return IsManaged() && m_store && m_store->SetMember(m_handle, name, v);
    }
    bool GetMember(const char* name, Value* out) const
    {
        return IsManaged() && m_store && m_store->GetMember(m_handle, name, out);
    }

private:
    void CopyFrom(const Value& other)
    {
        m_type = other.m_type;
        m_bits = other.m_bits;
        m_store = other.m_store;
        m_handle = other.m_handle;
        if ((m_type & kValueManagedBit) && m_store)
            m_store->AddRefObject(m_handle);
    }

    uint32_t m_type = kValueUndefined;
    union
    {
        uint64_t m_bits = 0;
        bool m_boolean;
        int32_t m_int;
        uint32_t m_uint;
        double m_number;
        const char* m_string;
        const char16_t* m_wide;
    };
    uint64_t m_handle = 0;
    ObjectStore* m_store = nullptr;
};
}  // namespace uikit
