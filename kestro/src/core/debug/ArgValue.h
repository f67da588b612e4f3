// Typed value holders of console command arguments. Holders are shared through counted handles
// (plain counts: the console uses them on one thread) and are copied, compared and cloned only
// through their virtual operations. A holder's type tag is the address of its kind object.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace Kestro::Shell
{
class ArgValueBase;

// One static object per value kind; the kinds form one list in a fixed order.
class ArgValueKind
{
public:
    explicit constexpr ArgValueKind(const char* typeName) : m_typeName(typeName) {}
    virtual ~ArgValueKind() = default;
    // An empty holder of this kind (count 0, zero value), null when none can be made.
    virtual ArgValueBase* Create() const = 0;
    // djb2 of the type name, worked out once.
    uint32_t TypeId() const;
    const char* TypeName() const { return m_typeName; }
    const ArgValueKind* Next() const { return m_next; }

    // The registered kinds in their fixed order.
    static const ArgValueKind* First();
    static uint32_t Count();

private:
    friend struct ArgValueKindTable;
    const char* m_typeName;
    const ArgValueKind* m_next = nullptr;
    mutable uint32_t m_typeId = 0;
};

class ArgValueHandle;

class ArgValueBase
{
public:
    // Destroys and frees the holder (the string kind releases its string).
    virtual void Destroy() = 0;
    virtual const ArgValueKind* TypeTag() const = 0;
    virtual ArgValueHandle Clone() const = 0;
    // `other` must be of the same kind.
    virtual void Assign(const ArgValueBase& other) = 0;
    virtual bool Equals(const ArgValueBase& other) const = 0;

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            Destroy();
    }
    uint32_t RefCount() const { return m_refCount; }

protected:
    ~ArgValueBase() = default;
    uint32_t m_refCount = 0;
};

class ArgValueHandle
{
public:
    ArgValueHandle() = default;
    explicit ArgValueHandle(ArgValueBase* value) : m_value(value)
    {
        if (m_value)
            m_value->AddRef();
    }
    ArgValueHandle(const ArgValueHandle& o) : ArgValueHandle(o.m_value) {}
    ArgValueHandle(ArgValueHandle&& o) noexcept : m_value(o.m_value) { o.m_value = nullptr; }
    ArgValueHandle& operator=(ArgValueHandle o) noexcept
    {
        ArgValueBase* t = m_value;
        m_value = o.m_value;
        o.m_value = t;
        return *this;
    }
    ~ArgValueHandle()
    {
        if (m_value)
            m_value->Release();
    }
    ArgValueBase* Get() const { return m_value; }
    ArgValueBase* operator->() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    ArgValueBase* m_value = nullptr;
};

template <class T>
class ArgValue final : public ArgValueBase
{
public:
    T value{};

    static const ArgValueKind& Kind();
    static ArgValue* Make();  // empty holder, count 0; null when out of memory

    void Destroy() override;
    const ArgValueKind* TypeTag() const override { return &Kind(); }
    ArgValueHandle Clone() const override;
    void Assign(const ArgValueBase& other) override { value = static_cast<const ArgValue&>(other).value; }
    bool Equals(const ArgValueBase& other) const override;
};

// The kinds with holders: bool, uint16, uint32, uint64, int32, int64, float, fVector1..4,
// fStringA, and the console's own: parsed command (never equal), command pointer and
// named-argument array (equal in shape: count and places of present values). ShellCommand.h
// declares the console's types.
extern template class ArgValue<bool>;
extern template class ArgValue<uint16_t>;
extern template class ArgValue<uint32_t>;
extern template class ArgValue<uint64_t>;
extern template class ArgValue<int32_t>;
extern template class ArgValue<int64_t>;
extern template class ArgValue<float>;
extern template class ArgValue<fVector1>;
extern template class ArgValue<fVector2>;
extern template class ArgValue<fVector3>;
extern template class ArgValue<fVector4>;
extern template class ArgValue<fStringA>;
}
