// Reads arbitrary bytes as a configuration file: the first byte picks whether they are the user's
// file of the "Display" group or a shipped preset beside the two presets the seeds hold. The
// manager loads, applies the current preset to an object of the group, stores it as custom and
// saves; then a fresh manager loads what was saved. A damaged user file is kept aside and the
// defaults used. Built with KESTRO_FUZZ_SEED_WRITER it writes the game's own configuration
// files (content/config, as the build copies them) and a user file the manager saved.
#include "FuzzFiles.h"
#include "application/UserDataFolders.h"
#include "application/XMLLoadSave.h"
#include "application/fConfigManager.h"
#include "application/fConfigurable.h"
#include "data/xml/fXMLNode.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
class FuzzWindowSettings final : public fConfigurable
{
public:
    const char* GetConfigGroupName() const override { return "Display"; }
    const char* GetConfigName() const override { return "Window"; }
    bool ReportsConfigTelemetry() const override { return false; }
    bool Load(fXMLNode* element) override
    {
        fXMLValue* w = XMLLoadSave::FindChildValue("Width", element, &width);
        if (!w)
            return false;
        width = w->GetUInt();
        return true;
    }
    bool Save(fXMLNode* element) override { return XMLLoadSave::AddChildUInt("Width", element, &width); }
    unsigned int width = 0;
};

const char kLowPreset[] = "<Display><Window><Width>800</Width></Window></Display>";
const char kHighPreset[] = "<Display default=\"1\"><Window><Width>1920</Width></Window></Display>";

// A temporary folder as the current folder, holding the presets ("Config") and the user folders,
// with the file layer over the host's own paths (user folders are host paths); the user file.
const std::string& FuzzConfigFolders()
{
    static std::string userFile;
    if (!userFile.empty())
        return userFile;
    FuzzStartEngineMemory();
    char pattern[] = "/tmp/kestro_fuzz_config_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made || chdir(made) != 0)
        std::abort();
    static std::string root = made;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    for (const char* sub : {"/Config", "/local", "/roaming"})
        mkdir((root + sub).c_str(), 0755);
    setenv("KESTRO_LOCALAPPDATA_DIR", (root + "/local").c_str(), 1);
    setenv("KESTRO_ROAMINGAPPDATA_DIR", (root + "/roaming").c_str(), 1);
    fWin32FileIoThread::SetInlineService(true);
    fFileIO::Initialise(nullptr);
    UserDataFolders::Init("Orvane", "ConfigFuzz");
    FuzzWriteNative(root + "/Config/Low.config.xml", kLowPreset, sizeof kLowPreset - 1);
    FuzzWriteNative(root + "/Config/High.config.xml", kHighPreset, sizeof kHighPreset - 1);
    userFile = root + "/local/Orvane/ConfigFuzz/Config/Display.config.xml";
    return userFile;
}

[[maybe_unused]] const std::string& FuzzConfigRoot()
{
    static const std::string root = [] {
        const std::string& user = FuzzConfigFolders();
        return user.substr(0, user.find("/local/"));
    }();
    return root;
}
} // namespace

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"

// argv: the build's configuration folder, then the corpus folder.
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string& userFile = FuzzConfigFolders();
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> seed{1};
        seed.insert(seed.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        seeds.push_back(seed);
    }
    {
        fConfigManager manager;
        manager.Load();
        FuzzWindowSettings window;
        window.width = 1280;
        manager.StoreAsCustom(&window);
        manager.Save();
    }
    std::ifstream saved(userFile, std::ios::binary);
    std::vector<uint8_t> seed{0};
    seed.insert(seed.end(), std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>());
    if (seed.size() < 2)
        return 1;
    seeds.push_back(seed);
    return FuzzWriteSeeds(argv[argc - 1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string& userFile = FuzzConfigFolders();
    const std::string preset = FuzzConfigRoot() + "/Config/Input.config.xml";
    std::remove(preset.c_str());
    std::remove(userFile.c_str());
    std::remove((userFile + ".damaged").c_str());
    FuzzWriteNative((data[0] & 1) ? preset : userFile, data + 1, size - 1);
    {
        fConfigManager manager;
        manager.Load();
        FuzzWindowSettings window;
        fStringA applied;
        manager.ApplyCurrentPreset(&window, &applied);
        window.width += 1;
        manager.StoreAsCustom(&window);
        manager.Save();
    }
    // What was saved loads and applies.
    fConfigManager again;
    again.Load();
    FuzzWindowSettings window;
    again.ApplyCurrentPreset(&window);
    return 0;
}
#endif
