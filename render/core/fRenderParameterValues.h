// The sixteen render parameter value classes: ten single values and six fixed-length arrays.
// Ranges are stored and cloned but never clamp. Every change of a stored value calls the
// parameter's callback once per operation, and only when the class's rule says it changed.
#pragma once

#include "render/core/fRenderParameter.h"

#include <cstdint>

// Four floats; vector2 and vector3 use the first two or three.
struct fRenderParameterVec4
{
    // Unset floats are zero, so a vector2 built from two values carries 0 in z and w. Comparisons
    // index from x, so the order of the members matters.
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// One value and its declared range. Derived supplies the class's rules:
//   static bool Differs(const T& a, const T& b);                    change rule of a copy
//   static T Blend(const T& own, const T& target, float t, bool& changed);
//   static fStringA ValueText(const T& value);
template <class Derived, class T>
class fRenderParameterSingle : public fRenderParameter
{
public:
    using ValueType = T;

    // Sets the value directly, so construction does not notify. The value is taken as given, even
    // outside its range.
    fRenderParameterSingle(const char* name, const T& value, const T& minimum, const T& maximum, bool blendable)
        : fRenderParameter(name, blendable), m_value(value), m_minimum(minimum), m_maximum(maximum)
    {
    }

    // The reference is to the stored value itself, so it shows later changes and ends with the
    // parameter.
    const T& GetValue() const { return m_value; }
    const T& GetMinimum() const { return m_minimum; }
    const T& GetMaximum() const { return m_maximum; }
    void SetValue(const T& value)
    {
        // Compared before the store, while the old value is still there.
        const bool changed = Derived::Differs(m_value, value);
        // Stored even when the rule sees no difference: a vector2 whose new value differs only in
        // w takes that w without a callback.
        m_value = value;
        // The callback comes after the store, so a handler that calls GetValue reads the new
        // value.
        if (changed)
            NotifyChanged();
    }

    // A source of another class (or not a single value) is ignored.
    void CopyFrom(const fRenderParameter& source) override
    {
        // Only the value is taken over; the name and the range stay this parameter's own. Nothing
        // is converted, so an int does not copy into a uint.
        if (const Derived* same = SameClass(source))
            SetValue(same->m_value);
    }
    // Moves the value towards the target by t under Derived's rule. Numbers and colours
    // interpolate, bools and strings switch at 0.5, and an entity is cleared.
    void BlendFrom(const fRenderParameter& target, float t) override
    {
        const Derived* same = SameClass(target);
        if (!same)
            return;
        bool changed = false;
        // The result is stored whether or not it counts as a change. Blend returns by value, so
        // reading m_value and assigning to it in one statement is fine.
        m_value = Derived::Blend(m_value, same->m_value, t, changed);
        if (changed)
            NotifyChanged();
    }
    // The cast holds because each class passes itself as Derived and is final. The caller receives
    // a new object and has to delete it.
    fRenderParameter* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
    // ValueText is picked at compile time through Derived, so the value classes need no virtual
    // method of their own for it.
    fStringA ToString() const override
    {
        fStringA text = NamePrefix();
        text.Append(Derived::ValueText(m_value));
        return text;
    }
    // Shared by all single classes, so the kind separates them from arrays but not from each
    // other.
    uint32_t GetKind() const override { return kRenderParameterValue; }

protected:
    // Protected, so that only a derived class can copy this part and a bare base copy cannot be
    // made from outside.
    fRenderParameterSingle(const fRenderParameterSingle&) = default;

private:
    // Null unless the other parameter is exactly a Derived. Its body is in the source file, which
    // instantiates it for each class.
    static const Derived* SameClass(const fRenderParameter& other);

    // After construction it changes only in SetValue and BlendFrom, which is what keeps the
    // callback reliable. New code that writes it must notify as well.
    T m_value;
    T m_minimum;
    T m_maximum;
};

// A fixed count of elements and one range for all. Derived supplies:
//   using Element = <the single class whose Differs and Blend rules apply per element>;
//   static fStringA ElementText(const T& value);
//   static constexpr const char* kOpen, *kSeparator, *kClose;
template <class Derived, class T>
class fRenderParameterArray : public fRenderParameter
{
public:
    using ValueType = T;

    // The count given here is final, and elements, when not null, must point to at least that many
    // values.
    fRenderParameterArray(const char* name, const T* elements, uint32_t count, const T& minimum, const T& maximum,
                          bool blendable);
    // Frees the block that either constructor allocated with new[].
    ~fRenderParameterArray() override { delete[] m_elements; }

    uint32_t GetCount() const { return m_count; }
    // The index is not checked and must be below GetCount, so an array of count 0 has no valid
    // index.
    const T& Get(uint32_t index) const { return m_elements[index]; }
    // SetElements and BlendFrom write in place, so the pointer stays good across value changes. It
    // must not be used after the array is destroyed.
    const T* GetElements() const { return m_elements; }
    const T& GetMinimum() const { return m_minimum; }
    const T& GetMaximum() const { return m_maximum; }
    // Stores count elements (the array's count); one callback when any of them changed.
    void SetElements(const T* elements);

    // A source that is not an array of this class with at least this count is ignored.
    void CopyFrom(const fRenderParameter& source) override;
    // Accepts the same sources as CopyFrom. All elements are blended before the callback, which
    // comes at most once.
    void BlendFrom(const fRenderParameter& target, float t) override;
    // The new array has an element block of its own, so later changes to either one do not reach
    // the other. The caller owns it.
    fRenderParameter* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
    fStringA ToString() const override;
    // Distinguishes arrays from single values, which share their element type and kind name with
    // them.
    uint32_t GetKind() const override { return kRenderParameterArray; }

protected:
    // Written out because a member-wise copy would share the element block between two owners.
    fRenderParameterArray(const fRenderParameterArray& other);

private:
    // Not static like SameClass, since it also compares the source's count with this array's own.
    const Derived* Source(const fRenderParameter& other) const;

    // Owned by this object and never null, as a count of 0 also gets a block.
    T* m_elements;
    uint32_t m_count;
    // One pair of limits stands for all elements; there are no limits per element.
    T m_minimum;
    T m_maximum;
};

// Single values. Entity ids are 64-bit (0 = none); colours pack alpha, red, green, blue from the top byte.
class fRenderParameterFloat final : public fRenderParameterSingle<fRenderParameterFloat, float>
{
public:
    // The kind's name as text. For the int, uint, vector and colour classes it matches the type
    // field they print; the float's text has no such field.
    static constexpr const char* kKindName = "float";
    using fRenderParameterSingle::fRenderParameterSingle;
    // Public because Clone, which lives in the base template, calls it. The inherited constructors
    // do not include a copy constructor.
    fRenderParameterFloat(const fRenderParameterFloat&) = default;
    // The rules are static and take plain values, so fRenderParameterFloatArray can apply them to
    // its elements without a parameter object for each.
    static bool Differs(const float& a, const float& b);
    static float Blend(const float& own, const float& target, float t, bool& changed);
    static fStringA ValueText(const float& value);
};

// A signed value whose blends move in whole steps, truncated towards its own value.
class fRenderParameterInt final : public fRenderParameterSingle<fRenderParameterInt, int32_t>
{
public:
    static constexpr const char* kKindName = "int";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterInt(const fRenderParameterInt&) = default;
    static bool Differs(const int32_t& a, const int32_t& b);
    static int32_t Blend(const int32_t& own, const int32_t& target, float t, bool& changed);
    static fStringA ValueText(const int32_t& value);
};

// Blends through a signed difference, so it can move down as well as up.
class fRenderParameterUInt final : public fRenderParameterSingle<fRenderParameterUInt, uint32_t>
{
public:
    static constexpr const char* kKindName = "uint";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterUInt(const fRenderParameterUInt&) = default;
    static bool Differs(const uint32_t& a, const uint32_t& b);
    static uint32_t Blend(const uint32_t& own, const uint32_t& target, float t, bool& changed);
    static fStringA ValueText(const uint32_t& value);
};

// Held as a byte, where any value other than 0 prints as true. It never takes an in-between value
// in a blend.
class fRenderParameterBool final : public fRenderParameterSingle<fRenderParameterBool, uint8_t>
{
public:
    static constexpr const char* kKindName = "bool";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterBool(const fRenderParameterBool&) = default;
    static bool Differs(const uint8_t& a, const uint8_t& b);
    static uint8_t Blend(const uint8_t& own, const uint8_t& target, float t, bool& changed);
    static fStringA ValueText(const uint8_t& value);
};

// Changes are judged by comparing the texts with Equals, so storing an equal text does not notify.
class fRenderParameterString final : public fRenderParameterSingle<fRenderParameterString, fStringA>
{
public:
    static constexpr const char* kKindName = "string";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterString(const fRenderParameterString&) = default;
    static bool Differs(const fStringA& a, const fStringA& b);
    static fStringA Blend(const fStringA& own, const fStringA& target, float t, bool& changed);
    static fStringA ValueText(const fStringA& value);
};

// Copying takes over an id, while blending always ends at 0, whatever the target holds.
class fRenderParameterEntity final : public fRenderParameterSingle<fRenderParameterEntity, uint64_t>
{
public:
    static constexpr const char* kKindName = "entity";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterEntity(const fRenderParameterEntity&) = default;
    static bool Differs(const uint64_t& a, const uint64_t& b);
    static uint64_t Blend(const uint64_t& own, const uint64_t& target, float t, bool& changed);
    static fStringA ValueText(const uint64_t& value);
};

// Changes in z and w alone are stored silently, so a listener learns only about x and y.
class fRenderParameterVector2 final : public fRenderParameterSingle<fRenderParameterVector2, fRenderParameterVec4>
{
public:
    static constexpr const char* kKindName = "vector2";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterVector2(const fRenderParameterVector2&) = default;
    static bool Differs(const fRenderParameterVec4& a, const fRenderParameterVec4& b);
    static fRenderParameterVec4 Blend(const fRenderParameterVec4& own, const fRenderParameterVec4& target, float t, bool& changed);
    static fStringA ValueText(const fRenderParameterVec4& value);
};

// Here w is the silent float: it is stored and blended, but neither compared nor printed.
class fRenderParameterVector3 final : public fRenderParameterSingle<fRenderParameterVector3, fRenderParameterVec4>
{
public:
    static constexpr const char* kKindName = "vector3";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterVector3(const fRenderParameterVector3&) = default;
    static bool Differs(const fRenderParameterVec4& a, const fRenderParameterVec4& b);
    static fRenderParameterVec4 Blend(const fRenderParameterVec4& own, const fRenderParameterVec4& target, float t, bool& changed);
    static fStringA ValueText(const fRenderParameterVec4& value);
};

// Uses all four floats, so a change in any of them notifies.
class fRenderParameterVector4 final : public fRenderParameterSingle<fRenderParameterVector4, fRenderParameterVec4>
{
public:
    static constexpr const char* kKindName = "vector4";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterVector4(const fRenderParameterVector4&) = default;
    static bool Differs(const fRenderParameterVec4& a, const fRenderParameterVec4& b);
    static fRenderParameterVec4 Blend(const fRenderParameterVec4& own, const fRenderParameterVec4& target, float t, bool& changed);
    static fStringA ValueText(const fRenderParameterVec4& value);
};

// The packed value is compared as a whole, so a difference in any channel, alpha included, counts
// as a change.
class fRenderParameterColour final : public fRenderParameterSingle<fRenderParameterColour, uint32_t>
{
public:
    static constexpr const char* kKindName = "colour";
    using fRenderParameterSingle::fRenderParameterSingle;
    fRenderParameterColour(const fRenderParameterColour&) = default;
    static bool Differs(const uint32_t& a, const uint32_t& b);
    static uint32_t Blend(const uint32_t& own, const uint32_t& target, float t, bool& changed);
    static fStringA ValueText(const uint32_t& value);
};

// Arrays: the element rules are those of the element's single class.
class fRenderParameterFloatArray final : public fRenderParameterArray<fRenderParameterFloatArray, float>
{
public:
    using Element = fRenderParameterFloat;
    // The same name as the single class has, so telling a float array from a float takes GetKind
    // as well.
    static constexpr const char* kKindName = Element::kKindName;
    using fRenderParameterArray::fRenderParameterArray;
    fRenderParameterFloatArray(const fRenderParameterFloatArray&) = default;
    static fStringA ElementText(const float& value);
    // ToString in the base template reads these three through Derived; the source file holds their
    // texts.
    static const char* const kOpen;
    static const char* const kSeparator;
    static const char* const kClose;
};

// Each element truncates its own blend step, so some elements can move while others stay.
class fRenderParameterIntArray final : public fRenderParameterArray<fRenderParameterIntArray, int32_t>
{
public:
    using Element = fRenderParameterInt;
    static constexpr const char* kKindName = Element::kKindName;
    using fRenderParameterArray::fRenderParameterArray;
    fRenderParameterIntArray(const fRenderParameterIntArray&) = default;
    static fStringA ElementText(const int32_t& value);
    static const char* const kOpen;
    static const char* const kSeparator;
    static const char* const kClose;
};

// Elements print as unsigned numbers, with the type field ahead of the whole list.
class fRenderParameterUIntArray final : public fRenderParameterArray<fRenderParameterUIntArray, uint32_t>
{
public:
    using Element = fRenderParameterUInt;
    static constexpr const char* kKindName = Element::kKindName;
    using fRenderParameterArray::fRenderParameterArray;
    fRenderParameterUIntArray(const fRenderParameterUIntArray&) = default;
    static fStringA ElementText(const uint32_t& value);
    static const char* const kOpen;
    static const char* const kSeparator;
    static const char* const kClose;
};

// All elements switch to the target together, since they share one t.
class fRenderParameterBoolArray final : public fRenderParameterArray<fRenderParameterBoolArray, uint8_t>
{
public:
    using Element = fRenderParameterBool;
    static constexpr const char* kKindName = Element::kKindName;
    using fRenderParameterArray::fRenderParameterArray;
    fRenderParameterBoolArray(const fRenderParameterBoolArray&) = default;
    static fStringA ElementText(const uint8_t& value);
    static const char* const kOpen;
    static const char* const kSeparator;
    static const char* const kClose;
};

// The elements are fStringA objects, so the block is copied by assigning them one by one, never as
// raw bytes.
class fRenderParameterStringArray final : public fRenderParameterArray<fRenderParameterStringArray, fStringA>
{
public:
    using Element = fRenderParameterString;
    static constexpr const char* kKindName = Element::kKindName;
    using fRenderParameterArray::fRenderParameterArray;
    fRenderParameterStringArray(const fRenderParameterStringArray&) = default;
    static fStringA ElementText(const fStringA& value);
    static const char* const kOpen;
    static const char* const kSeparator;
    static const char* const kClose;
};

// A blend with an accepted source sets every id to 0, with one callback if any was set before.
class fRenderParameterEntityArray final : public fRenderParameterArray<fRenderParameterEntityArray, uint64_t>
{
public:
    using Element = fRenderParameterEntity;
    static constexpr const char* kKindName = Element::kKindName;
    using fRenderParameterArray::fRenderParameterArray;
    fRenderParameterEntityArray(const fRenderParameterEntityArray&) = default;
    static fStringA ElementText(const uint64_t& value);
    static const char* const kOpen;
    static const char* const kSeparator;
    static const char* const kClose;
};

