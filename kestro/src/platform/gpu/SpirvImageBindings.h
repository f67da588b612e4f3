// The shapes of the sampled images a SPIR-V module declares in one descriptor set, by binding:
// what a shader expects to find in its shader-resource slots. Read by the Vulkan back end (which
// views a texture as the shader declares it) and the effect writer (which checks an effect's
// textures against its shaders). Header-only: the tools read it without the platform library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SpirvImages
{
enum Shape : uint8_t
{
    kShapeNone = 0,  // no sampled image at the binding
    kShape2D = 1,
    kShape2DArray = 2,
    kShape3D = 3,
    kShapeCube = 4,
    kShapeOther = 5,  // 1D, cube arrays, buffers, multisampled images
    kShapeSampler = 6,  // a sampler (the sets of separate samplers)
};
constexpr uint32_t kBindings = 32;

// shapes[b] for bindings b below kBindings of descriptor set `set` (variables of the uniform-constant
// storage class, arrays of images counted by their element; samplers are kShapeSampler). False when the words are not SPIR-V.
inline bool ReadShapes(const uint32_t* words, size_t count, uint32_t set, uint8_t shapes[kBindings])
{
    for (uint32_t b = 0; b < kBindings; ++b)
        shapes[b] = kShapeNone;
    if (!words || count < 5 || words[0] != 0x07230203u)
        return false;
    const uint32_t bound = words[3];
    if (bound == 0 || bound > (1u << 22))
        return false;
    constexpr uint32_t kUnset = 0xFFFFFFFFu;
    std::vector<uint32_t> setOf(bound, kUnset), bindingOf(bound, kUnset), pointee(bound, kUnset), element(bound, kUnset);
    std::vector<uint8_t> imageShape(bound, kShapeNone);
    std::vector<uint32_t> variables;
    for (size_t at = 5; at < count;)
    {
        const uint32_t opcode = words[at] & 0xFFFFu, n = words[at] >> 16;
        if (n == 0 || at + n > count)
            return false;
        const uint32_t* w = words + at;
        auto id = [&](uint32_t k) { return k < n && w[k] < bound ? w[k] : kUnset; };
        switch (opcode)
        {
        case 71:  // OpDecorate target decoration literal
            if (n >= 4 && id(1) != kUnset)
            {
                if (w[2] == 34)
                    setOf[w[1]] = w[3];
                else if (w[2] == 33)
                    bindingOf[w[1]] = w[3];
            }
            break;
        case 25:  // OpTypeImage result sampled-type dim depth arrayed multisampled sampled format
            if (n >= 9 && id(1) != kUnset)
            {
                const uint32_t dim = w[3], arrayed = w[5], multisampled = w[6];
                uint8_t s = kShapeOther;
                if (!multisampled && dim == 1)
                    s = arrayed ? kShape2DArray : kShape2D;
                else if (!multisampled && dim == 2 && !arrayed)
                    s = kShape3D;
                else if (!multisampled && dim == 3 && !arrayed)
                    s = kShapeCube;
                imageShape[w[1]] = s;
            }
            break;
        case 26:  // OpTypeSampler result
            if (n >= 2 && id(1) != kUnset)
                imageShape[w[1]] = kShapeSampler;
            break;
        case 27:  // OpTypeSampledImage result image-type
        case 28:  // OpTypeArray result element length
        case 29:  // OpTypeRuntimeArray result element
            if (n >= 3 && id(1) != kUnset)
                element[w[1]] = id(2);
            break;
        case 32:  // OpTypePointer result storage-class type
            if (n >= 4 && id(1) != kUnset)
                pointee[w[1]] = id(3);
            break;
        case 59:  // OpVariable type result storage-class
            if (n >= 4 && w[3] == 0 && id(1) != kUnset && id(2) != kUnset)
            {
                variables.push_back(w[1]);
                variables.push_back(w[2]);
            }
            break;
        default:
            break;
        }
        at += n;
    }
    for (size_t i = 0; i + 1 < variables.size(); i += 2)
    {
        const uint32_t variable = variables[i + 1];
        if (setOf[variable] != set || bindingOf[variable] >= kBindings)
            continue;
        uint32_t type = pointee[variables[i]];
        // Arrays and combined image-samplers lead to their image (a short chain: no cycles in valid modules).
        for (int hops = 0; hops < 4 && type != kUnset && imageShape[type] == kShapeNone; ++hops)
            type = element[type];
        if (type != kUnset && imageShape[type] != kShapeNone)
            shapes[bindingOf[variable]] = imageShape[type];
    }
    return true;
}
} // namespace SpirvImages
