// The one value type in which data crosses between interface movies, scripts and game code:
// text, numbers, boolean, null, arrays, objects with named members, or a kit value kept as it
// is. Each value is a 64-byte block of one process-wide lock-free pool, reference-counted
// atomically and held through UIDataValueRef. Values are built by one thread before they are
// shared; reading and handle copies are free on any thread.
// Conversions from kit objects and arrays stop at kMaxNesting levels and at a member that is one
// of its own ancestors: such members become empty handles, so a movie's cyclic or very deep
// tables convert on a small fiber stack.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace uikit
{
class Value;
class ObjectStore;
}  // namespace uikit

class UIDataValue;

// Owns one reference; empty means "no value", which is not a value of kind Null.
class UIDataValueRef
{
public:
    UIDataValueRef() = default;
    // Takes over a reference the caller holds.
    static UIDataValueRef Adopt(UIDataValue* value)
    {
        UIDataValueRef r;
        r.m_value = value;
        return r;
    }
    UIDataValueRef(const UIDataValueRef& other);
    UIDataValueRef(UIDataValueRef&& other) noexcept : m_value(other.m_value) { other.m_value = nullptr; }
    UIDataValueRef& operator=(const UIDataValueRef& other);
    UIDataValueRef& operator=(UIDataValueRef&& other) noexcept
    {
        std::swap(m_value, other.m_value);
        return *this;
    }
    ~UIDataValueRef() { Reset(); }

    void Reset();
    UIDataValue* Get() const { return m_value; }
    UIDataValue* operator->() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }
    bool operator==(const UIDataValueRef& o) const { return m_value == o.m_value; }

private:
    UIDataValue* m_value = nullptr;
};

class UIDataValue
{
public:
    enum Kind : uint32_t
    {
        kString = 0,
        kFloat = 1,
        kInt = 2,
        kUInt = 3,
        kNumber = 4,
        kBool = 5,
        kNull = 6,
        kArray = 7,
        kObject = 8,
        kKitValue = 9,
    };
    static constexpr uint32_t kMaxNesting = 32;
    static constexpr size_t kBlockBytes = 64;

    // Once at start-up (later calls do nothing); false when the pool cannot be made.
    static bool CreatePool();
    // At shutdown, once every value is released.
    static void DestroyPool();
    static bool HasPool();
    // Values alive, and the bytes the pool holds: for the run's interface line and balance checks.
    static int64_t LiveCount();
    static uint64_t PoolBytes();

    // Each hands the caller one reference; empty when the pool is out of blocks.
    static UIDataValueRef CreateUInt(uint32_t value);
    static UIDataValueRef CreateInt(int32_t value);
    static UIDataValueRef CreateBool(bool value);
    static UIDataValueRef CreateFloat(float value);
    static UIDataValueRef CreateNumber(float value);
    static UIDataValueRef CreateNull();
    // Each byte widened, no UTF-8 decoding.
    static UIDataValueRef CreateString(const char* text);
    // Shares the text; the wide text sign-extends each byte.
    static UIDataValueRef CreateStringFromStringA(const fStringA& text);
    // UTF-16 text as it is (null: empty); the narrow text is its UTF-8 form.
    static UIDataValueRef CreateStringFromWide(const char16_t* text);
    static UIDataValueRef CreateArray(uint32_t capacity);
    static UIDataValueRef CreateObject();

    // Takes over the value's reference; an empty handle appends an empty element.
    static void ArrayAppend(const UIDataValueRef& array, UIDataValueRef value);
    static void SetMember(const UIDataValueRef& object, const char* name, UIDataValueRef value);
    static void SetMemberSymbol(const UIDataValueRef& object, const SymbolHandle& name, UIDataValueRef value);

    static UIDataValueRef FromKitValue(const uikit::Value& kit);
    static UIDataValueRef FromKitArray(const uikit::Value& kit);
    static UIDataValueRef FromKitObject(const uikit::Value& kit);
    static UIDataValueRef FromKitValues(uint32_t count, const uikit::Value* values);
    // A deep copy (a Number copies as a Float, a String's wide text is widened anew).
    static UIDataValueRef Copy(const UIDataValueRef& value);
    // The value as a kit value of the movie (objects and arrays are made in its store); a String
    // points at the value's own wide text, so the caller holds the value until the kit has it.
    static void ToKitValue(const UIDataValueRef& value, uikit::Value* out, uikit::ObjectStore* movie);

    virtual Kind GetKind() const = 0;
    virtual fStringA GetString() const { return fStringA(); }
    virtual fStringW GetStringW() const { return fStringW(); }
    virtual float GetFloat() const { return 0.0f; }
    virtual int32_t GetInt() const { return 0; }
    virtual uint32_t GetUInt() const { return 0; }
    virtual bool GetBool() const { return false; }
    // A handle to the value itself when it is an Array (an Object); empty otherwise.
    UIDataValueRef GetArray();
    UIDataValueRef GetObject();
    virtual bool IsNull() const { return false; }
    // Number only; false elsewhere.
    virtual bool SetUInt(uint32_t) { return false; }
    virtual bool SetInt(int32_t) { return false; }
    virtual bool SetFloat(float) { return false; }

    // Arrays: element count and element (not counted for the caller; null for an empty element).
    virtual uint32_t Count() const { return 0; }
    virtual UIDataValue* At(uint32_t) const { return nullptr; }
    // Objects: the member's value (not counted), null when absent or empty.
    virtual UIDataValue* Member(const SymbolHandle&) const { return nullptr; }
    virtual uint32_t MemberCount() const { return 0; }
    // Calls fn for every member, in the map's order.
    using MemberFn = void (*)(void* context, const SymbolHandle& name, UIDataValue* value);
    virtual void ForEachMember(MemberFn, void*) const {}

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

protected:
    UIDataValue() = default;
    virtual ~UIDataValue() = default;
    virtual void WriteKit(uikit::Value* out, uikit::ObjectStore* movie, uint32_t depth) const = 0;
    virtual UIDataValueRef CopyAt(uint32_t depth) const = 0;

private:
    friend class UIDataValueAccess;
    std::atomic<int32_t> m_refs{0};
};
