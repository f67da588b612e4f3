// Holders of console argument values and the ordered list of their kinds.
#include "kestro/src/core/debug/ArgValue.h"

#include "kestro/src/core/debug/ShellCommand.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

#include <cstring>
#include <new>
#include <xmmintrin.h>

namespace Kestro::Shell
{
namespace
{
template <class T>
class HolderKind final : public ArgValueKind
{
public:
    using ArgValueKind::ArgValueKind;
    ArgValueBase* Create() const override { return ArgValue<T>::Make(); }
};

const HolderKind<bool> g_bool("bool");
const HolderKind<uint16_t> g_uint16("uint16");
const HolderKind<uint32_t> g_uint32("uint32");
const HolderKind<uint64_t> g_uint64("uint64");
const HolderKind<int32_t> g_int32("int32");
const HolderKind<int64_t> g_int64("int64");
const HolderKind<float> g_float("float");
const HolderKind<fVector1> g_vector1("fVector1");
const HolderKind<fVector2> g_vector2("fVector2");
const HolderKind<fVector3> g_vector3("fVector3");
const HolderKind<fVector4> g_vector4("fVector4");
const HolderKind<fStringA> g_string("fStringA");
const HolderKind<ParsedCommand> g_parsedCommand("Kestro::Shell::ParsedCommand");
const HolderKind<CommandBase*> g_commandPointer("Kestro::Shell::CommandBase*");
const HolderKind<ArgumentList> g_namedArgs("fArray< Kestro::Shell::NamedArg, 0, fAllocator >");

template <class T>
bool ValuesEqual(const T& a, const T& b)
{
    return a == b;
}

template <>
bool ValuesEqual(const fVector1& a, const fVector1& b)
{
    // Lane 0 as a number: NaN is never equal, +0 equals -0.
    return a.f[0] == b.f[0];
}

bool LanesEqual(__m128 a, __m128 b)
{
    return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) == 0xF;
}

// Two lanes hold the value; what the other two hold does not count.
template <>
bool ValuesEqual(const fVector2& a, const fVector2& b) { return (_mm_movemask_ps(_mm_cmpeq_ps(a.m, b.m)) & 0x3) == 0x3; }
template <>
bool ValuesEqual(const fVector3& a, const fVector3& b) { return LanesEqual(a.m, b.m); }
template <>
bool ValuesEqual(const fVector4& a, const fVector4& b) { return LanesEqual(a.m, b.m); }

// Argument lists compare by shape: the same count and values present in the same places.
template <>
bool ValuesEqual(const ArgumentList& a, const ArgumentList& b)
{
    if (a.Count() != b.Count())
        return false;
    for (uint64_t i = 0; i < a.Count(); ++i)
        if (static_cast<bool>(a[i].value) != static_cast<bool>(b[i].value))
            return false;
    return true;
}

template <>
bool ValuesEqual(const ParsedCommand&, const ParsedCommand&) { return false; }

template <>
bool ValuesEqual(const fStringA& a, const fStringA& b)
{
    if (a.BlockAddress() == b.BlockAddress())
        return true;
    // A null string reads as the empty text.
    return strncmp(a.CStr(), b.CStr(), a.Length() + 1) == 0;
}
}

// The kinds in their fixed order, linked once before any use.
struct ArgValueKindTable
{
    static const ArgValueKind* const* Kinds()
    {
        static const ArgValueKind* const kinds[] = {
            &g_bool, &g_uint16, &g_uint32, &g_uint64, &g_int32, &g_int64, &g_float, &g_vector1,
            &g_vector2, &g_vector3, &g_vector4, &g_string, &g_parsedCommand, &g_commandPointer, &g_namedArgs};
        static const bool linked = [] {
            for (size_t i = 0; i + 1 < sizeof(kinds) / sizeof(kinds[0]); ++i)
                const_cast<ArgValueKind*>(kinds[i])->m_next = kinds[i + 1];
            return true;
        }();
        (void)linked;
        return kinds;
    }
    static constexpr uint32_t kCount = 15;
};

uint32_t ArgValueKind::TypeId() const
{
    if (m_typeId == 0)
        m_typeId = fTypeNameHash(m_typeName);
    return m_typeId;
}

const ArgValueKind* ArgValueKind::First()
{
    return ArgValueKindTable::Kinds()[0];
}

uint32_t ArgValueKind::Count()
{
    return ArgValueKindTable::kCount;
}

template <class T>
const ArgValueKind& ArgValue<T>::Kind()
{
    if constexpr (std::is_same_v<T, bool>) return g_bool;
    else if constexpr (std::is_same_v<T, uint16_t>) return g_uint16;
    else if constexpr (std::is_same_v<T, uint32_t>) return g_uint32;
    else if constexpr (std::is_same_v<T, uint64_t>) return g_uint64;
    else if constexpr (std::is_same_v<T, int32_t>) return g_int32;
    else if constexpr (std::is_same_v<T, int64_t>) return g_int64;
    else if constexpr (std::is_same_v<T, float>) return g_float;
    else if constexpr (std::is_same_v<T, fVector1>) return g_vector1;
    else if constexpr (std::is_same_v<T, fVector2>) return g_vector2;
    else if constexpr (std::is_same_v<T, fVector3>) return g_vector3;
    else if constexpr (std::is_same_v<T, fVector4>) return g_vector4;
    else if constexpr (std::is_same_v<T, fStringA>) return g_string;
    else if constexpr (std::is_same_v<T, ParsedCommand>) return g_parsedCommand;
    else if constexpr (std::is_same_v<T, CommandBase*>) return g_commandPointer;
    else return g_namedArgs;
}

template <class T>
ArgValue<T>* ArgValue<T>::Make()
{
    void* mem = MemAllocAligned(16, sizeof(ArgValue));
    if (!mem)
        return nullptr;
    auto* holder = new (mem) ArgValue;
    if constexpr (std::is_base_of_v<fLaneValue, T>)
        holder->value.m = _mm_setzero_ps();
    return holder;
}

template <class T>
void ArgValue<T>::Destroy()
{
    this->~ArgValue();
    MemFree(this);
}

template <class T>
ArgValueHandle ArgValue<T>::Clone() const
{
    ArgValue* copy = Make();
    if (!copy)
        return ArgValueHandle();
    copy->value = value;
    return ArgValueHandle(copy);
}

template <class T>
bool ArgValue<T>::Equals(const ArgValueBase& other) const
{
    return ValuesEqual(value, static_cast<const ArgValue&>(other).value);
}

template class ArgValue<bool>;
template class ArgValue<uint16_t>;
template class ArgValue<uint32_t>;
template class ArgValue<uint64_t>;
template class ArgValue<int32_t>;
template class ArgValue<int64_t>;
template class ArgValue<float>;
template class ArgValue<fVector1>;
template class ArgValue<fVector2>;
template class ArgValue<fVector3>;
template class ArgValue<fVector4>;
template class ArgValue<fStringA>;
template class ArgValue<ParsedCommand>;
template class ArgValue<CommandBase*>;
template class ArgValue<ArgumentList>;
}
