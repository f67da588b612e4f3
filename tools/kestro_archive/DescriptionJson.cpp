// Checked reading of JSON trees for archive descriptions.
#include "tools/kestro_archive/DescriptionJson.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ArchiveWriter
{
yajl_val Get(yajl_val object, const char* key)
{
    // The macro also answers false for null, so lookups can be chained through absent members. If
    // a key occurs twice, the first one is returned.
    if (!YAJL_IS_OBJECT(object))
        return nullptr;
    for (size_t i = 0; i < object->u.object.len; ++i)
        if (std::strcmp(object->u.object.keys[i], key) == 0)
            return object->u.object.values[i];
    return nullptr;
}

size_t Count(yajl_val array) { return YAJL_IS_ARRAY(array) ? array->u.array.len : 0; }
// There is no bounds check: i must be below Count(array), which also ensures that the value is an
// array.
yajl_val At(yajl_val array, size_t i) { return array->u.array.values[i]; }

std::string Index(const std::string& where, const char* key, size_t i)
{
    // Index("parts[0]", "blocks", 1) gives "parts[0].blocks[1]"; with an empty place the dot is
    // dropped, as in "parts[0]".
    return where + (where.empty() ? "" : ".") + key + "[" + std::to_string(i) + "]";
}

std::string Member(const std::string& where, const char* key)
{
    return where + (where.empty() ? "" : ".") + key;
}

bool DescriptionJson::Keys(yajl_val object, std::initializer_list<const char*> keys, const std::string& where)
{
    if (!YAJL_IS_OBJECT(object))
        return Fail(where, "an object is expected");
    for (size_t i = 0; i < object->u.object.len; ++i)
    {
        bool known = false;
        // The comparison is exact, so a key in a different case is reported as unknown instead of
        // being silently ignored.
        for (const char* k : keys)
            known = known || std::strcmp(k, object->u.object.keys[i]) == 0;
        if (!known)
            return Fail(where, std::string("unknown key \"") + object->u.object.keys[i] + "\"");
    }
    return true;
}

bool DescriptionJson::Array(yajl_val v, const std::string& where)
{
    // Fail returns false, so the chain yields true for an absent value or an array and records the
    // error only for something else.
    return !v || YAJL_IS_ARRAY(v) || Fail(where, "an array is expected");
}

bool DescriptionJson::Unsigned(yajl_val v, uint64_t max, uint64_t& out, const std::string& where)
{
    if (YAJL_IS_INTEGER(v))
    {
        const long long n = YAJL_GET_INTEGER(v);
        // The sign is tested first, because a negative number cast to uint64_t would become a huge
        // positive one.
        if (n < 0 || uint64_t(n) > max)
            return Fail(where, "number out of range");
        out = uint64_t(n);
        return true;
    }
    // Strings carry numbers JSON integers cannot (above 2^63) and hexadecimal ones.
    if (YAJL_IS_STRING(v))
    {
        const char* s = YAJL_GET_STRING(v);
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an older value
        // would look like a failure here.
        errno = 0;
        // Base 0 takes the base from the prefix: "0x1F" is 31, "31" is 31, and "010" is octal 8.
        const unsigned long long n = std::strtoull(s, &end, 0);
        // An empty string, trailing characters and overflow are refused. The minus sign needs its
        // own test because strtoull accepts it and wraps the value: "-1" would become the largest
        // number.
        if (!*s || *s == '-' || *end || errno || n > max)
            return Fail(where, std::string("not an unsigned number in range: \"") + s + "\"");
        out = n;
        return true;
    }
    return Fail(where, "an unsigned integer is expected");
}

bool DescriptionJson::Signed(yajl_val v, int64_t min, int64_t max, int64_t& out, const std::string& where)
{
    // Unlike Unsigned, this takes no strings, so hexadecimal text is refused.
    if (!YAJL_IS_INTEGER(v))
        return Fail(where, "an integer is expected");
    const long long n = YAJL_GET_INTEGER(v);
    if (n < min || n > max)
        return Fail(where, "number out of range");
    out = n;
    return true;
}

bool DescriptionJson::Text(yajl_val v, std::string& out, const std::string& where)
{
    if (!YAJL_IS_STRING(v))
        return Fail(where, "a string is expected");
    out = YAJL_GET_STRING(v);
    return true;
}

bool DescriptionJson::OptionalText(yajl_val object, const char* key, std::string& out, const std::string& where)
{
    const yajl_val v = Get(object, key);
    return !v || Text(v, out, Member(where, key));
}

bool DescriptionJson::Texts(yajl_val array, std::vector<std::string>& out, const std::string& where)
{
    if (!Array(array, where))
        return false;
    for (size_t i = 0; i < Count(array); ++i)
    {
        // The element is added before it is read, so after a failure out still holds the items
        // read so far and an empty last one.
        out.emplace_back();
        if (!Text(At(array, i), out.back(), where + "[" + std::to_string(i) + "]"))
            return false;
    }
    return true;
}

bool DescriptionJson::Id(yajl_val object, std::map<std::string, uint32_t>& ids, uint32_t index, const std::string& where)
{
    std::string id;
    // An object without an id is fine and simply cannot be found through the map.
    if (!Get(object, "id"))
        return true;
    if (!OptionalText(object, "id", id, where))
        return false;
    // emplace does not overwrite: on a repeated id the map keeps the first index and second is
    // false, which leads to the error.
    return ids.emplace(id, index).second || Fail(where, "the id \"" + id + "\" is used twice");
}

bool DescriptionJson::Flag(yajl_val object, const char* key, bool& out, const std::string& where)
{
    const yajl_val v = Get(object, key);
    if (!v)
        return true;
    // A JSON null is a present value, so it is refused here and not taken for an absent key.
    if (!YAJL_IS_TRUE(v) && !YAJL_IS_FALSE(v))
        return Fail(Member(where, key), "true or false is expected");
    out = YAJL_IS_TRUE(v);
    return true;
}

bool DescriptionJson::Choice(yajl_val object, const char* key, const char* no, const char* yes, bool& out)
{
    std::string text;
    if (!OptionalText(object, key, text, ""))
        return false;
    // Without this test an absent key would leave text empty and be refused below; out keeps the
    // caller's default instead.
    if (!Get(object, key))
        return true;
    if (text != no && text != yes)
        return Fail(key, std::string("\"") + no + "\" or \"" + yes + "\" is expected");
    out = text == yes;
    return true;
}

bool DescriptionJson::RawIndex(yajl_val v, uint64_t count, uint32_t& out, const std::string& where)
{
    uint64_t n = 0;
    // Zero items must be handled first, since count - 1 would wrap to the largest number. With 5
    // items the highest index accepted is 4.
    if (count == 0 || !Unsigned(v, count - 1, n, where))
        return Fail(where, "no item " + std::to_string(YAJL_GET_INTEGER(v)));
    out = uint32_t(n);
    return true;
}
} // namespace ArchiveWriter
