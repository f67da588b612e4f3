// Start-up content on a content root written by the archive writer, in a child process: the
// second start-up folder in front of the first, the language from "LanguagePackMap" or the
// built-in null language, "-translation" files (missing ones skipped, one climbing out of the
// Translations folder refused), slot 1 serving a Content folder, and "update:\Effects.arc".
#include "application/BaseGame.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "application/UserDataFolders.h"
#include "kestro/src/core/files/fFileSystemConfig.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "tests/application/ScenarioApplication.h"
#include "tests/support/LanguagePackMapJson.h"
#include "tools/kestro_archive/ArchiveDescriptionFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{
using Texts = std::vector<std::pair<std::string, std::string>>;

// An archive of "Text" resources (16-bit characters), with the "Default" language map.
std::string Description(const Texts& texts, bool withMap)
{
    // The description is put together as JSON text in three lists: types, entries and blocks. An
    // entry and its block are joined by the id, "t0", "t1" and so on.
    std::string types = R"({"id": "text", "category": "VELK", "name": "Text", "extension": "txt", "version": 1})";
    if (withMap)
        types += R"(, {"id": "map", "category": "Kestro", "name": "LanguagePackMap", "extension": "languages", "version": 2})";
    std::string entries, blocks;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const std::string id = "t" + std::to_string(i);
        // Names go into the JSON unescaped, so they must not contain quotes or backslashes.
        entries += std::string(i ? ", " : "") + R"({"id": ")" + id + R"(", "name": ")" + texts[i].first +
                   R"(", "type": "text"})";
        // A record starts with its length, with the top bit set, followed by one unit per
        // character. "main" gives 4 | 0x8000 = 32772, then 109, 97, 105, 110.
        std::string units = std::to_string(texts[i].second.size() | 0x8000u);
        for (char c : texts[i].second)
            units += ", " + std::to_string(unsigned(c));
        blocks += std::string(i ? ", " : "") + R"({"entry": ")" + id + R"(", "alignment": 16, "data": [{"u16": [)" +
                  units + "]}]}";
    }
    if (withMap)
    {
        // Starts with a comma, so a description with the map needs at least one text before it.
        entries += R"(, {"id": "Default", "name": "Default", "type": "map"})";
        blocks += std::string(", ") + TestSupport::kDefaultLanguageMapBlock;
    }
    return "{\"types\": [" + types + "], \"entries\": [" + entries + "], \"parts\": [{\"name\": \"main\", \"blocks\": [" +
           blocks + "]}]}";
}

void WriteArchive(const std::string& pathWithoutExtension, const Texts& texts, bool withMap)
{
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::ArchiveFiles files;
    std::string error;
    // Each step has its own exit code, because the parent process sees little more of the child
    // than that number.
    CHILD_CHECK(ArchiveWriter::ParseDescription(Description(texts, withMap), "", desc, &error), 80);
    CHILD_CHECK(ArchiveWriter::Build(desc, files, nullptr, &error), 81);
    CHILD_CHECK(ArchiveWriter::WriteFiles(files, pathWithoutExtension), 82);
}

void MakeFolders(const std::string& path)
{
    // Creates each parent in turn: for "win64/ovldata/gamemain" first "win64", then
    // "win64/ovldata", and the full path after the loop. The search starts at 1 so that a leading
    // slash does not give an empty name. Results of mkdir are ignored, since folders shared by
    // several calls already exist.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// The process's tree, and "update:" on the folder "update" of the current one.
class UpdateMountConfig final : public fFileSystemConfig
{
public:
    void GetMounts(fArray<fFileMountDesc>& list) override
    {
        // The default mounts are kept and "update:" is added behind them, so the ordinary content
        // root still resolves.
        fFileSystemDefaultConfig::Instance().GetMounts(list);
        char cwd[4096];
        CHILD_CHECK(getcwd(cwd, sizeof(cwd)) != nullptr, 83);
        fFileMountDesc update;
        update.root = fStringA("update:");
        // Made absolute from the current folder, with the closing slash included.
        update.nativeRoot = fStringA((std::string(cwd) + "/update/").c_str());
        list.PushBack(update);
    }
    bool GetCurrentDirectory(fFileCurrentDirectory& out) override
    {
        return fFileSystemDefaultConfig::Instance().GetCurrentDirectory(out);
    }
};

struct Scenario
{
    bool withMap = true;
    bool withUpdate = true;
    uint8_t nullLanguageAllowed = 0;
};
// The scenario program is started through a function that takes no arguments, so its settings
// travel in this global.
Scenario g_scenario;

class ContentGame final : public BaseGame
{
public:
    explicit ContentGame(const fArray<fStringA>& arguments) : BaseGame(arguments) {}
    void* GetGameServices() override { return nullptr; }
    void PostStartHook() override
    {
        // The order here fixes the indices that are checked after the loop has ended.
        for (const char* symbol : {"which", "first", "greeting", "fromcontent"})
            texts.push_back(Text(symbol));
        // The results are copied into strings of the game, so the checks need not touch the
        // resources again. A missing language becomes a readable word instead of a null pointer.
        language = GetLanguage() ? GetLanguage()->name : "<none>";
        effects = EffectsArchive().CStr() ? EffectsArchive().CStr() : "";
        // Everything needed has been read by now, so the loop may end and return to the checks.
        RequestQuit();
    }
    std::string Text(const char* symbol)
    {
        const fStringA name((std::string(symbol) + ":txt").c_str());
        // Held until the characters have been copied, as the record is read in place.
        ResourceLockScope lock;
        const ResourceEntry* e = LookupInProvider(GetResourceContext(), name, SymbolHash(name));
        const auto* record = e ? static_cast<const uint16_t*>(e->Data()) : nullptr;
        if (!record)
            return "<none>";
        std::string s;
        // The mask removes the top bit that the archive text sets: 32772 & 0x7FFF = 4. The
        // characters start at record[1], after the length.
        for (uint16_t i = 0; i < (record[0] & 0x7FFF); ++i)
            s += char(record[1 + i]);
        return s;
    }
    std::vector<std::string> texts;
    std::string language, effects;
};

void RunContentGame()
{
    const Scenario s = g_scenario;
    MakeFolders("win64/ovldata/gamemain");
    // "first" exists only here, while "which" and "greeting" are also in the second folder. That
    // shows both the precedence and the fall-through to the archive behind.
    WriteArchive("win64/ovldata/gamemain/main", {{"which", "main"}, {"first", "main-only"}, {"greeting", "main"}},
                 s.withMap);
    MakeFolders("win64/ovldata/gamemain/localised");
    WriteArchive("win64/ovldata/gamemain/localised/sku", {{"which", "sku"}, {"greeting", "archived"}}, false);
    MakeFolders("win64/ovldata/Content");
    WriteArchive("win64/ovldata/Content/init", {{"fromcontent", "content/init"}}, false);
    if (s.withUpdate)
    {
        MakeFolders("update");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the engine starts.
        std::ofstream("update/Effects.arc") << "effects";
    }
    const std::string app = "BaseGameContentTest";
    MakeFolders("Orvane/" + app + "/Translations/sub");
    std::ofstream("Orvane/" + app + "/Translations/sub/fr.xml")
        << "<localisation><translation><entry key=\"greeting\" translation=\"translated\"/></translation></localisation>";
    // The file really exists one level above Translations. If "first" keeps its archived text, the
    // path was refused and not merely missing.
    std::ofstream("Orvane/" + app + "/evil.xml")
        << "<localisation><translation><entry key=\"first\" translation=\"evil\"/></translation></localisation>";

    // Static because the engine keeps only a pointer to it, which must stay valid through the
    // shutdown.
    static UpdateMountConfig config;
    fEngineMountConfig() = &config;
    // Mounts and start options are set before Start, which reads them.
    fEngineStartDesc().startupContentOption = s.nullLanguageAllowed;
    EngineCore::Start();
    {
        fArray<fStringA> arguments;
        // The option is repeated for each file: a good one in a subfolder, a missing one and one
        // that climbs out. The good text must survive the other two.
        for (const char* word : {"-language", "English", "-locale", "UnitedKingdom", "-translation", "sub\\fr.xml",
                                 "-translation", "missing.xml", "-translation", "..\\evil.xml"})
            arguments.PushBack(fStringA(word));
        ContentGame* game = new ContentGame(arguments);
        game->RunLoop();
        // Checked first, since the following lines index all four texts.
        CHILD_CHECK(game->texts.size() == 4, 10);
        CHILD_CHECK(game->texts[0] == "sku", 11);          // the second folder is in front
        CHILD_CHECK(game->texts[1] == "main-only", 12);    // "..\evil.xml" was refused
        CHILD_CHECK(game->texts[2] == "translated", 13);   // the translation hides the archived text
        CHILD_CHECK(game->texts[3] == "content/init", 14); // slot 1: the Content folder
        // Only the letters count here, not their case. Without a map the outcome depends on
        // whether the null language is allowed.
        if (s.withMap)
            CHILD_CHECK(strcasecmp(game->language.c_str(), "English_UK") == 0, 15);
        else if (s.nullLanguageAllowed)
            CHILD_CHECK(game->language == "NullLanguage_NullRegion", 16);
        else
            CHILD_CHECK(game->language == "<none>" && game->SubtitlesOn(), 17);
        if (s.withUpdate)
            CHILD_CHECK(game->effects == "update:\\Effects.arc", 18);
        else
            CHILD_CHECK(game->effects.find("effects.arc") != std::string::npos, 19);
        // The game goes while the engine is still running, and the enclosing block also ends the
        // argument strings before the shutdown.
        delete game;
    }
    EngineCore::Shutdown();
}

void RunScenario(Scenario scenario)
{
    // Runs inside the child of the death test, so the global is set in the same process that reads
    // it.
    g_scenario = scenario;
    CommandLine::SetInteractive(false);
    RunScenarioProgram(&RunContentGame, "BaseGameContentTest", 128u << 20);
}

class BaseGameContent : public ::testing::TestWithParam<Scenario>
{
protected:
    // In this style the child runs the test program afresh instead of continuing from a bare fork,
    // so it does not inherit the parent's threads or engine state.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info)
{
    // Indexed by the position of the scenario in the instantiation below. A new scenario needs its
    // name at the same place, or the index runs past the end.
    static const char* const kNames[] = {"LanguageMapAndUpdatedEffects", "NullLanguage", "NoLanguage"};
    return kNames[info.index];
}
}  // namespace

TEST_P(BaseGameContent, StartupFoldersLanguageTranslationsAndContentFoldersResolveInTheGameContext)
{
    // Exit code 0 means that every check in the child passed; a failed one ends it with its own
    // number.
    EXPECT_EXIT(RunScenario(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Content, BaseGameContent,
                         ::testing::Values(Scenario{true, true, 0}, Scenario{false, false, 1}, Scenario{false, false, 0}),
                         &ScenarioName);
