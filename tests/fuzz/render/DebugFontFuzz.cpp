// Arbitrary bytes as a debug font's data: the font is checked, added (its glyphs packed into the
// atlas on the recording device) and removed. Built with KESTRO_FUZZ_SEED_WRITER it writes fonts
// of the project's font writer.
#include "FuzzSeeds.h"

#include "tools/effect_writer/FontWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef KESTRO_FUZZ_SEED_WRITER
#include "FuzzEngineMemory.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/DebugFont.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"

// A device over a recording platform is made once and kept for the whole run, so an input costs no
// more than adding and removing one font. The input is copied into the engine's own memory because
// the record's data pointer is not const, and OnFontLoaded's answer decides how it goes: an
// accepted font is handed to RemoveFont, a refused one has its data freed here. The seed-writer
// build has neither entry point and writes three fonts instead.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    auto* platform = new GpuRecordingPlatform();
    platform->SetLogging(false);
    auto* adapters = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(adapters, 0);
    if (!device)
        std::abort();
    DebugFont::Init(device, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugFont::FontRecord record = {};
    record.scale = 1.0f;
    // An empty input asks for 16 bytes rather than none, while dataSize still says 0.
    record.data = static_cast<uint8_t*>(MemAllocAligned(16, size ? size : 16));
    std::memcpy(record.data, data, size);
    record.dataSize = size;
    if (DebugFont::OnFontLoaded(&record))
        DebugFont::RemoveFont(&record);
    else
        MemFree(record.data);
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    FontWriter::Glyph box;
    box.width = 10;
    box.height = 12;
    box.rows.assign(12, "##########");
    // The third font has eight glyphs of 100 by 100, each given a single one-character row.
    std::vector<std::vector<uint8_t>> seeds = {FontWriter::WriteFontData(FontWriter::DebugFontGlyphs(), 4),
                                               FontWriter::WriteFontData({box, box}),
                                               FontWriter::WriteFontData(std::vector<FontWriter::Glyph>(8, FontWriter::Glyph{100, 100, {"#"}, {}}))};
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
