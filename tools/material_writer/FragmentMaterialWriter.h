// The project's fragment-material writer: a surface described by its effect name, tag, texture
// and constant parameters becomes the resource's data block (the 72-byte record, its parameter
// tables, texture slots and constant data, with the pointer slots to relocate) and its string
// block (effect name, tag, then every parameter name). Texture slots are written empty: an
// archive points them at texture resources by cross references.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace FragmentMaterialWriter
{
struct TextureParameter
{
    std::string name;
    uint32_t kind = 8;  // 8: texture slot `value`; anything else a solid colour
    uint32_t value = 0;
    uint32_t recordValue = 0;
};
struct ConstantParameter
{
    std::string name;
    uint32_t kind = 0;  // 0-3 one to four floats, 4 a matrix, 5 and 6 an integer
    std::vector<uint8_t> value;
};
struct Material
{
    std::string effect, tag;
    std::vector<TextureParameter> textures;
    std::vector<ConstantParameter> constants;
    uint32_t textureSlots = 0;
};

struct Written
{
    std::vector<uint8_t> block;
    // {slot offset, target offset} of the record's four pointers (tables, slots, constant data).
    std::vector<std::pair<uint32_t, uint32_t>> pointers;
    std::vector<uint8_t> strings;
};

constexpr uint32_t kRecordBytes = 72;

inline std::vector<uint8_t> FloatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> b(values.size() * 4);
    uint32_t i = 0;
    for (float f : values)
        std::memcpy(b.data() + 4 * i++, &f, 4);
    return b;
}
inline std::vector<uint8_t> IntBytes(int32_t v)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

inline Written Write(const Material& m)
{
    Written w;
    auto put = [&w](uint32_t at, const void* p, size_t n) { std::memcpy(w.block.data() + at, p, n); };
    auto align = [&w](uint32_t a) {
        while (w.block.size() % a)
            w.block.push_back(0);
    };
    auto name = [&w](const std::string& s) {
        const uint32_t at = uint32_t(w.strings.size());
        w.strings.insert(w.strings.end(), s.begin(), s.end());
        w.strings.push_back(0);
        return at;
    };
    name(m.effect);
    name(m.tag);
    w.block.assign(kRecordBytes, 0);
    const uint64_t textureCount = m.textures.size(), constantCount = m.constants.size();
    put(0, &textureCount, 8);
    put(8, &constantCount, 8);
    const uint32_t textureTable = uint32_t(w.block.size());
    for (const TextureParameter& t : m.textures)
    {
        const uint32_t rec[4] = {name(t.name), t.kind, t.value, t.recordValue};
        w.block.resize(w.block.size() + 16);
        put(uint32_t(w.block.size() - 16), rec, 16);
    }
    const uint32_t constantTable = uint32_t(w.block.size());
    std::vector<uint8_t> data;
    for (const ConstantParameter& c : m.constants)
    {
        while (data.size() % 16)
            data.push_back(0);
        const uint32_t rec[2] = {name(c.name), c.kind};
        const uint64_t offset = data.size();
        data.insert(data.end(), c.value.begin(), c.value.end());
        w.block.resize(w.block.size() + 16);
        put(uint32_t(w.block.size() - 16), rec, 8);
        put(uint32_t(w.block.size() - 8), &offset, 8);
    }
    align(8);
    const uint32_t slots = uint32_t(w.block.size());
    w.block.resize(w.block.size() + 8 * size_t(m.textureSlots));
    align(16);
    const uint32_t constants = uint32_t(w.block.size());
    w.block.insert(w.block.end(), data.begin(), data.end());
    const uint32_t textureSlots = m.textureSlots;
    const uint64_t constantBytes = data.size();
    put(60, &textureSlots, 4);
    put(64, &constantBytes, 8);
    if (textureCount)
        w.pointers.push_back({16, textureTable});
    if (constantCount)
        w.pointers.push_back({24, constantTable});
    if (textureSlots)
        w.pointers.push_back({32, slots});
    if (!data.empty())
        w.pointers.push_back({40, constants});
    return w;
}
} // namespace FragmentMaterialWriter
