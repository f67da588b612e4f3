// The stand-in archive, the temporary file layer and the content fixture.
#include "ContentTestSupport.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceStage.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{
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

std::vector<std::string>& OpenedArchives()
{
    static std::vector<std::string> opened;
    return opened;
}

void WriteTestArchive(const std::string& nativePathWithoutExtension, const std::vector<std::string>& resources,
                      bool failing)
{
    std::ofstream out(nativePathWithoutExtension + ".ovl", std::ios::binary);
    out << (failing ? "fail\n" : "archive\n");
    for (const std::string& r : resources)
        out << r << "\n";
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
    EvictAll();
    m_stage->Release();
}

void TestArchive::EvictAll()
{
    ResourceLockScope lock;
    for (auto& e : m_entries)
        ResourceReference::EvictReferences(e.second.get());
}

ResourceEntry* TestArchive::Find(const char* lowerSymbol, uint32_t extensionHash, uint32_t symbolHash)
{
    if (GetState() != kLoaded)
        return nullptr;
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
    std::istringstream lines(text.substr(8));
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t colon = line.rfind(':');
        if (colon == std::string::npos)
            continue;
        auto e = std::make_unique<ResourceEntry>();
        e->archive = this;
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
    EvictAll();
    m_entries.clear();
}

void TempMountConfig::GetMounts(fArray<fFileMountDesc>& list)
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

bool TempMountConfig::GetCurrentDirectory(fFileCurrentDirectory& out)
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
    m_config = new TempMountConfig(m_native);
    fFileIO::Initialise(m_config);
    fFileSystem::Get()->SetCurrentDirectory(fStringA("\\Scratch"));
    OpenedArchives().clear();
    SetResourceArchiveFactory(&MakeTestArchive);
    ResourceSystemAddUse();
    ASSERT_NE(ResourceManager::Get(), nullptr);
    MakeDirectory("win64");
    MakeDirectory("win64/ovldata");
}

void ContentFixture::TearDown()
{
    ResourceSystemReleaseUse();
    EXPECT_EQ(ResourceManager::Get(), nullptr);
    EXPECT_FALSE(ResourceArchiveRegistryExists());
    SetResourceArchiveFactory(nullptr);
    fFileIO::Shutdown();
    delete m_config;
    const std::string cmd = "rm -rf '" + m_native + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

void ContentFixture::MakeDirectory(const std::string& relative) { mkdir(Native(relative).c_str(), 0755); }

void ContentFixture::WriteGroup(const std::string& folder, const std::string& group,
                                const std::vector<std::string>& resources, bool failing)
{
    std::string path = "win64/ovldata/" + folder;
    MakeDirectory(path);
    for (size_t slash = group.find('/'); slash != std::string::npos; slash = group.find('/', slash + 1))
        MakeDirectory(path + "/" + group.substr(0, slash));
    WriteTestArchive(Native(path + "/" + group), resources, failing);
}

void ContentFixture::RunFrames(int frames)
{
    ResourceManager* m = ResourceManager::Get();
    for (int i = 0; i < frames; ++i)
    {
        m->Lock();
        m->Loader()->AdmitRequests();
        m->Loader()->ProcessCompletedRequests();
        m->Loader()->ProcessUnloadRequests();
        m->Loader()->RunStages();
        m->Loader()->ProcessCompletedRequests();
        m->Unlock();
    }
}

std::string SlotName(ResourceContext* context, uint32_t slot)
{
    ResourceProvider* p = context->Slot(slot);
    if (!p)
        return "null";
    std::string n = static_cast<ResourceArchiveHandle*>(p)->CanonicalName().CStr();
    const size_t root = n.find("ovldata\\");
    return root == std::string::npos ? n : n.substr(root + 8);
}

std::string SlotNames(ResourceContext* context)
{
    std::string s;
    for (uint32_t i = 0; i < context->SlotCount(); ++i)
    {
        const std::string n = SlotName(context, i);
        if (n == "null")
            break;
        s += (s.empty() ? "" : ",") + n;
    }
    return s;
}
