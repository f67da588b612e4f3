// A headless run of the streaming side of the application over packs of the archive writer: the
// resource step, the stream manager and the content pack manager once per frame, the start-up
// calls (types, base context, Start, ConfigureGroups with the virtual adapter's video memory)
// and the quit sequence.
#pragma once

#include "core/content/ContentTestSupport.h"
#include "kestro/src/core/streaming/ContentPack.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "tools/kestro_archive/ContentPackWriter.h"

#include <functional>
#include <string>
#include <vector>

class PackFixture : public ContentFixture
{
protected:
    PackFixture() { packedArchives = true; }
    void SetUp() override;
    void TearDown() override;

    // A pack archive under "ovldata\packs\<name>" and its declaration path.
    std::string WritePack(const std::string& name, const ContentPackWriter::Pack& pack);
    static std::string PackPath(const std::string& name) { return "ovldata\\packs\\" + name; }
    // The declarations and the specification, loaded as the base context's only archive.
    void LoadBase(const std::vector<ContentPackWriter::Declaration>& declarations,
                  const ContentPackWriter::StreamSpec* spec = nullptr);
    // What the application's start-up content loading does once the base context has loaded.
    void StartStreaming();

    // One frame: the resource step, then the stream and content pack updates.
    void Frame();
    // Frames until `done` holds (checked after each frame); false (and a test failure) when it
    // never does within a generous bound.
    bool FramesUntil(const std::function<bool()>& done, const char* what);
    // The quit sequence: stop the pack manager, wait for state 0 or 3, then for the stream
    // manager to go idle. Returns the frames it took, -1 when it did not finish.
    int Quit();

    Resource::ContentPack* Pack(const char* name) { return packs->FindPack(name); }
    Resource::StreamGroup* DefaultGroup();

    // The headless virtual adapter's dedicated video memory.
    uint64_t adapterVideoMemory = uint64_t(2048) << 20;
    ResourceTypeDesc* audioBank = nullptr;
    ResourceTypeDesc* externSource = nullptr;
    ResourceContext* base = nullptr;
    ResourceArchiveHandle* baseArchive = nullptr;
    Resource::StreamManager* streams = nullptr;
    Resource::ContentPackManager* packs = nullptr;
};

// A pack with the always-resident part and the given streamed parts ("NAME", cpu, gpu).
ContentPackWriter::Pack MakePack(uint64_t staticCpu, uint64_t staticGpu,
                                 const std::vector<ContentPackWriter::Part>& streamed = {});
