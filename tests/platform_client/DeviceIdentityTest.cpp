// Device identity and settings folder: the fingerprint survives restarts, a missing or malformed
// per-user value is replaced (and the start tells which), and start-up makes the settings folders.
#include "PlatformTestServer.h"

#include <cstdlib>
#include <unistd.h>

using namespace ovptest;

namespace {

class DeviceIdentity : public ClientFixture {
protected:
    std::string GuidFile() const { return m_home + "/config/Orvane/Cryptography/MachineGuid"; }

    std::string Fingerprint()
    {
        if (Init() != 0)
            return "init failed";
        std::string value = Text(ovp_get_device_fingerprint());
        ovp_exit(0);
        return value;
    }
};

bool IsLowerHex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

TEST_F(DeviceIdentity, FingerprintIsStableAcrossRestartsAndKeptAfterExit)
{
    std::string first = Fingerprint();
    ASSERT_EQ(first.size(), 16u);
    EXPECT_TRUE(IsLowerHex(first)) << first;
    EXPECT_EQ(Text(ovp_get_device_fingerprint()), first) << "the value outlives ovp_exit";
    EXPECT_EQ(Fingerprint(), first);
    std::string stored;
    ASSERT_TRUE(ReadFile(GuidFile(), &stored));
    EXPECT_EQ(stored.size(), 37u);
    EXPECT_EQ(stored[8], '-');
    EXPECT_EQ(stored[14], '4') << "a version-4 GUID";
}

// Known answer: SHA-1 of the 72 bytes "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4" followed by the
// stored per-user text, computed outside the library (Python's hashlib); the fingerprint is the
// first 8 bytes of it in hexadecimal.
TEST_F(DeviceIdentity, FingerprintIsTheFirstEightBytesOfTheSha1OfBothGuids)
{
    struct Case {
        const char* machineId;
        const char* userGuid;
        const char* fingerprint;
    } cases[] = {
        {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", "abcdef01-2345-6789-abcd-ef0123456789", "a7001f7c8e1fefa9"},
        {"3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4", "abcdef01-2345-6789-abcd-ef0123456789", "a7001f7c8e1fefa9"},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", "ABCDEF01-2345-6789-ABCD-EF0123456789", "2cc2fe295cc1a74b"},
    };
    ASSERT_EQ(Fingerprint().size(), 16u); // makes the per-user folder
    for (const Case& c : cases) {
        WriteFile(m_home + "/machine-id", c.machineId);
        WriteFile(GuidFile(), c.userGuid);
        EXPECT_EQ(Fingerprint(), c.fingerprint) << c.machineId << " + " << c.userGuid;
    }
}

// A missing value is made and a malformed one replaced, and the start says which: a replaced value
// makes the platform see a new device, which the program names.
TEST_F(DeviceIdentity, MissingOrMalformedUserValueIsReplacedAndTheStartSaysSo)
{
    std::string first = Fingerprint();
    EXPECT_EQ(ovp_get_device_id_origin(), OVP_DEVICE_ID_MADE) << "the first start makes the value";
    EXPECT_EQ(Fingerprint(), first);
    EXPECT_EQ(ovp_get_device_id_origin(), OVP_DEVICE_ID_STORED);
    const char* malformed[] = {"", "short", "0123456789012345678901234567890123456", "\n\n\n",
                               "abcdef01-2345-6789-abcd-ef01234567"};
    std::string previous = first;
    unlink(GuidFile().c_str());
    std::string afterDelete = Fingerprint();
    EXPECT_NE(afterDelete, first);
    EXPECT_EQ(ovp_get_device_id_origin(), OVP_DEVICE_ID_MADE);
    previous = afterDelete;
    for (const char* text : malformed) {
        WriteFile(GuidFile(), text);
        std::string next = Fingerprint();
        EXPECT_EQ(next.size(), 16u);
        EXPECT_NE(next, previous) << "value '" << text << "' was kept";
        EXPECT_EQ(ovp_get_device_id_origin(), OVP_DEVICE_ID_REPLACED_DAMAGED) << "value '" << text << "'";
        std::string stored;
        ASSERT_TRUE(ReadFile(GuidFile(), &stored));
        EXPECT_EQ(stored.size(), 37u);
        previous = next;
    }
}

TEST_F(DeviceIdentity, StoredValueIsUsedAsStoredAndFingerprintStaysLowerCase)
{
    ASSERT_EQ(Init(), 0);
    ovp_exit(0);
    WriteFile(GuidFile(), "ABCDEF01-2345-6789-ABCD-EF0123456789");
    std::string upper = Fingerprint();
    EXPECT_TRUE(IsLowerHex(upper)) << upper;
    WriteFile(GuidFile(), "abcdef01-2345-6789-abcd-ef0123456789");
    EXPECT_NE(Fingerprint(), upper) << "the stored text enters the digest as it is";
    std::string stored;
    ASSERT_TRUE(ReadFile(GuidFile(), &stored));
    EXPECT_EQ(stored, "abcdef01-2345-6789-abcd-ef0123456789");
}

TEST_F(DeviceIdentity, MachineIdFormsAndFailures)
{
    std::string dashed = Fingerprint();
    WriteFile(m_home + "/machine-id", "3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4");
    EXPECT_EQ(Fingerprint(), dashed) << "the same machine id in GUID form gives the same identity";
    WriteFile(m_home + "/machine-id", "not a machine id");
    EXPECT_EQ(Init(), -1);
    unlink((m_home + "/machine-id").c_str());
    EXPECT_EQ(Init(), -1);
    EXPECT_EQ(ovp_exit(0), 2) << "a failed start leaves nothing behind";
}

TEST_F(DeviceIdentity, TwoUsersOfOneMachineDiffer)
{
    std::string first = Fingerprint();
    std::string other = m_home + "/other-user";
    ovp_span span = Span(other);
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_CONFIG_HOME, &span), 0);
    EXPECT_NE(Fingerprint(), first);
}

TEST_F(DeviceIdentity, StartUpMakesTheSettingsFolders)
{
    EXPECT_FALSE(FileExists(m_home + "/data/Orvane"));
    ASSERT_EQ(Init(), 0);
    EXPECT_TRUE(FileExists(m_home + "/data/Orvane/Platform"));
    ASSERT_EQ(ovp_exit(0), 0);
    ASSERT_EQ(Init(), 0) << "existing folders are fine";
    ASSERT_EQ(ovp_exit(0), 0);
    WriteFile(m_home + "/blocked", "");
    std::string blocked = m_home + "/blocked";
    ovp_span span = Span(blocked);
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_DATA_HOME, &span), 0);
    EXPECT_EQ(Init(), -1) << "the platform folder cannot be made under a file";
    EXPECT_EQ(ovp_exit(0), 2);
}

// The game's tests move the engine's user folders through the environment: with no folder given
// to the library, the per-user value and the settings folder follow them, ahead of the XDG
// variables, and nothing is written under those.
TEST_F(DeviceIdentity, UnsetFoldersFollowTheEngineUserFolders)
{
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_CONFIG_HOME, nullptr), 0);
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_DATA_HOME, nullptr), 0);
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    } saved[] = {{"KESTRO_ROAMINGAPPDATA_DIR", "", false}, {"KESTRO_LOCALAPPDATA_DIR", "", false},
                 {"XDG_CONFIG_HOME", "", false}, {"XDG_DATA_HOME", "", false}};
    for (Saved& s : saved)
        if (const char* v = getenv(s.name)) {
            s.value = v;
            s.present = true;
        }
    setenv("KESTRO_ROAMINGAPPDATA_DIR", (m_home + "/roaming").c_str(), 1);
    setenv("KESTRO_LOCALAPPDATA_DIR", (m_home + "/local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_home + "/xdg-config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_home + "/xdg-data").c_str(), 1);
    const int32_t started = Init();
    ovp_exit(0);
    for (const Saved& s : saved) {
        if (s.present)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
    ASSERT_EQ(started, 0);
    std::string stored;
    EXPECT_TRUE(ReadFile(m_home + "/roaming/Orvane/Cryptography/MachineGuid", &stored));
    EXPECT_EQ(stored.size(), 37u);
    EXPECT_TRUE(FileExists(m_home + "/local/Orvane/Platform"));
    EXPECT_FALSE(FileExists(m_home + "/xdg-config"));
    EXPECT_FALSE(FileExists(m_home + "/xdg-data"));
    // No temporary is left beside the value.
    EXPECT_FALSE(FileExists(m_home + "/roaming/Orvane/Cryptography/MachineGuid." + std::to_string(getpid()) + ".tmp"));
}
