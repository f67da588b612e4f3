// kestro_effect_image: writes an effect built into the program as a C++ source holding the
// effect file's bytes. Usage: kestro_effect_image <effect> <out.cpp> <symbol> [vertex.spv pixel.spv];
// without shaders the image is empty (a build without a GLSL compiler).
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6)
    {
        std::fprintf(stderr, "usage: kestro_effect_image <effect> <out.cpp> <symbol> [vertex.spv pixel.spv]\n");
        return 2;
    }
    const std::string effect = argv[1];
    if (effect != "fMovie")
    {
        std::fprintf(stderr, "kestro_effect_image: unknown effect %s\n", effect.c_str());
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (argc == 6)
    {
        std::vector<uint8_t> vs, ps;
        std::string error;
        if (!EffectWriter::ShaderChunkFromSpirvFile(argv[4], EffectWriter::kMovieVertexKey, 0, 0, vs, &error) ||
            !EffectWriter::ShaderChunkFromSpirvFile(argv[5], EffectWriter::kMoviePixelKey, 1, 7, ps, &error))
        {
            std::fprintf(stderr, "kestro_effect_image: %s\n", error.c_str());
            return 1;
        }
        bytes = EffectWriter::WriteEffectFile({vs, ps}, EffectWriter::MovieEffect(), true);
    }
    FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Written by kestro_effect_image: the \"%s\" effect file.\n#include <cstddef>\n\n", effect.c_str());
    std::fprintf(out, "extern const unsigned char %s[] = {", argv[3]);
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", bytes[i]);
    std::fprintf(out, "%s0};\nextern const size_t %sSize = %zu;\n", bytes.empty() ? "" : "\n    ", argv[3], bytes.size());
    return std::fclose(out) == 0 ? 0 : 1;
}
