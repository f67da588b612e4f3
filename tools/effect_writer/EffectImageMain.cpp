// kestro_effect_image: writes data built into the program as a C++ source.
//   kestro_effect_image fMovie <out.cpp> <symbol> [vertex.spv pixel.spv]
//   kestro_effect_image InterfaceMovies <out.cpp> <symbol> [vertex.spv, each fill's pixel .spv]
//   kestro_effect_image fRenderUtilities <out.cpp> <symbol> [8 shader .spv files in table order]
//   kestro_effect_image compute <out.cpp> <symbol> <.spv or - for an empty slot>...
//   kestro_effect_image atmospherics <out.cpp> <symbol> <block.glsl> [vertex.spv background.spv table.spv]
//   kestro_effect_image compositeAtmospherics <out.cpp> <symbol> <block.glsl> [vertex.spv composite.spv cube.spv]
//   kestro_effect_image trees <out.arc> <3D vertex.spv> <3D pixel.spv> <billboard vertex.spv>
//                      <billboard pixel.spv> <wrapper name>...
//     (the tree effect archive itself: two effects per wrapper name)
//   kestro_effect_image global <out.fxo> <GlobalInclude.glsl> <hardware gamma writes 0|1>
//                      [pass-write shader .spv files in table order [the main-pass programs' eight .spv files:
//                      terrain vertex, pixel, decal vertex, pixel, path surface vertex, pixel, skirt vertex,
//                      pixel]]
//     (the global effect file itself, not a C++ source; the pass effects come with their shaders,
//     the scene's main-pass programs with theirs)
// Without shaders an effect image is empty (a build without a GLSL compiler); the compute table
// then holds only empty slots.
#include "tools/effect_writer/AtmosphericsEffectWriter.h"
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/InterfaceEffectWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"
#include "tools/effect_writer/TreeEffectWriter.h"

#include "kestro/src/platform/gpu/SpirvImageBindings.h"


#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Ends the array with an extra 0, so an empty input still gives a legal array: no bytes print as
// `{0};`. The array is therefore one longer than the data, and a reader must take the length from
// the size written beside it, not from sizeof. External arrays need the `extern`, because a
// namespace-scope const has internal linkage in C++ by default.
void WriteBytes(FILE* out, const char* name, const std::vector<uint8_t>& bytes, bool external)
{
    std::fprintf(out, "%sconst unsigned char %s[] = {", external ? "extern " : "static ", name);
    // Breaks the row before every 24th byte, starting with byte 0: 25 bytes give a row of 24 and a
    // row of one.
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", bytes[i]);
    std::fprintf(out, "%s0};\n", bytes.empty() ? "" : "\n    ");
}

// Returns a process exit code that main passes straight on. Empty bytes still produce a complete
// source, with a one-element array and a size of 0, so code that links against the symbols builds
// with or without shaders.
int WriteEffect(const char* path, const char* symbol, const char* effect, const std::vector<uint8_t>& bytes)
{
    FILE* out = std::fopen(path, "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Written by kestro_effect_image: the \"%s\" effect file.\n#include <cstddef>\n\n", effect);
    WriteBytes(out, symbol, bytes, true);
    std::fprintf(out, "extern const size_t %sSize = %zu;\n", symbol, bytes.size());
    // Output is buffered, so a full disk may show up only when fclose flushes; its result is part
    // of the exit code for that reason.
    return std::fclose(out) == 0 ? 0 : 1;
}

// Writes four kinds of symbol: a static array for each filled slot, then the count, the pointer
// table and the size table. A shader's place in the argument list is its slot number, so "-" keeps
// an empty entry instead of being dropped, and later shaders hold their index.
int WriteComputeTable(const char* path, const char* symbol, const std::vector<std::string>& files)
{
    std::vector<std::vector<uint8_t>> shaders;
    // All inputs are loaded before the output is opened, so an unreadable shader leaves an earlier
    // output file as it was.
    for (const std::string& file : files)
    {
        std::vector<uint8_t> bytes;
        if (file != "-")
        {
            std::vector<uint32_t> words;
            if (!EffectWriter::LoadSpirv(file, words))
            {
                std::fprintf(stderr, "kestro_effect_image: cannot read %s\n", file.c_str());
                return 1;
            }
            // Splits each word low byte first, whatever the byte order of the build machine:
            // 0x11223344 becomes 44 33 22 11.
            for (uint32_t w : words)
                for (int b = 0; b < 4; ++b)
                    bytes.push_back(uint8_t(w >> (8 * b)));
        }
        shaders.push_back(bytes);
    }
    FILE* out = std::fopen(path, "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Written by kestro_effect_image: SPIR-V of the built-in compute shaders.\n#include <cstddef>\n\n");
    // The arrays must come before the pointer table, which refers to them by name. Slot 2 of
    // symbol `S` is `S_2`; an empty slot gets no array, and the table below prints nullptr for it
    // under the same test.
    for (size_t i = 0; i < shaders.size(); ++i)
        if (!shaders[i].empty())
            WriteBytes(out, (std::string(symbol) + "_" + std::to_string(i)).c_str(), shaders[i], false);
    // The count covers empty slots but not the closing nullptr and 0 of the two tables. Those
    // closing entries keep both arrays legal when no files are given and the count is 0.
    std::fprintf(out, "extern const size_t %sCount = %zu;\n", symbol, shaders.size());
    std::fprintf(out, "extern const unsigned char* const %s[] = {", symbol);
    for (size_t i = 0; i < shaders.size(); ++i)
        std::fprintf(out, "%s%s,", i % 4 == 0 ? "\n    " : " ",
                     shaders[i].empty() ? "nullptr" : (std::string(symbol) + "_" + std::to_string(i)).c_str());
    std::fprintf(out, "\n    nullptr};\nextern const size_t %sSizes[] = {", symbol);
    // Sizes are in bytes and leave out the extra 0 that WriteBytes appends. Entry i belongs to
    // entry i of the pointer table, with 0 for an empty slot.
    for (size_t i = 0; i < shaders.size(); ++i)
        std::fprintf(out, "%s%zu,", i % 8 == 0 ? "\n    " : " ", shaders[i].size());
    std::fprintf(out, "\n    0};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
// One of the atmosphere's effects over its shaders' uniform block; each pixel stage's textures
// are the ones its SPIR-V declares, held to the effect's binds. No shaders: an empty image.
int WriteAtmosphericsEffect(const std::string& effect, const char* path, const char* symbol, const char* blockPath,
                            const std::vector<std::string>& shaders)
{
    // Four effects share this function, and with no flag set it is the atmospherics one. The flags
    // choose the shader count, the effect, the key base, the stage of each shader and the texture
    // checks, so another effect needs a case in each of those places.
    const bool composite = effect == "compositeAtmospherics";
    const bool water = effect == "WaterSimulationMaterial";
    const bool grid = effect == "fRenderGrid";
    const uint32_t count = grid        ? EffectWriter::kGridShaderCount
                           : water     ? EffectWriter::kWaterSurfaceShaderCount
                           : composite ? EffectWriter::kCompositeAtmosphericsShaderCount
                                       : EffectWriter::kAtmosphericsShaderCount;
    std::vector<uint8_t> bytes;
    std::string error;
    // With no shaders the block file is not opened at all, and the empty bytes go straight to
    // WriteEffect.
    if (!shaders.empty())
    {
        // A file that cannot be opened yields empty text, which is how the failure is noticed
        // below; an empty block file gets the same message.
        std::ifstream in(blockPath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<EffectWriter::BlockMember> block;
        uint32_t blockBytes = 0;
        // The count has to be checked before the loop, which indexes shaders[i] up to count.
        bool ok = shaders.size() == count;
        if (!ok)
            error = "wrong shader count";
        else if (text.empty())
            error = std::string("cannot read ") + blockPath, ok = false;
        else
            ok = EffectWriter::ReadUniformBlock(text, &block, &blockBytes, &error);
        // Built even when an earlier step failed, but then the loop is skipped and the function
        // returns before the effect is written.
        const EffectWriter::Effect e = grid        ? EffectWriter::GridEffect(block, blockBytes)
                                       : water     ? EffectWriter::WaterSurfaceEffect(block, blockBytes)
                                       : composite ? EffectWriter::CompositeAtmosphericsEffect(block, blockBytes)
                                                   : EffectWriter::AtmosphericsEffect(block, blockBytes);
        // Base of a run of keys: shader i gets key + i, so the order of the file arguments decides
        // which key each one has.
        const uint32_t key = grid        ? EffectWriter::kGridShaderKey
                             : water     ? EffectWriter::kWaterSurfaceShaderKey
                             : composite ? EffectWriter::kCompositeAtmosphericsShaderKey
                                         : EffectWriter::kAtmosphericsShaderKey;
        std::vector<std::vector<uint8_t>> chunks;
        // Each pass loads one shader, collects its texture slots, checks them where a check
        // applies and wraps the file as a chunk. Testing ok in the condition stops at the first
        // failure, so its message is the one printed.
        for (uint32_t i = 0; ok && i < count; ++i)
        {
            std::vector<uint32_t> spirv;
            uint8_t shapes[SpirvImages::kBindings];
            ok = EffectWriter::LoadSpirv(shaders[i], spirv) && SpirvImages::ReadShapes(spirv.data(), spirv.size(), 1, shapes);
            if (!ok)
                error = "cannot read " + shaders[i];
            // One bit per declared image binding: bindings 0 and 2 give 1 | 4 = 5. The cast comes
            // before the shift because a 32-bit value could not hold bindings above 31.
            uint64_t slots = 0;
            for (uint32_t b = 0; ok && b < SpirvImages::kBindings; ++b)
                slots |= uint64_t(shapes[b] != SpirvImages::kShapeNone) << b;
            // Each sampling pixel stage against its variant's binds: the background's two (with and
            // without the cloud layer), the composite's two.
            // The overlay's pixel stages against the binds of every technique drawn with them; its
            // vertex stages read the transforms at buffer slot 1.
            const bool gridPixel = grid && i >= 6;
            // Several techniques may draw with the same pixel stage, so the search goes on after a
            // match, and one mismatch fails the shader. t indexes both e.techniques and
            // GridTextures, which must keep the same order.
            for (uint32_t t = 0; ok && gridPixel && t < 6; ++t)
                if (EffectWriter::GridPixelShader(t) == i)
                {
                    // Checks run on a copy cut down to the technique in question, leaving e whole
                    // for the file written at the end.
                    EffectWriter::Effect sampling = e;
                    sampling.techniques = {e.techniques[t]};
                    ok = EffectWriter::CheckPixelTextures(sampling, EffectWriter::GridTextures(t), shapes, &error);
                }
            // Shaders 1 and 2 are the water's pixel stages and belong to variants 0 and 1 of its
            // first technique, hence i - 1.
            if (ok && water && (i == 1 || i == 2))
            {
                EffectWriter::Effect sampling = e;
                std::vector<EffectWriter::Variant>& variants = sampling.techniques[0].variants;
                // The braces copy the chosen variant into a temporary list before the vector is
                // replaced, so assigning from its own element works.
                variants = {variants[i - 1]};
                ok = EffectWriter::CheckPixelTextures(sampling, EffectWriter::WaterSurfaceTextures(i - 1), shapes, &error);
            }
            // Pairs each sampling stage with its variant. For the composite, shader 1 goes with
            // variant 0 and shader 2 with variant 1. For the atmospherics, shader 1 goes with
            // variant 1 and shader 3 with variant 0, while its shader 2 gets no texture check
            // here.
            if (ok && !water && !grid && (i == 1 || (composite && i == 2) || (!composite && i == 3)))
            {
                EffectWriter::Effect sampling = e;
                sampling.techniques.resize(1);
                std::vector<EffectWriter::Variant>& variants = sampling.techniques[0].variants;
                if (composite)
                    variants = {variants[i - 1]};
                else
                    variants = {variants[i == 1 ? 1 : 0]};
                ok = EffectWriter::CheckPixelTextures(
                    sampling,
                    composite ? EffectWriter::CompositeAtmosphericsTextures(i - 1) : EffectWriter::AtmosphericsBackgroundTextures(),
                    shapes, &error);
            }
            // One chunk per shader in argument order, so a chunk's index equals its shader's
            // index.
            chunks.emplace_back();
            // The third argument is the stage, 0 for vertex and 1 for pixel. In the grid effect
            // shader 5 is still vertex and shader 6 the first pixel stage; the water has pixel
            // stages at 1 and 2; the other two have a single vertex stage at 0. The last argument
            // is a mask of buffer slots, where 0x2 is slot 1.
            ok = ok && EffectWriter::ShaderChunkFromSpirvFile(shaders[i], key + i, uint16_t(grid ? i >= 6 : water ? i == 1 || i == 2 : i > 0), slots,
                                                              chunks.back(), &error, grid && !gridPixel ? 0x2u : 0u);
        }
        // Returning here keeps the output file unopened, so a failed run does not replace an
        // earlier result.
        if (!ok)
        {
            std::fprintf(stderr, "kestro_effect_image: %s: %s\n", effect.c_str(), error.c_str());
            return 1;
        }
        bytes = EffectWriter::WriteEffectFile(chunks, e, true);
    }
    return WriteEffect(path, symbol, effect.c_str(), bytes);
}
} // namespace

// The first argument picks a branch, and each branch returns its own exit code: 0 when the output
// was written, 1 when reading, checking or writing failed, 2 when the command line fits no branch.
int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: kestro_effect_image <effect|compute> <out.cpp> <symbol> [shaders...]\n");
        return 2;
    }
    const std::string effect = argv[1];
    std::string error;
    // Both an argument count and an index. Five arguments come before the first shader (program,
    // mode, output, GLSL file, gamma flag), so pass shaders start at argv[5] and main-pass shaders
    // at argv[passArgs].
    const int passArgs = 5 + int(EffectWriter::kPassShaderCount);
    const int mainPassArgs = passArgs + int(EffectWriter::kMainPassShaderCount) +
                             int(EffectWriter::kMainPassReadingShaderCount) + int(EffectWriter::kMainPassReflectiveShaderCount);
    // Only the three exact counts are taken: no shaders, the pass shaders, or those plus all
    // main-pass ones. Any other count falls through to the message at the end of main.
    if (effect == "global" && (argc == 5 || argc == passArgs || argc == mainPassArgs))
    {
        std::ifstream in(argv[3], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Element 0 is filled from the GLSL include; the pass and main-pass effects are appended
        // behind it once all shaders have loaded.
        std::vector<EffectWriter::Effect> effects(1);
        std::vector<std::vector<uint8_t>> chunks;
        bool ok = true;
        // A stream that failed to open has its fail bit set without the end-of-file bit, which
        // this test catches. In the branch below, only the exact text "1" turns hardware gamma
        // writes on.
        if (!in.good() && !in.eof())
            error = "cannot read " + std::string(argv[3]), ok = false;
        else
            ok = EffectWriter::GlobalIncludeFromGlsl(text, std::string(argv[4]) == "1", &effects[0], &error);
        for (uint32_t i = 0; ok && argc > 5 && i < EffectWriter::kPassShaderCount; ++i)
        {
            // The stage and texture slots of a pass shader come from the table, so the files must
            // be given in its order. The main-pass loop below derives its slots from the SPIR-V
            // instead.
            const EffectWriter::PassShader& s = EffectWriter::kPassShaders[i];
            chunks.emplace_back();
            ok = EffectWriter::ShaderChunkFromSpirvFile(argv[5 + i], EffectWriter::kPassShaderKey + i, s.stage,
                                                        s.textureSlots, chunks.back(), &error);
        }
        // The scene's main-pass shaders, vertex then pixel; a pixel stage's textures are the ones its
        // SPIR-V declares, which must be the ones its effect binds, slot by slot and shape by shape.
        const std::vector<EffectWriter::Effect> mainPass = EffectWriter::MainPassEffects();
        // Then the bounce light's reading pixel stages of the first programs, in program order, and
        // the reflective shadow pass's pixel stages of the casting ones.
        const uint32_t readingEnd = EffectWriter::kMainPassShaderCount + EffectWriter::kMainPassReadingShaderCount;
        // One index runs over three groups: vertex and pixel pairs, then reading stages, then
        // reflective ones. In the pairs, i = 5 is the pixel stage of program 2 (5 / 2 = 2, 5 % 2 =
        // 1). The second reading stage belongs to program 1, and a reflective stage looks its
        // program up in a table.
        for (uint32_t i = 0; ok && argc == mainPassArgs && i < readingEnd + EffectWriter::kMainPassReflectiveShaderCount; ++i)
        {
            const bool reflective = i >= readingEnd;
            const bool reading = !reflective && i >= EffectWriter::kMainPassShaderCount;
            const uint32_t program = reflective ? EffectWriter::kReflectiveMainPassPrograms[i - readingEnd]
                                     : reading  ? i - EffectWriter::kMainPassShaderCount
                                                : i / 2;
            std::vector<uint32_t> spirv;
            uint8_t shapes[SpirvImages::kBindings];
            uint64_t slots = 0;
            ok = EffectWriter::LoadSpirv(argv[passArgs + i], spirv) &&
                 SpirvImages::ReadShapes(spirv.data(), spirv.size(), 1, shapes);
            if (!ok)
                error = std::string("cannot read ") + argv[passArgs + i];
            for (uint32_t b = 0; ok && b < SpirvImages::kBindings; ++b)
                slots |= uint64_t(shapes[b] != SpirvImages::kShapeNone) << b;
            // A reflective stage is its program's effect's of that name, which closes the list.
            const EffectWriter::Effect* checked = &mainPass[program];
            // Counts back from the end of the list: with 7 effects and 2 reflective stages, those
            // stages use entries 5 and 6. The expected textures still come from the stage's
            // program.
            if (reflective)
                checked = &mainPass[mainPass.size() - EffectWriter::kMainPassReflectiveShaderCount + (i - readingEnd)];
            // Paired vertex stages have an even index and skip this check; every reading or
            // reflective stage is a pixel stage, whatever its index.
            if (ok && (reading || reflective || i % 2))
                ok = EffectWriter::CheckPixelTextures(*checked, EffectWriter::MainPassTextures(program), shapes, &error,
                                                      reading ? 2 : 1);
            chunks.emplace_back();
            // Keys run on through all three groups, so moving a group or adding a stage to an
            // earlier one shifts the keys of everything after it. Buffer slots depend on the
            // group, and reflective stages get none.
            ok = ok && EffectWriter::ShaderChunkFromSpirvFile(argv[passArgs + i], EffectWriter::kMainPassShaderKey + i,
                                                              uint16_t(reading || reflective ? 1 : i % 2), slots, chunks.back(), &error,
                                                              reflective ? 0
                                                              : reading  ? EffectWriter::kSceneLocalLightTileSlots
                                                                         : EffectWriter::MainPassBufferSlots(i));
        }
        if (ok)
        {
            // Effects are added only when their shaders were given, in the same order as the
            // chunks: passes first, then the main pass.
            if (argc > 5)
            {
                const std::vector<EffectWriter::Effect> passes = EffectWriter::PassEffects();
                effects.insert(effects.end(), passes.begin(), passes.end());
            }
            if (argc == mainPassArgs)
            {
                effects.insert(effects.end(), mainPass.begin(), mainPass.end());
            }
            const std::vector<uint8_t> file = EffectWriter::WriteEffectFile(chunks, effects, true);
            // Binary mode, since this is the effect file itself and newline translation would
            // corrupt it on Windows.
            FILE* out = std::fopen(argv[2], "wb");
            const bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
            // fclose is tested before `written`, so the file is closed even after a short write.
            return out && std::fclose(out) == 0 && written ? 0 : 1;
        }
        std::fprintf(stderr, "kestro_effect_image: %s\n", error.c_str());
        return 1;
    }
    // Here argv[3] is already a shader, as there is no symbol name. Four shaders fill argv[3] to
    // argv[6], and more than seven arguments means at least one wrapper name.
    if (effect == "trees" && argc > 7)
    {
        std::vector<std::vector<uint8_t>> chunks(EffectWriter::kTreeShaderCount);
        bool ok = true;
        // The files alternate vertex and pixel, so i % 2 is the stage. The texture masks come out
        // as 0, 3, 0, 1 for shaders 0 to 3.
        for (uint32_t i = 0; ok && i < EffectWriter::kTreeShaderCount; ++i)
            // The 3D pixel stage reads texture slots 0 and 1 (bark and leaves), the billboard's slot 0.
            ok = EffectWriter::ShaderChunkFromSpirvFile(argv[3 + i], EffectWriter::kTreeShaderKey + i, uint16_t(i % 2),
                                                        i == 1 ? 3u : i % 2 ? 1u : 0u, chunks[i], &error);
        if (ok)
        {
            const std::vector<std::string> names(argv + 7, argv + argc);
            const std::vector<uint8_t> file = EffectWriter::WriteEffectFile(chunks, EffectWriter::TreeEffects(names), true);
            FILE* out = std::fopen(argv[2], "wb");
            const bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
            return out && std::fclose(out) == 0 && written ? 0 : 1;
        }
        std::fprintf(stderr, "kestro_effect_image: %s\n", error.c_str());
        return 1;
    }
    // The block path is required even without shaders. A wrong shader count is found inside the
    // function, so it ends with exit code 1, not 2.
    if ((effect == "atmospherics" || effect == "compositeAtmospherics" || effect == "WaterSimulationMaterial" ||
         effect == "fRenderGrid") &&
        argc >= 5)
        return WriteAtmosphericsEffect(effect, argv[2], argv[3], argv[4], std::vector<std::string>(argv + 5, argv + argc));
    // Takes any number of files, including none, which writes a table with a count of 0.
    if (effect == "compute")
        return WriteComputeTable(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    // Stays empty in the branches below when no shaders are given, and WriteEffect then writes the
    // empty image.
    std::vector<uint8_t> bytes;
    if (effect == "fMovie" && (argc == 4 || argc == 6))
    {
        if (argc == 6)
        {
            std::vector<uint8_t> vs, ps;
            // The pixel mask 7 marks texture slots 0, 1 and 2. If the vertex file fails, the pixel
            // file is not tried, so the message is about the first failure.
            if (!EffectWriter::ShaderChunkFromSpirvFile(argv[4], EffectWriter::kMovieVertexKey, 0, 0, vs, &error) ||
                !EffectWriter::ShaderChunkFromSpirvFile(argv[5], EffectWriter::kMoviePixelKey, 1, 7, ps, &error))
            {
                std::fprintf(stderr, "kestro_effect_image: %s\n", error.c_str());
                return 1;
            }
            bytes = EffectWriter::WriteEffectFile({vs, ps}, EffectWriter::MovieEffect(), true);
        }
        return WriteEffect(argv[2], argv[3], "fMovie", bytes);
    }
    if (effect == "InterfaceMovies" && (argc == 4 || argc == 4 + int(EffectWriter::kInterfaceShaderCount)))
    {
        if (argc > 4)
        {
            EffectWriter::Effect interface = EffectWriter::InterfaceMoviesEffect();
            std::vector<bool> used(EffectWriter::kInterfaceShaderCount, false);
            // Collects which shaders the variants refer to, as a vertex or a pixel stage; this
            // decides below which files must be given and which are dropped.
            for (const EffectWriter::Technique& t : interface.techniques)
                for (const EffectWriter::Variant& v : t.variants)
                    for (uint32_t shader : {v.vertex.shader, v.pixel.shader})
                        if (shader < used.size())
                            used[shader] = true;
            // The effect keeps the shaders its techniques read, in their order; a shader no
            // technique reads may be left out ("-"), one a technique reads may not.
            std::vector<uint32_t> remap(used.size(), 0);
            // The kept shaders are renumbered without gaps. If shader 1 of four is unread, 0, 2
            // and 3 become 0, 1 and 2; the unread one keeps a 0 in remap that no technique looks
            // up.
            std::vector<std::array<uint32_t, 5>> keys;
            std::vector<std::vector<uint8_t>> chunks;
            for (uint32_t i = 0; i < used.size(); ++i)
            {
                const bool given = std::string(argv[4 + i]) != "-";
                if (used[i] && !given)
                {
                    std::fprintf(stderr, "kestro_effect_image: InterfaceMovies shader %u is read but not given\n", i);
                    return 1;
                }
                // An unread shader is skipped even when a file is given for it, and that file is
                // not opened.
                if (!used[i])
                    continue;
                // Vertex shaders come first in the list and pixel shaders follow, so the pixel
                // program number is i less the vertex count.
                const bool pixel = i >= EffectWriter::kInterfaceVertexShaders;
                const uint64_t slots =
                    pixel ? EffectWriter::InterfaceProgramSlots(
                                    EffectWriter::InterfacePixelProgram(i - EffectWriter::kInterfaceVertexShaders)) : 0u;
                // Must be set before the push_back, while keys.size() is still the new position of
                // this shader.
                remap[i] = uint32_t(keys.size());
                keys.push_back(interface.shaderKeys[i]);
                chunks.emplace_back();
                // The chunk key uses the old index i, not the renumbered one, so dropping a shader
                // leaves the keys of the others unchanged.
                if (!EffectWriter::ShaderChunkFromSpirvFile(argv[4 + i], EffectWriter::kInterfaceShaderKey + i,
                                                            uint16_t(pixel), slots, chunks.back(), &error))
                {
                    std::fprintf(stderr, "kestro_effect_image: %s\n", error.c_str());
                    return 1;
                }
            }
            // The key list, the chunks and the shader indices in the variants must all use the new
            // numbering when the file is written, so keys and indices are replaced together after
            // the last shader has loaded.
            interface.shaderKeys = keys;
            for (EffectWriter::Technique& t : interface.techniques)
                for (EffectWriter::Variant& v : t.variants)
                    v.vertex.shader = remap[v.vertex.shader], v.pixel.shader = remap[v.pixel.shader];
            bytes = EffectWriter::WriteEffectFile(chunks, interface, true);
        }
        return WriteEffect(argv[2], argv[3], "InterfaceMovies", bytes);
    }
    if (effect == "fRenderUtilities" && (argc == 4 || argc == 4 + int(EffectWriter::kUtilitiesShaderCount)))
    {
        if (argc > 4)
        {
            std::vector<std::vector<uint8_t>> chunks(EffectWriter::kUtilitiesShaderCount);
            for (uint32_t i = 0; i < EffectWriter::kUtilitiesShaderCount; ++i)
            {
                // Stage and texture slots are taken from the table entry with the same index as
                // the file argument; files in another order would get the wrong stage or slots.
                const EffectWriter::UtilitiesShader& s = EffectWriter::kUtilitiesShaders[i];
                if (!EffectWriter::ShaderChunkFromSpirvFile(argv[4 + i], EffectWriter::kUtilitiesShaderKey + i, s.stage,
                                                            s.textureSlots, chunks[i], &error))
                {
                    std::fprintf(stderr, "kestro_effect_image: %s\n", error.c_str());
                    return 1;
                }
            }
            bytes = EffectWriter::WriteEffectFile(chunks, EffectWriter::RenderUtilitiesEffect(), true);
        }
        return WriteEffect(argv[2], argv[3], "fRenderUtilities", bytes);
    }
    // Reached by an unknown name and by a known one whose argument count matched no branch. No
    // output file has been opened by then.
    std::fprintf(stderr, "kestro_effect_image: unknown effect %s or wrong shader count\n", effect.c_str());
    return 2;
}
