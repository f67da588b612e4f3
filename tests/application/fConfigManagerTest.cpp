// Configuration groups and presets over preset files in a scratch "Config" folder and user files
// in a scratch user "Config" folder; telemetry goes to a recording client.
#include "application/TelemetryMessage.h"
#include "application/UserDataFolders.h"
#include "application/XMLLoadSave.h"
#include "application/fConfigManager.h"
#include "application/fConfigurable.h"
#include "data/xml/fXMLNode.h"
#include "kestro/src/core/files/fFileIO.h"
#include "tests/support/CapturedLogLines.h"

#include "kestro/src/core/content/ContentFaults.h"

#include <gtest/gtest.h>

#include <ovp/ovp.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// A configurable with two values whose object and group names are chosen per instance, so one type
// stands for Display/Window, Audio/Mixer and a group without presets. The names are kept as bare
// pointers and must outlive the object; the tests pass literals.
class WindowSettings final : public fConfigurable
{
public:
    explicit WindowSettings(const char* name = "Window", const char* group = "Display") : m_name(name), m_group(group) {}
    const char* GetConfigGroupName() const override { return m_group; }
    const char* GetConfigName() const override { return m_name; }
    bool ReportsConfigTelemetry() const override { return true; }
    bool Load(fXMLNode* element) override
    {
        fXMLValue* w = XMLLoadSave::FindChildValue("Width", element, &width);
        fXMLValue* f = XMLLoadSave::FindChildValue("Fullscreen", element, &fullscreen);
        // Both elements are looked up before either field is assigned, so an element that lacks
        // one of them fails without leaving a mix of old and new values.
        if (!w || !f)
            return false;
        width = w->GetUInt();
        fullscreen = f->GetBool();
        return true;
    }
    bool Save(fXMLNode* element) override
    {
        fXMLValue* f = nullptr;
        // The chain stops at the first failure: Fullscreen is not added when Width could not be,
        // and SetBool runs only once f is known to be non-null.
        return XMLLoadSave::AddChildUInt("Width", element, &width) &&
               (f = XMLLoadSave::AddChildValue("Fullscreen", element, &fullscreen)) && f->SetBool(fullscreen);
    }

    // No preset in these tests has a width of 0, so a width still at 0 shows that nothing was
    // loaded.
    unsigned int width = 0;
    bool fullscreen = false;

private:
    const char* m_name;
    const char* m_group;
};

std::vector<std::string> g_events;  // "send <first key>" per message sent
// Belongs to the message being built: Alloc clears it and Send reads it. Two messages built at the
// same time would mix their keys, since every handle is the same address.
std::string g_firstKey;

ovp_telemetry_msg* Alloc()
{
    g_firstKey.clear();
    return reinterpret_cast<ovp_telemetry_msg*>(uintptr_t(0x2000));
}
int32_t AddKey(ovp_telemetry_msg*, ovp_span key)
{
    // Empty means no key has come yet, so later keys of the same message are ignored.
    if (g_firstKey.empty())
        g_firstKey.assign(key.data, key.length);
    return 0;
}
int32_t AddString(ovp_telemetry_msg*, ovp_span) { return 0; }
int32_t AddNumber(ovp_telemetry_msg*, double) { return 0; }
int32_t Map(ovp_telemetry_msg*) { return 0; }
void Free(ovp_telemetry_msg*) {}
int32_t Send(ovp_telemetry_msg*)
{
    // The entry is the first key alone, for instance "Config Display/Window"; values and later
    // keys do not show.
    g_events.push_back(g_firstKey);
    return 0;
}
int32_t Exit(uint32_t) { return 0; }
// Map fills both the begin and the end slot, as the events recorded here take no account of
// nesting.
const TelemetryClientApi kRecorder = {&Alloc, &AddKey, &AddString, &AddNumber, &Map, &Map, &Free, &Send, &Exit};

// A missing file reads as empty text, the same as an empty file, so tests that need a file to be
// absent ask stat instead.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The unnamed stream is closed at the end of the statement, so the text is written out before
    // the caller goes on. An existing file is replaced; missing folders are not created.
    std::ofstream(path) << text;
}

// The three Display presets differ in width (800, 1920, 1280), so the width read back tells which
// one was applied.
const char* const kLow = "<Display><Window><Width>800</Width><Fullscreen>false</Fullscreen></Window></Display>";
const char* const kHigh =
    "<Display default=\"1\"><Window><Width>1920</Width><Fullscreen>true</Fullscreen></Window></Display>";
const char* const kMedium =
    "<Display default=\"yes\"><Window><Width>1280</Width><Fullscreen>true</Fullscreen></Window></Display>";

class ConfigFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/kestro-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousDir = cwd;
        // Presets are found in "Config" relative to the working folder, so the process has to move
        // there before a manager loads. The previous folder is read first for TearDown to return
        // to.
        ASSERT_EQ(chdir(pattern), 0);
        mkdir("Config", 0755);
        mkdir("local", 0755);
        mkdir("roaming", 0755);
        // Set before UserDataFolders starts, so that user files land inside the scratch root, at
        // the path put together in m_userConfig below.
        setenv("KESTRO_LOCALAPPDATA_DIR", (m_root + "/local").c_str(), 1);
        setenv("KESTRO_ROAMINGAPPDATA_DIR", (m_root + "/roaming").c_str(), 1);
        fFileIO::Initialise(nullptr);
        UserDataFolders::Init("Orvane", "ConfigTest");
        m_userConfig = m_root + "/local/Orvane/ConfigTest/Config/";
        WritePreset("Low", kLow);
        WritePreset("High", kHigh);
        WritePreset("Medium", kMedium);
        // The file name gives the preset its name and the root element its group: this is preset
        // "Loud" of group "Audio", for the object "Mixer".
        WritePreset("Loud", "<Audio><Mixer><Width>1</Width><Fullscreen>0</Fullscreen></Mixer></Audio>");
        // Left unclosed on purpose, so each load in this fixture meets one preset that does not
        // parse.
        WritePreset("Broken", "<Display><Window>");
        g_events.clear();
        m_previousClient = fSetTelemetryClient(&kRecorder);
    }
    void TearDown() override
    {
        fSetTelemetryClient(m_previousClient);
        UserDataFolders::Shutdown();
        fFileIO::Shutdown();
        EXPECT_EQ(chdir(m_previousDir.c_str()), 0);
        // FTW_DEPTH hands over the contents before their folder, which remove needs because it
        // deletes only empty folders; FTW_PHYS keeps the walk from following symbolic links. The
        // working folder is left before its removal.
        nftw(m_root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    void WritePreset(const char* name, const char* text) { WriteFile(m_root + "/Config/" + name + ".config.xml", text); }
    std::string UserFile(const char* group) const { return m_userConfig + group + ".config.xml"; }

    std::string m_root;
    std::string m_previousDir;
    std::string m_userConfig;
    const TelemetryClientApi* m_previousClient = nullptr;
};

// Files may not grow past `bytes` in this process from here on; writes past it fail.
void LimitFileSizes(rlim_t bytes)
{
    // By default this signal ends the process at the first write past the limit; ignored, it lets
    // the write fail with an error the caller can handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    // The hard limit drops as well, so an ordinary process cannot raise it again. Call this only
    // in a child that is about to exit.
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

std::string Current(fConfigManager& manager, const char* group, const char* object)
{
    fConfigGroup* g = manager.LookupGroup(group);
    const fStringA* preset = g ? g->CurrentPreset(object) : nullptr;
    return preset && preset->CStr() ? preset->CStr() : "<none>";
}
} // namespace

TEST_F(ConfigFixture, PresetsLoadIntoTheirGroupsAndOneMarkedWithOneIsTheDefault)
{
    fConfigManager manager;
    // A preset that does not parse is shipped content refused: one line names it, and the run
    // counts it as refused content.
    const uint32_t faults = ContentFaults::Count();
    {
        CapturedLogLines log(" refused: ");
        manager.Load();
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("Configuration preset 'Config\\Broken.config.xml' refused: it is not a whole XML document"),
                  std::string::npos)
            << log.Lines()[0];
    }
    // Compared with the count taken before the load, since faults from earlier tests in the same
    // process may already be in it.
    EXPECT_EQ(ContentFaults::Count(), faults + 1);
    fConfigGroup* display = manager.LookupGroup("Display");
    ASSERT_NE(display, nullptr);
    fArray<fStringA> names;
    display->GetPresetNames(names);
    EXPECT_EQ(names.Count(), 3u);  // Low, High, Medium; "Broken" did not parse, "Custom" is left out
    fStringA preset;
    display->GetDefaultPresetName(preset);
    EXPECT_STREQ(preset.CStr(), "High");  // "yes" marks nothing
    ASSERT_NE(manager.LookupGroup("Audio"), nullptr);
    EXPECT_EQ(manager.LookupGroup("Video"), nullptr);
    // FindGroup gives a group where LookupGroup has just found none, so the lookup has to be
    // checked first.
    EXPECT_NE(manager.FindGroup("Video"), nullptr);

    WindowSettings window;
    fStringA applied;
    // No user file exists, so the object has no preset of its own and gets the default, whose name
    // comes back in the second argument.
    EXPECT_TRUE(manager.ApplyCurrentPreset(&window, &applied));
    EXPECT_STREQ(applied.CStr(), "High");
    EXPECT_EQ(window.width, 1920u);
    EXPECT_TRUE(window.fullscreen);
    // An object of a group without presets fails; storing it sends nothing.
    WindowSettings orphan("Window", "Video");
    EXPECT_FALSE(manager.ApplyCurrentPreset(&orphan));
    EXPECT_FALSE(manager.StoreAsCustom(&orphan));
    EXPECT_TRUE(g_events.empty());
}

TEST_F(ConfigFixture, CustomValuesAndCurrentPresetsSurviveASaveAndAFreshLoad)
{
    {
        fConfigManager manager;
        manager.Load();
        WindowSettings window;
        window.width = 1234;
        EXPECT_TRUE(manager.StoreAsCustom(&window));
        WindowSettings mixer("Mixer", "Audio");
        EXPECT_TRUE(manager.SetCurrentPreset(&mixer, fStringA("Loud")));
        // A refused name must leave the earlier choice standing: "Loud" is what the saved file
        // holds below.
        EXPECT_FALSE(manager.SetCurrentPreset(&mixer, fStringA("Quiet")));
        manager.Save();
    }
    const std::string display = ReadAll(UserFile("Display"));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(display.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n", 0), 0u) << display;
    EXPECT_NE(display.find("preset=\"Custom\""), std::string::npos) << display;
    EXPECT_NE(display.find("1234"), std::string::npos) << display;
    const std::string audio = ReadAll(UserFile("Audio"));
    EXPECT_NE(audio.find("<Mixer preset=\"Loud\""), std::string::npos) << audio;
    EXPECT_EQ(audio.find("Width"), std::string::npos) << audio;  // custom values only for "Custom"

    // The first manager is gone by now, so what this one knows can come only from the files on
    // disk.
    fConfigManager fresh;
    fresh.Load();
    EXPECT_EQ(Current(fresh, "Display", "Window"), "Custom");
    EXPECT_EQ(Current(fresh, "Audio", "Mixer"), "Loud");
    WindowSettings window;
    fStringA applied;
    EXPECT_TRUE(fresh.ApplyCurrentPreset(&window, &applied));
    EXPECT_STREQ(applied.CStr(), "Custom");
    EXPECT_EQ(window.width, 1234u);
    // The default preset "High" has true here, so false shows that the stored values were applied
    // and not the default's.
    EXPECT_FALSE(window.fullscreen);
}

TEST_F(ConfigFixture, StoringTheSameValuesTwiceSendsOneConfigEvent)
{
    fConfigManager manager;
    manager.Load();
    WindowSettings window;
    window.width = 1024;
    EXPECT_TRUE(manager.StoreAsCustom(&window));
    EXPECT_TRUE(manager.StoreAsCustom(&window));
    // The first store sends two events, one for the values and one for the change to "Custom"; the
    // second store changes neither and adds none.
    EXPECT_EQ(g_events, (std::vector<std::string>{"Config Display/Window", "ConfigPreset Display/Window"}));
    // Setting the preset that is already current sends nothing.
    g_events.clear();
    EXPECT_TRUE(manager.SetCurrentPreset(&window, fStringA("Custom")));
    EXPECT_TRUE(g_events.empty());
    window.width = 1025;
    EXPECT_TRUE(manager.StoreAsCustom(&window));
    // Only the width changed, from 1024 to 1025, while the preset was "Custom" already, so a
    // single event goes out.
    EXPECT_EQ(g_events, (std::vector<std::string>{"Config Display/Window"}));
}

TEST_F(ConfigFixture, UserElementsNamingNoPresetFallBackToTheDefault)
{
    WriteFile(UserFile("Display"),
              "<Display><Window preset=\"Ultra\"/><Other preset=\"\"/><Third preset=\"Low\"/></Display>");
    fConfigManager manager;
    manager.Load();
    // "Ultra" is no preset of the group and "Other" names an empty one; both are given the default
    // by name, while "Third" keeps its valid "Low".
    EXPECT_EQ(Current(manager, "Display", "Window"), "High");
    EXPECT_EQ(Current(manager, "Display", "Other"), "High");
    EXPECT_EQ(Current(manager, "Display", "Third"), "Low");
}

TEST_F(ConfigFixture, AUserFileStartingWithWhiteSpaceLeavesTheGroupOnItsDefault)
{
    WriteFile(UserFile("Display"), "\n<Display><Window preset=\"Low\"/></Display>");
    fConfigManager manager;
    manager.Load();
    // Nothing was taken from the file, so the object has no current preset at all, unlike an
    // element with an unknown preset, which is set to "High". Applying still falls back to the
    // default.
    EXPECT_EQ(Current(manager, "Display", "Window"), "<none>");
    WindowSettings window;
    fStringA applied;
    EXPECT_TRUE(manager.ApplyCurrentPreset(&window, &applied));
    EXPECT_STREQ(applied.CStr(), "High");
}

TEST_F(ConfigFixture, TheUsersCustomValuesReplaceAShippedCustomElement)
{
    // This file yields a preset named "Custom", the very name under which the user's own values
    // are held, so both supply values for the same object.
    WritePreset("Custom", "<Display><Window><Width>640</Width><Fullscreen>0</Fullscreen></Window></Display>");
    WriteFile(UserFile("Display"), "<Display><Window preset=\"Custom\"><Width>1600</Width><Fullscreen>1</Fullscreen>"
                                   "</Window></Display>");
    fConfigManager manager;
    manager.Load();
    WindowSettings window;
    EXPECT_TRUE(manager.ApplyCurrentPreset(&window));
    EXPECT_EQ(window.width, 1600u);
    EXPECT_TRUE(window.fullscreen);
    manager.Save();
    const std::string saved = ReadAll(UserFile("Display"));
    EXPECT_NE(saved.find("1600"), std::string::npos) << saved;
    // The shipped 640 must not be written back beside the user's 1600, or the next load would find
    // two sets of custom values.
    EXPECT_EQ(saved.find("640"), std::string::npos) << saved;
}

TEST_F(ConfigFixture, ASaveThatCannotWriteItsFileLeavesThePreviousUserFileIntact)
{
    const std::string previous = "<Display><Window preset=\"Low\"/></Display>";
    WriteFile(UserFile("Display"), previous);
    // Forked, not re-run: the child saves into this test's scratch folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The child alone gets the size limit, so this process can still write files. It leaves
    // through _exit, which skips the fixture's TearDown and so keeps the scratch folder for the
    // checks below. The XML declaration with its line end takes 41 of the 64 bytes, and the
    // Display element with its custom Window does not fit in the other 23, so the save must fail.
    EXPECT_EXIT(
        {
            fConfigManager manager;
            manager.Load();
            WindowSettings window;
            window.width = 4321;
            manager.StoreAsCustom(&window);
            LimitFileSizes(64);
            manager.Save();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadAll(UserFile("Display")), previous);
    struct stat st;
    // No partly written ".new" file may stay beside the user file.
    EXPECT_NE(stat((UserFile("Display") + ".new").c_str(), &st), 0);
}

// A damaged user file gives the defaults, as before, but is kept aside under another name and one
// line names it, so the quit's save of the defaults does not destroy what the user had.
TEST_F(ConfigFixture, ADamagedUserFileIsKeptAsideAndNamed)
{
    // In turn: elements left open, an empty file, bytes that are no XML, and a document that is
    // whole but for the space before it.
    const char* const cases[] = {"<Display><Window preset=\"Low\">", "", "\x01\xff<<", " <Display/>"};
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        WriteFile(UserFile("Display"), text);
        // Clears what the previous case kept aside, so the comparison below sees the copy made in
        // this round.
        std::remove((UserFile("Display") + ".damaged").c_str());
        std::vector<std::string> lines;
        {
            CapturedLogLines refusals("User configuration");
            fConfigManager manager;
            manager.Load();
            EXPECT_EQ(Current(manager, "Display", "Window"), "<none>");
            // This save writes the defaults under the user file's own name, so the old text
            // survives only if the load has moved it away first.
            manager.Save();
            // Copied out because the capture ends with this scope.
            lines = refusals.Lines();
        }
        EXPECT_EQ(ReadAll(UserFile("Display") + ".damaged"), text);
        EXPECT_NE(ReadAll(UserFile("Display")).find("<Display"), std::string::npos);
        // The filter leaves out the refusal of the "Broken" preset, which every load here also
        // logs.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Display.config.xml' cannot be read: kept as '"), std::string::npos) << lines[0];
    }
    // A whole file is read and left where it is, without a line.
    WriteFile(UserFile("Display"), "<Display><Window preset=\"Low\"/></Display>");
    // The last case left a kept copy behind; without this removal the stat at the end would find
    // that one.
    std::remove((UserFile("Display") + ".damaged").c_str());
    CapturedLogLines refusals("User configuration");
    fConfigManager manager;
    manager.Load();
    EXPECT_EQ(Current(manager, "Display", "Window"), "Low");
    EXPECT_TRUE(refusals.Lines().empty());
    struct stat st;
    EXPECT_NE(stat((UserFile("Display") + ".damaged").c_str(), &st), 0);
}
