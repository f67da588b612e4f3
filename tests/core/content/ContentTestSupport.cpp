// The stand-in archive, the temporary file layer and the content fixture.
#include "ContentTestSupport.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceStage.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"
#include "tools/kestro_archive/ArchiveWriter.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace
{
// The cast relies on the stage being created by TestArchive's constructor and run for that archive
// alone.
class TestStage : public ResourceStage
{
public:
    int32_t Run(ResourceArchive& archive, ResourceCompletionTracker&) override
    {
        return static_cast<TestArchive&>(archive).ReadArchiveFile() ? kDone : kFailed;
    }
    const char* Name() const override { return "TestStage"; }
};

ResourceArchive* MakeTestArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                                 ResourceLoader* loader)
{
    return new TestArchive(owner, name, context, loader);
}
}  // namespace

// One list for the whole run; OpenMain appends in the order of opening and SetUp empties it for
// each test.
std::vector<std::string>& OpenedArchives()
{
    static std::vector<std::string> opened;
    return opened;
}

// The first line tells ReadArchiveFile whether to succeed; each further line is one "symbol:type".
// A failing archive exists on disk, so it is found like any other and fails only when read.
void WriteTestArchive(const std::string& nativePathWithoutExtension, const std::vector<std::string>& resources,
                      bool failing)
{
    std::ofstream out(nativePathWithoutExtension + ".ovl", std::ios::binary);
    out << (failing ? "fail\n" : "archive\n");
    for (const std::string& r : resources)
        out << r << "\n";
}

bool WriteTextArchive(const std::string& nativePathWithoutExtension,
                      const std::vector<std::pair<std::string, std::string>>& texts)
{
    ArchiveWriter::ArchiveDesc desc;
    desc.types.push_back({"VELK", "Text", "txt", 1});
    ArchiveWriter::PartDesc main;
    main.name = "main";
    for (const auto& [symbol, text] : texts)
    {
        // The Text record: {count | 0x8000 for 16-bit characters, the characters}.
        std::vector<uint8_t> bytes;
        // The low 15 bits hold the length. "Hi" gives 2 | 0x8000 = 0x8002, stored low byte first,
        // and the record is 02 80 48 00 69 00. A text must stay below 32768 characters, or its
        // length would run into the flag.
        const uint16_t header = uint16_t(text.size() | 0x8000u);
        bytes.push_back(uint8_t(header & 0xFF));
        bytes.push_back(uint8_t(header >> 8));
        for (const char c : text)
        {
            bytes.push_back(uint8_t(c));
            bytes.push_back(0);
        }
        // Read before the entry is added, so it is that entry's position; the block and the link
        // of each text use the same number.
        const uint32_t index = uint32_t(desc.entries.size());
        desc.entries.push_back({symbol, 0});
        main.blocks.push_back({bytes, 16, index, {}});
        main.links.push_back({index, index, 0});
    }
    desc.parts.push_back(main);
    ArchiveWriter::ArchiveFiles files;
    std::string error;
    const bool built = ArchiveWriter::Build(desc, files, nullptr, &error);
    EXPECT_TRUE(built) << error;
    const bool written = built && ArchiveWriter::WriteFiles(files, nativePathWithoutExtension);
    EXPECT_TRUE(written) << nativePathWithoutExtension;
    return written;
}

TestArchive::TestArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                         ResourceLoader* loader)
    : ResourceArchive(owner, name, context, loader), m_stage(new TestStage())
{
}

TestArchive::~TestArchive()
{
    if (GetState() != kUnloaded)
        UnloadContent();
    // Runs in any state, before the members are destroyed: references into the entries must be
    // gone when the map frees them.
    EvictAll();
    m_stage->Release();
}

void TestArchive::EvictAll()
{
    ResourceLockScope lock;
    for (auto& e : m_entries)
        ResourceReference::EvictReferences(e.second.get());
}

ResourceEntry* TestArchive::Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash)
{
    const ResourceLowerSymbol lowered(symbol);
    const char* lowerSymbol = lowered.Text();
    // Reading fills the entries before ActivatePart marks the archive loaded, and until then they
    // must stay hidden.
    if (GetState() != kLoaded)
        return nullptr;
    // Keys are the symbol, a colon and the hash of the type. The symbol asked for is lowered but
    // the file's are stored as written, so test files must spell theirs in lower case.
    auto it = m_entries.find(std::string(lowerSymbol) + ":" + std::to_string(extensionHash));
    return it == m_entries.end() ? nullptr : it->second.get();
}

bool TestArchive::OpenMain(const fStringA& requestName)
{
    if (GetState() != kOpenQueued)
        return false;
    OpenedArchives().push_back(Name().CStr());
    SetState(kOpening);
    return true;
}

bool TestArchive::ReadArchiveFile()
{
    fStringA path = Name();
    path.AppendChars(".ovl", 4);
    fFile file(path, FileOpenRead, 4096);
    std::string text;
    // A file that can't be opened leaves the text empty, which fails the header check below just
    // like a file marked "fail".
    if (file.Open())
    {
        char buffer[4096];
        int64_t n;
        while ((n = file.Read(buffer, sizeof(buffer))) > 0)
            text.append(buffer, size_t(n));
        file.Close();
    }
    if (text.rfind("archive\n", 0) != 0)
    {
        SetState(kFailed);
        return false;
    }
    // Skips the eight characters of "archive" and its line end.
    std::istringstream lines(text.substr(8));
    std::string line;
    while (std::getline(lines, line))
    {
        // The last colon counts, so a symbol may contain colons itself; a line without one is
        // passed over.
        const size_t colon = line.rfind(':');
        if (colon == std::string::npos)
            continue;
        auto e = std::make_unique<ResourceEntry>();
        e->archive = this;
        // A non-zero value that differs for each entry; it leads to no text record, so
        // ArchivedText is only for packed archives.
        e->data = reinterpret_cast<uint64_t>(e.get()) + 16;
        m_entries[line.substr(0, colon) + ":" + std::to_string(ResourceHash(line.c_str() + colon + 1))] = std::move(e);
    }
    return true;
}

void TestArchive::ActivatePart(uint32_t part)
{
    if (part == kPartMain)
        SetState(kLoaded);
}

void TestArchive::UnloadContent()
{
    // Evicting has to come first, as clearing the map frees the entries that references still
    // point at.
    EvictAll();
    m_entries.clear();
}

void ContentMountConfig::GetMounts(fArray<fFileMountDesc>& list)
{
    fFileMountDesc d;
    d.root = fStringA("\\Scratch");
    d.nativeRoot = fStringA(m_native.c_str());
    list.PushBack(d);
    fFileMountDesc drive;  // a drive-style root, for content paths that name one
    drive.root = fStringA("Q:");
    drive.nativeRoot = fStringA(m_native.c_str());
    list.PushBack(drive);
    fFileMountDesc host;
    host.root = fStringA("\\");
    host.nativeRoot = fStringA("/");
    host.remote = true;
    list.PushBack(host);
}

bool ContentMountConfig::GetCurrentDirectory(fFileCurrentDirectory& out)
{
    out.path = fStringA("\\Scratch");
    out.nativePath = fStringA(m_native.c_str());
    return false;
}

void ContentFixture::SetUp()
{
    char tmpl[] = "/tmp/kestro_content_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_native = tmpl;
    m_config = new ContentMountConfig(m_native);
    fFileIO::Initialise(m_config);
    fFileSystem::Get()->SetCurrentDirectory(fStringA("\\Scratch"));
    OpenedArchives().clear();
    // Chosen before the resource system starts. Null leaves the choice to the system, which the
    // check below expects to be the packed archive.
    SetResourceArchiveFactory(packedArchives ? nullptr : &MakeTestArchive);
    ResourceSystemAddUse();
    ASSERT_NE(ResourceManager::Get(), nullptr);
    if (packedArchives)
    {
        ASSERT_EQ(GetResourceArchiveFactory(), &ResourcePackedArchive::Create);
    }
    MakeDirectory("win64");
    MakeDirectory("win64/ovldata");
}

void ContentFixture::TearDown()
{
    // The last use goes here, so a test that still holds an archive or a use of its own fails the
    // two checks.
    ResourceSystemReleaseUse();
    EXPECT_EQ(ResourceManager::Get(), nullptr);
    EXPECT_FALSE(ResourceArchiveRegistryExists());
    SetResourceArchiveFactory(nullptr);
    fFileIO::Shutdown();
    // The file layer was initialised with this object, so it goes only after Shutdown.
    delete m_config;
    const std::string cmd = "rm -rf '" + m_native + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

// The result is ignored so that an existing directory can be asked for again. One level is made
// per call, so parents come first.
void ContentFixture::MakeDirectory(const std::string& relative) { mkdir(Native(relative).c_str(), 0755); }

std::string ContentFixture::GroupPath(const std::string& folder, const std::string& group)
{
    std::string path = "win64/ovldata/" + folder;
    MakeDirectory(path);
    // Makes each directory level in turn: for "Localised/English/UnitedKingdom/loc" that is three,
    // and "loc" remains as the file name without extension.
    for (size_t slash = group.find('/'); slash != std::string::npos; slash = group.find('/', slash + 1))
        MakeDirectory(path + "/" + group.substr(0, slash));
    return Native(path + "/" + group);
}

void ContentFixture::WriteGroup(const std::string& folder, const std::string& group,
                                const std::vector<std::string>& resources, bool failing)
{
    WriteTestArchive(GroupPath(folder, group), resources, failing);
}

void ContentFixture::WriteTextGroup(const std::string& folder, const std::string& group,
                                    const std::vector<std::pair<std::string, std::string>>& texts)
{
    WriteTextArchive(GroupPath(folder, group), texts);
}

namespace
{
// One frame of the resource system; true when the loader had nothing left in hand at its end
// (requests queued since are admitted by the next frame).
bool ResourceFrame()
{
    ResourceManager* m = ResourceManager::Get();
    m->Lock();
    m->Loader()->AdmitRequests();
    m->Loader()->ProcessCompletedRequests();
    m->Loader()->ProcessUnloadRequests();
    m->Loader()->RunStages();
    // A second pass, so that requests finished by the stages above are completed in the same
    // frame.
    m->Loader()->ProcessCompletedRequests();
    const bool idle = !m->Loader()->IsBusy() && !m->Loader()->HasUnloadRequests();
    m->Unlock();
    return idle;
}
}  // namespace

std::string ArchivedText(const ResourceEntry* entry)
{
    if (!entry)
        return "<none>";
    const auto* record = static_cast<const uint16_t*>(entry->Data());
    if (!record)
        return "<no data>";
    std::string s;
    for (uint16_t i = 0; i < (record[0] & 0x7FFF); ++i)
        s += char(record[1 + i]);
    return s;
}

void ContentFixture::RunFrames(int frames)
{
    for (int i = 0; i < frames; ++i)
        ResourceFrame();
}

void ContentFixture::RunFramesUntilIdle()
{
    // Generous: the bound only stops a loader that never finishes from hanging the run.
    for (int i = 0; i < 100000; ++i)
    {
        // Two idle frames in a row are needed: a request queued during the first is admitted only
        // by the second.
        if (ResourceFrame() && ResourceFrame())
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ADD_FAILURE() << "the resource loader did not settle";
}

std::string SlotName(ResourceContext* context, uint32_t slot)
{
    ResourceProvider* p = context->Slot(slot);
    if (!p)
        return "null";
    // Only for contexts whose slots hold archive handles, as the cast isn't checked.
    std::string n = static_cast<ResourceArchiveHandle*>(p)->CanonicalName().CStr();
    const size_t root = n.find("ovldata\\");
    // "win64\ovldata\content2\init" becomes "content2\init"; a path outside ovldata, such as
    // "dlc\content5\init", stays whole.
    return root == std::string::npos ? n : n.substr(root + 8);
}

std::string SlotNames(ResourceContext* context)
{
    std::string s;
    for (uint32_t i = 0; i < context->SlotCount(); ++i)
    {
        const std::string n = SlotName(context, i);
        // Slots behind the first empty one aren't listed, so a gap shows as a shorter string.
        if (n == "null")
            break;
        s += (s.empty() ? "" : ",") + n;
    }
    return s;
}
