// The value classes' rules: change detection, blends and text forms. Blends that produce
// integers convert their float amounts saturating (a not-a-number amount adds nothing).
#include "render/core/fRenderParameterValues.h"

#include <cmath>
#include <cstdint>
#include <typeinfo>

namespace
{
// One step of an 8-bit channel as a float, so that a byte of 255 becomes 1.0. Blend and ValueText
// of the colour class both use it to bring a channel into the 0 to 1 range.
constexpr float kColourChannelScale = 0.003921569f;

// Converting a float outside the int32_t range, or one that is not a number, is undefined
// behaviour in C++, so these cases are answered before the cast is reached.
int32_t SaturatingTruncate(float value)
{
    // Only a not-a-number value is unequal to itself. It would also fail both range tests below
    // and fall through to the cast.
    if (!(value == value))
        return 0;
    // The bound is 2^31, because INT32_MAX itself has no exact float. The largest float below it
    // is 2147483520, which still converts.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return int32_t(value);
}

// The wrapped 32-bit difference target - own as a signed amount, scaled by t and truncated.
int32_t ScaledDifference(uint32_t own, uint32_t target, float t)
{
    // Unsigned subtraction wraps without undefined behaviour, and the cast reads the result as
    // signed. Own 10 and target 4 give -6, and t = 0.5 makes that -3.
    return SaturatingTruncate(float(int32_t(target - own)) * t);
}

// t below 0.5 keeps the own value; 0.5 and more, or not a number, takes the target's.
bool StepTakesTarget(float t) { return !(t < 0.5f); }

// A not-a-number value differs from everything, itself included, so storing one again still counts
// as a change. 0.0 and -0.0 are equal and do not.
bool FloatDiffers(float a, float b) { return !(a == b); }

// N is the number of leading floats that take part, from 1 to 4. The vector classes pass 2, 3 or
// 4.
template <uint32_t N>
bool VectorDiffers(const fRenderParameterVec4& a, const fRenderParameterVec4& b)
{
    // The loop reads y, z and w by index from the address of x, so the struct must keep its four
    // floats in this order with nothing between them.
    const float* pa = &a.x;
    const float* pb = &b.x;
    for (uint32_t i = 0; i < N; ++i)
        if (FloatDiffers(pa[i], pb[i]))
            return true;
    return false;
}

// All four floats blend; only the first N count as a change.
template <uint32_t N>
fRenderParameterVec4 VectorBlend(const fRenderParameterVec4& own, const fRenderParameterVec4& target, float t,
                                 bool& changed)
{
    // Each float moves the fraction t of the way: own 2, target 10 and t = 0.25 give 4. t is not
    // clamped, so 1.5 would give 14.
    const fRenderParameterVec4 value = {(target.x - own.x) * t + own.x, (target.y - own.y) * t + own.y,
                                        (target.z - own.z) * t + own.z, (target.w - own.w) * t + own.w};
    // The finished value is compared, not t. With N = 2, a blend that moves only z or w is
    // returned for storing but reports no change.
    changed = VectorDiffers<N>(own, value);
    return value;
}
} // namespace

// Answers the other parameter as Derived, or null when its class is not exactly Derived. CopyFrom
// and BlendFrom rely on it before they read the other value.
template <class Derived, class T>
const Derived* fRenderParameterSingle<Derived, T>::SameClass(const fRenderParameter& other)
{
    // The kind is the same for all the single classes, so typeid has to tell an int from a float.
    // It looks at the object's real class because fRenderParameter is polymorphic.
    if (other.GetKind() != kRenderParameterValue || typeid(other) != typeid(Derived))
        return nullptr;
    return static_cast<const Derived*>(&other);
}

// Copies the caller's elements into storage the array owns, so the caller keeps its own block. A
// count of 0 still allocates one element, which is never read as part of the array.
template <class Derived, class T>
fRenderParameterArray<Derived, T>::fRenderParameterArray(const char* name, const T* elements, uint32_t count,
                                                         const T& minimum, const T& maximum, bool blendable)
    : fRenderParameter(name, blendable), m_elements(new T[count ? count : 1]), m_count(count), m_minimum(minimum),
      m_maximum(maximum)
{
    if (elements)
        SetElements(elements);
}

// Allocates a block of its own: the destructor deletes m_elements, and two arrays sharing one
// block would delete it twice.
template <class Derived, class T>
fRenderParameterArray<Derived, T>::fRenderParameterArray(const fRenderParameterArray& other)
    : fRenderParameter(other), m_elements(new T[other.m_count ? other.m_count : 1]), m_count(other.m_count),
      m_minimum(other.m_minimum), m_maximum(other.m_maximum)
{
    // Elements are assigned directly instead of through SetElements, so building a clone does not
    // notify.
    for (uint32_t i = 0; i < m_count; ++i)
        m_elements[i] = other.m_elements[i];
}

// The source must hold at least m_count elements, as no length is passed along. CopyFrom makes
// sure of this through Source.
template <class Derived, class T>
void fRenderParameterArray<Derived, T>::SetElements(const T* elements)
{
    bool changed = false;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        // The comparison has to come before the store below, which overwrites the old element.
        changed |= Derived::Element::Differs(m_elements[i], elements[i]);
        m_elements[i] = elements[i];
    }
    // Notifying after the loop lets the callback see the complete new array, and gives one call
    // however many elements changed.
    if (changed)
        NotifyChanged();
}

// Finds out whether the other parameter can feed this array, and answers null if not. Both
// CopyFrom and BlendFrom go through it.
template <class Derived, class T>
const Derived* fRenderParameterArray<Derived, T>::Source(const fRenderParameter& other) const
{
    if (typeid(other) != typeid(Derived))
        return nullptr;
    const auto* source = static_cast<const Derived*>(&other);
    // The loops read m_count elements from the source, so a shorter one is refused. An array of 4
    // takes the first 4 elements of an array of 6, but nothing from an array of 3.
    return source->m_count >= m_count ? source : nullptr;
}

template <class Derived, class T>
void fRenderParameterArray<Derived, T>::CopyFrom(const fRenderParameter& source)
{
    // Copying an array onto itself is skipped. A float array holding a not-a-number element would
    // otherwise report a change, since that element differs from itself.
    if (const Derived* from = Source(source))
        if (from != this)
            SetElements(from->m_elements);
}

// Blends element by element in place with the rules of the element's single class, using the same
// t for all.
template <class Derived, class T>
void fRenderParameterArray<Derived, T>::BlendFrom(const fRenderParameter& target, float t)
{
    const Derived* from = Source(target);
    if (!from)
        return;
    bool changed = false;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        // Blend assigns its flag instead of adding to it, so each element needs a fresh one.
        // Passing changed directly would let a later unchanged element erase an earlier change.
        bool one = false;
        m_elements[i] = Derived::Element::Blend(m_elements[i], from->m_elements[i], t, one);
        changed |= one;
    }
    if (changed)
        NotifyChanged();
}

// Joins the name prefix, the opening text, the elements and the closing text. An int array of 1, 2
// and 3 reads { type = "int" value = { 1, 2, 3 } } after the prefix.
template <class Derived, class T>
fStringA fRenderParameterArray<Derived, T>::ToString() const
{
    fStringA text = NamePrefix();
    text.AppendCString(Derived::kOpen);
    for (uint32_t i = 0; i < m_count; ++i)
    {
        // The separator goes before every element but the first, so none trails the last one and
        // an empty array has none.
        if (i)
            text.AppendCString(Derived::kSeparator);
        text.Append(Derived::ElementText(m_elements[i]));
    }
    text.AppendCString(Derived::kClose);
    return text;
}

// float
bool fRenderParameterFloat::Differs(const float& a, const float& b) { return FloatDiffers(a, b); }
// With t = 0 a finite value stays as it is and no change is reported. With t = 1 the result can
// miss the target by float rounding, because the difference is added back to own.
float fRenderParameterFloat::Blend(const float& own, const float& target, float t, bool& changed)
{
    const float value = (target - own) * t + own;
    changed = FloatDiffers(value, own);
    return value;
}
fStringA fRenderParameterFloat::ValueText(const float& value) { return String::Format("%f", double(value)); }

// int
bool fRenderParameterInt::Differs(const int32_t& a, const int32_t& b) { return a != b; }
// Own 10, target 20 and t = 0.25 add 2.5 truncated to 2, giving 12.
int32_t fRenderParameterInt::Blend(const int32_t& own, const int32_t& target, float t, bool& changed)
{
    const int32_t added = ScaledDifference(uint32_t(own), uint32_t(target), t);
    // A step below one whole unit truncates to 0 and leaves the value alone: from 10 to 11 at t =
    // 0.5 nothing moves and no callback follows.
    changed = added != 0;
    // The sum is formed unsigned because signed overflow is undefined in C++.
    return int32_t(uint32_t(own) + uint32_t(added));
}
fStringA fRenderParameterInt::ValueText(const int32_t& value)
{
    // A float prints as a bare number, so the type field is what marks this value as an int in the
    // text.
    return String::Format("{ type = \"int\" value = %d }", value);
}

// uint
bool fRenderParameterUInt::Differs(const uint32_t& a, const uint32_t& b) { return a != b; }
uint32_t fRenderParameterUInt::Blend(const uint32_t& own, const uint32_t& target, float t, bool& changed)
{
    const int32_t added = ScaledDifference(own, target, t);
    changed = added != 0;
    // A negative amount works through unsigned wrapping: own 10 plus -3 gives 7.
    return own + uint32_t(added);
}
fStringA fRenderParameterUInt::ValueText(const uint32_t& value)
{
    return String::Format("{ type = \"uint\" value = %u }", value);
}

// bool
bool fRenderParameterBool::Differs(const uint8_t& a, const uint8_t& b) { return a != b; }
uint8_t fRenderParameterBool::Blend(const uint8_t& own, const uint8_t& target, float t, bool& changed)
{
    const uint8_t value = StepTakesTarget(t) ? target : own;
    // The raw bytes are compared, so going from 1 to 2 counts as a change although both print as
    // true.
    changed = value != own;
    return value;
}
fStringA fRenderParameterBool::ValueText(const uint8_t& value) { return fStringA(value ? "true" : "false"); }

// string: texts are shared, never copied
bool fRenderParameterString::Differs(const fStringA& a, const fStringA& b) { return !fStringA::Equals(a, b); }
fStringA fRenderParameterString::Blend(const fStringA& own, const fStringA& target, float t, bool& changed)
{
    // Both choices are references, so picking one makes no temporary string.
    const fStringA& value = StepTakesTarget(t) ? target : own;
    changed = Differs(own, value);
    return value;
}
fStringA fRenderParameterString::ValueText(const fStringA& value) { return String::Format("\"%s\"", value.CStr()); }

// entity: a blend always lets go of the entity
bool fRenderParameterEntity::Differs(const uint64_t& a, const uint64_t& b) { return a != b; }
// Neither the target nor t is looked at, so even t = 0 clears the id. An own id of 7 becomes 0
// with a change reported, and a second blend reports none. An id is taken over by CopyFrom only.
uint64_t fRenderParameterEntity::Blend(const uint64_t& own, const uint64_t&, float, bool& changed)
{
    changed = own != 0;
    return 0;
}
// The empty text leaves ToString with the name prefix alone.
fStringA fRenderParameterEntity::ValueText(const uint64_t&) { return fStringA(); }

// vectors: all four floats stored, only the used ones count as a change
bool fRenderParameterVector2::Differs(const fRenderParameterVec4& a, const fRenderParameterVec4& b)
{
    return VectorDiffers<2>(a, b);
}
fRenderParameterVec4 fRenderParameterVector2::Blend(const fRenderParameterVec4& own, const fRenderParameterVec4& target,
                                                    float t, bool& changed)
{
    return VectorBlend<2>(own, target, t, changed);
}
fStringA fRenderParameterVector2::ValueText(const fRenderParameterVec4& v)
{
    // Only x and y are printed, though z and w are stored and blended too.
    return String::Format("{ type = \"vector2\" value = { %f, %f } }", double(v.x), double(v.y));
}

bool fRenderParameterVector3::Differs(const fRenderParameterVec4& a, const fRenderParameterVec4& b)
{
    return VectorDiffers<3>(a, b);
}
fRenderParameterVec4 fRenderParameterVector3::Blend(const fRenderParameterVec4& own, const fRenderParameterVec4& target,
                                                    float t, bool& changed)
{
    return VectorBlend<3>(own, target, t, changed);
}
fStringA fRenderParameterVector3::ValueText(const fRenderParameterVec4& v)
{
    return String::Format("{ type = \"vector3\" value = { %f, %f, %f } }", double(v.x), double(v.y), double(v.z));
}

bool fRenderParameterVector4::Differs(const fRenderParameterVec4& a, const fRenderParameterVec4& b)
{
    return VectorDiffers<4>(a, b);
}
fRenderParameterVec4 fRenderParameterVector4::Blend(const fRenderParameterVec4& own, const fRenderParameterVec4& target,
                                                    float t, bool& changed)
{
    return VectorBlend<4>(own, target, t, changed);
}
fStringA fRenderParameterVector4::ValueText(const fRenderParameterVec4& v)
{
    return String::Format("{ type = \"vector4\" value = { %f, %f, %f, %f } }", double(v.x), double(v.y), double(v.z),
                  double(v.w));
}

// colour: channels blend as floats in [0, 1] and repack truncated, without masking
bool fRenderParameterColour::Differs(const uint32_t& a, const uint32_t& b) { return a != b; }
// Unpacks each byte, blends it as a float and packs it again, alpha in the same way as the
// colours. With t from 0 to 1 a channel stays between its two ends and fits its eight bits.
uint32_t fRenderParameterColour::Blend(const uint32_t& own, const uint32_t& target, float t, bool& changed)
{
    uint32_t value = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
    {
        const float o = float((own >> shift) & 0xFFu) * kColourChannelScale;
        const float g = float((target >> shift) & 0xFFu) * kColourChannelScale;
        // A channel going from 0 to 255 at t = 0.5 gives 127.5, stored as 127.
        value |= uint32_t(SaturatingTruncate(((g - o) * t + o) * 255.0f)) << shift;
    }
    // The packed results are compared, so steps lost to truncation in all four channels report no
    // change.
    changed = value != own;
    return value;
}
fStringA fRenderParameterColour::ValueText(const uint32_t& c)
{
    auto channel = [](uint32_t packed, uint32_t shift) { return double(float((packed >> shift) & 0xFFu) * kColourChannelScale); };
    // The text order is red, green, blue, alpha, unlike the packed order. 0xFF800000 prints
    // 0.501961, 0.000000, 0.000000, 1.000000.
    return String::Format("{ type = \"colour\" value = { %f, %f, %f, %f } }", channel(c, 16), channel(c, 8), channel(c, 0),
                  channel(c, 24));
}

// arrays
fStringA fRenderParameterFloatArray::ElementText(const float& v) { return String::Format("%f", double(v)); }
// These pointers are set from literals at compile time, so ToString can use them even during
// static initialisation. A float array has no type field, like the single float.
const char* const fRenderParameterFloatArray::kOpen = "{ ";
const char* const fRenderParameterFloatArray::kSeparator = ", ";
const char* const fRenderParameterFloatArray::kClose = " }";

fStringA fRenderParameterIntArray::ElementText(const int32_t& v) { return String::Format("%d", v); }
// The type is named once for the whole array, so the elements are bare numbers and the closing
// text has to close two braces.
const char* const fRenderParameterIntArray::kOpen = "{ type = \"int\" value = { ";
const char* const fRenderParameterIntArray::kSeparator = ", ";
const char* const fRenderParameterIntArray::kClose = " } }";

fStringA fRenderParameterUIntArray::ElementText(const uint32_t& v) { return String::Format("%u", v); }
const char* const fRenderParameterUIntArray::kOpen = "{ type = \"uint\" value = { ";
const char* const fRenderParameterUIntArray::kSeparator = ", ";
const char* const fRenderParameterUIntArray::kClose = " } }";

fStringA fRenderParameterBoolArray::ElementText(const uint8_t& v) { return fStringA(v ? "true" : "false"); }
const char* const fRenderParameterBoolArray::kOpen = "{ ";
const char* const fRenderParameterBoolArray::kSeparator = ", ";
const char* const fRenderParameterBoolArray::kClose = " }";

// Each string stands on a line of its own behind a tab. The line breaks come from the opening,
// separating and closing texts below.
fStringA fRenderParameterStringArray::ElementText(const fStringA& v) { return String::Format("\t\"%s\"", v.CStr()); }
const char* const fRenderParameterStringArray::kOpen = "{\n";
const char* const fRenderParameterStringArray::kSeparator = ",\n";
const char* const fRenderParameterStringArray::kClose = "\n}";

// Entity arrays print no value: the text ends with " = ".
fStringA fRenderParameterEntityArray::ElementText(const uint64_t&) { return fStringA(); }
// ToString still visits each element but appends nothing, so the text is the same for any count.
const char* const fRenderParameterEntityArray::kOpen = "";
const char* const fRenderParameterEntityArray::kSeparator = "";
const char* const fRenderParameterEntityArray::kClose = "";

// SameClass is defined only in this file, so these instantiations provide its code to the other
// files. A new single value class needs its own line here, or its users fail to link.
template class fRenderParameterSingle<fRenderParameterFloat, float>;
template class fRenderParameterSingle<fRenderParameterInt, int32_t>;
template class fRenderParameterSingle<fRenderParameterUInt, uint32_t>;
template class fRenderParameterSingle<fRenderParameterBool, uint8_t>;
template class fRenderParameterSingle<fRenderParameterString, fStringA>;
template class fRenderParameterSingle<fRenderParameterEntity, uint64_t>;
template class fRenderParameterSingle<fRenderParameterVector2, fRenderParameterVec4>;
template class fRenderParameterSingle<fRenderParameterVector3, fRenderParameterVec4>;
template class fRenderParameterSingle<fRenderParameterVector4, fRenderParameterVec4>;
template class fRenderParameterSingle<fRenderParameterColour, uint32_t>;
// The same holds for the array members defined above, the constructors included. The second
// argument must be the element type the class names in its base.
template class fRenderParameterArray<fRenderParameterFloatArray, float>;
template class fRenderParameterArray<fRenderParameterIntArray, int32_t>;
template class fRenderParameterArray<fRenderParameterUIntArray, uint32_t>;
template class fRenderParameterArray<fRenderParameterBoolArray, uint8_t>;
template class fRenderParameterArray<fRenderParameterStringArray, fStringA>;
template class fRenderParameterArray<fRenderParameterEntityArray, uint64_t>;
