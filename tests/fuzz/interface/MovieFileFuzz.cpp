// Reads arbitrary bytes as an interface movie file: the kit's reader (packed or not), then every
// font face it carries through FreeType, a string's width and a few glyphs. A file may be refused;
// it must never read out of bounds or leak. Root scripts are not run (a script may loop).
// Built with KESTRO_FUZZ_SEED_WRITER it writes small movies of the project's writer.
#include "interface/kit/KitFontCache.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitMovieDef.h"

#include <cstdint>
#include <string>
#include <vector>

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"
#include "tools/kestro_archive/MovieContentWriter.h"

#include <zlib.h>

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string sources[] = {
        "uimovie 1\nstage 320 200\nrate 24\nframes 4\nbackground 336699\n",
        "uimovie 1\nscript\n_root.frames = 0\nfunction _root:onEnterFrame(f) self.frames = f end\nendscript\n",
        "uimovie 1\nfont \"Face\" bytes 16\n\x00\x01\x00\x00xxxxxxxxxxxx\n",
        "uimovie 1\nframes 3\nsprite spin 10 10 4\nshape blade 0 0 4 4 FF0000\nplace blade 1 2\nsprite inner 2 2 2\n"
        "button knob 0 0 2 2 FFFFFF\nendsprite\nendsprite\nplace spin 2 3\nclass Knob spin.inner.knob\nendclass\n",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& s : sources)
    {
        std::vector<uint8_t> file;
        std::string error;
        if (ArchiveWriter::PackMovieSource(s, "", file, error))
            seeds.push_back(file);
    }
    // The packed form of the first: "UIMZ", the text's size and its zlib stream.
    std::vector<uint8_t> packed(compressBound(uLong(sources[0].size())) + 8);
    uLongf n = uLongf(packed.size() - 8);
    if (compress(packed.data() + 8, &n, reinterpret_cast<const Bytef*>(sources[0].data()), uLong(sources[0].size())) == Z_OK)
    {
        const uint32_t size = uint32_t(sources[0].size());
        packed[0] = 'U', packed[1] = 'I', packed[2] = 'M', packed[3] = 'Z';
        for (int i = 0; i < 4; ++i)
            packed[4 + i] = uint8_t(size >> (8 * i));
        packed.resize(n + 8);
        seeds.push_back(packed);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uikit::ZlibSupport zlib;
    const char* reason = nullptr;
    uikit::MovieDef* def = uikit::MovieDef::Parse("input", data, size, &zlib, &reason);
    if (!def)
        return 0;
    uikit::FontCache fonts;
    fonts.AddFontLibrary(def);
    for (uint32_t i = 0; i < fonts.FaceCount(); ++i)
    {
        fonts.TextWidth(int32_t(i), "Park \xE2\x80\x94 open", 12.0f);
        fonts.Glyph(int32_t(i), 'A', 12);
        fonts.Glyph(int32_t(i), 0x20AC, 9);
    }
    def->Release();
    return 0;
}
#endif
