// DescriptionJson: checked reading of a parsed JSON tree (yajl). Every reader names the place
// of the value it reads ("parts[0].blocks[1].data[4]"); the first fault is kept with its place
// and every later call answers false on its own terms, so callers chain reads with ||.
#pragma once

#include <yajl/yajl_tree.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace ArchiveWriter
{
// The member of an object (null when absent or not an object).
yajl_val Get(yajl_val object, const char* key);
// Items of an array (0 when absent or not an array) and one of them.
size_t Count(yajl_val array);
yajl_val At(yajl_val array, size_t i);
// Places: "where.key[i]" and "where.key".
std::string Index(const std::string& where, const char* key, size_t i);
std::string Member(const std::string& where, const char* key);

class DescriptionJson
{
public:
    // "<place>: <reason>" of the fault, empty while there is none.
    std::string error;

protected:
    bool Fail(const std::string& where, const std::string& why)
    {
        error = (where.empty() ? std::string("description") : where) + ": " + why;
        return false;
    }
    // An object whose keys are all among keys.
    bool Keys(yajl_val object, std::initializer_list<const char*> keys, const std::string& where);
    // Absent, or an array.
    bool Array(yajl_val v, const std::string& where);
    // A JSON integer, or a string ("0x1F", values above 2^63), at most max.
    bool Unsigned(yajl_val v, uint64_t max, uint64_t& out, const std::string& where);
    bool Signed(yajl_val v, int64_t min, int64_t max, int64_t& out, const std::string& where);
    bool Text(yajl_val v, std::string& out, const std::string& where);
    // The optional members: out keeps its value when the key is absent.
    bool Flag(yajl_val object, const char* key, bool& out, const std::string& where);
    bool OptionalText(yajl_val object, const char* key, std::string& out, const std::string& where);
    template <typename T>
    bool OptionalUnsigned(yajl_val object, const char* key, T& out, const std::string& where)
    {
        const yajl_val v = Get(object, key);
        uint64_t value = 0;
        if (!v)
            return true;
        if (!Unsigned(v, std::numeric_limits<T>::max(), value, Member(where, key)))
            return false;
        out = T(value);
        return true;
    }
    // An optional key that is one of two words: out is true for the second.
    bool Choice(yajl_val object, const char* key, const char* no, const char* yes, bool& out);
    // An optional array of strings, appended to out.
    bool Texts(yajl_val array, std::vector<std::string>& out, const std::string& where);
    // Records the object's optional "id" for index; an id used twice is refused.
    bool Id(yajl_val object, std::map<std::string, uint32_t>& ids, uint32_t index, const std::string& where);
    // An index written as a number, below count.
    bool RawIndex(yajl_val v, uint64_t count, uint32_t& out, const std::string& where);
    // Calls visit(item, the item's place, index) for each item of the optional array
    // object[key]; false at the first item it refuses.
    template <typename F>
    bool Each(yajl_val array, const std::string& where, const char* key, F&& visit)
    {
        if (!Array(array, Member(where, key)))
            return false;
        for (size_t i = 0; i < Count(array); ++i)
            if (!visit(At(array, i), Index(where, key, i), i))
                return false;
        return true;
    }
};
} // namespace ArchiveWriter
