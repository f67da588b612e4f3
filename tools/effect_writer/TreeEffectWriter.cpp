// Effects of the tree effect archive.
#include "tools/effect_writer/TreeEffectWriter.h"

namespace EffectWriter
{
// Makes two effects per wrapper name, vertex then pixel, in input order, each with a single shader
// key, technique and variant.
std::vector<Effect> TreeEffects(const std::vector<std::string>& wrapperNames)
{
    std::vector<Effect> out;
    for (const std::string& name : wrapperNames)
    {
        // rfind with position 0 can match only at the start, so "billboard_a" gets keys + 2 and +
        // 3, while "my_billboard" gets + 0 and + 1.
        const uint32_t first = kTreeShaderKey + (name.rfind("billboard", 0) == 0 ? 2u : 0u);
        for (uint32_t stage = 0; stage < 2; ++stage)
        {
            Effect e;
            e.name = name + (stage == 0 ? "_vs_wrapper" : "_ps_wrapper");
            e.sourcePath = "Shaders\\" + e.name + ".fx";
            e.shaderKeys = {{first + stage, 0, 0, 0, 0}};
            Technique t;
            t.name = "Tree";
            Variant v;
            (stage == 0 ? v.vertex : v.pixel).shader = 0;
            t.variants.push_back(v);
            e.techniques.push_back(t);
            e.definitionSize = 16;
            out.push_back(std::move(e));
        }
    }
    return out;
}
} // namespace EffectWriter
