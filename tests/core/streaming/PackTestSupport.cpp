// The headless streaming run over written packs.
#include "PackTestSupport.h"

#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/streaming/StreamGroup.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <chrono>
#include <thread>

using namespace Resource;

// Describes and writes pack archives, loads the base archive that declares them and steps the
// resource, stream and pack updates frame by frame. The order is SetUp, WritePack, LoadBase,
// StartStreaming, then frames; Frame also runs without managers, while Quit and DefaultGroup need
// them. The fixture owns the managers, the base context and its archive, and TearDown gives them
// up. In a pack description the static part comes first and the streamed parts follow in the given
// order.
ContentPackWriter::Pack MakePack(uint64_t staticCpu, uint64_t staticGpu, const std::vector<ContentPackWriter::Part>& streamed)
{
    ContentPackWriter::Pack p;
    p.parts.push_back({"STATIC", staticCpu, staticGpu});
    for (const auto& part : streamed)
        p.parts.push_back(part);
    return p;
}

void PackFixture::SetUp()
{
    // The symbol table comes before everything else, and TearDown undoes these steps in reverse,
    // so it is also released last.
    SymbolTable::CreateGlobal();
    ContentFixture::SetUp();
    AssetPackageResType::Register();
    StreamManagerSpecType::Register();
    StreamLODWeightsType::Register();
    StaticPartNameAddUse();
    audioBank = new ResourceTypeDesc("Kestro", "AudioBank", 1, fStringA("bnk"));
    externSource = new ResourceTypeDesc("Kestro", "ExternSource", 1, fStringA("extSource"));
    SetAudioResourceTypes({audioBank, externSource});
    MakeDirectory("win64/ovldata/packs");
}

void PackFixture::TearDown()
{
    // The managers go first, while the base context they were started on still exists. Both
    // pointers may be null, which delete accepts.
    delete packs;
    delete streams;
    if (base)
    {
        ResourceBatch batch;
        // The context's slot refers to the base archive, so it is emptied before the context and
        // then the archive are given up.
        base->ClearSlots();
        Release(base);
    }
    if (baseArchive)
    {
        ResourceBatch batch;
        RequestUnload(baseArchive);
        Release(baseArchive);
    }
    // The unload is only requested above and needs frames to finish; it has to be done before the
    // resource types are unregistered below.
    RunFramesUntilIdle();
    // Takes the descriptors out of use before they are deleted.
    SetAudioResourceTypes({});
    delete audioBank;
    delete externSource;
    StaticPartNameReleaseUse();
    StreamLODWeightsType::Unregister();
    StreamManagerSpecType::Unregister();
    AssetPackageResType::Unregister();
    ContentFixture::TearDown();
    SymbolTable::ReleaseGlobal();
}

std::string PackFixture::WritePack(const std::string& name, const ContentPackWriter::Pack& pack)
{
    ArchiveWriter::ArchiveFiles files;
    std::string error;
    EXPECT_TRUE(ArchiveWriter::Build(ContentPackWriter::PackArchive(pack), files, nullptr, &error)) << error;
    EXPECT_TRUE(ArchiveWriter::WriteFiles(files, Native("win64/ovldata/packs/" + name)));
    return PackPath(name);
}

void PackFixture::LoadBase(const std::vector<ContentPackWriter::Declaration>& declarations,
                           const ContentPackWriter::StreamSpec* spec)
{
    ArchiveWriter::ArchiveFiles files;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::Build(ContentPackWriter::DeclarationArchive(declarations, spec), files, nullptr, &error))
        << error;
    ASSERT_TRUE(ArchiveWriter::WriteFiles(files, Native("win64/ovldata/declarations")));
    base = new ResourceContext(1);
    baseArchive = AcquireArchiveHandle(fStringA("win64\\ovldata\\declarations"), base);
    ASSERT_NE(baseArchive, nullptr);
    ASSERT_TRUE(RequestLoad(baseArchive, nullptr, -1.0f));
    RunFramesUntilIdle();
    // The archive enters the slot only once it is fully loaded. A failed ASSERT leaves just this
    // function, and TearDown copes with whichever of the two pointers is set.
    ASSERT_EQ(ArchiveLoadState(baseArchive), 2);
    ResourceBatch batch;
    base->SetSlot(0, baseArchive);
}

void PackFixture::StartStreaming()
{
    streams = new StreamManager();
    packs = new ContentPackManager(streams);
    packs->Start(base);
    streams->ConfigureGroups(StreamManagerSpecType::FindDefault(base), adapterVideoMemory);
}

void PackFixture::Frame()
{
    // The resource step runs first, so both managers see its results within the same frame.
    RunFrames(1);
    if (streams)
        streams->Update();
    if (packs)
        packs->Update();
}

bool PackFixture::FramesUntil(const std::function<bool()>& done, const char* what)
{
    // At least one frame runs even if the condition already holds. The bound allows two seconds or
    // more: 20000 sleeps of 100 microseconds.
    for (int i = 0; i < 20000; ++i)
    {
        Frame();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ADD_FAILURE() << "never reached: " << what;
    return false;
}

int PackFixture::Quit()
{
    packs->RequestStop();
    int frames = 0;
    auto stopped = [&] { return packs->GetState() == ContentPackManager::kStopped || packs->GetState() == 0; };
    for (; frames < 2000 && !stopped(); ++frames)
    {
        Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The counter carries on from the first loop: if the packs stop after 10 frames, 3990 remain
    // for the stream manager to go idle.
    for (; frames < 4000 && !streams->IsIdle(); ++frames)
    {
        Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return stopped() && streams->IsIdle() ? frames : -1;
}

StreamGroup* PackFixture::DefaultGroup()
{
    return streams->FindGroup(SymbolHandle("Default"));
}
