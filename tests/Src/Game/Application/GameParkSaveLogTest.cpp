// The park-save scenarios' runs. QLM.final.headless.parksave saves the shipped park once it has
// set itself up (its cases, "TheSavedRun...", read that run's log and save); QLM.final.headless.
// parkfromsave sets the park up from that save in a second run and saves it again (its cases,
// "TheLoadedRun...", read both runs' logs, QLM_SAVED_GAME_LOG naming the first, and both saves in
// QLM_SAVES). Skipped without a log.
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> ReadLines(const char* path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Takes a copy of its block's bytes, whatever they hold.
class BlockCopy final : public Serialisation::WorldSerialisationClient
{
public:
    void Save(Serialisation::Writer&) override {}
    bool AcceptsOlderVersion(uint32_t) override { return true; }
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override
    {
        auto& binary = static_cast<Serialisation::BinaryReader&>(reader);
        bytes.assign(binary.GetCursor(), binary.GetCursor() + binary.BytesLeft());
        version = savedVersion;
        staged = true;
        return true;
    }
    void Load(Serialisation::Reader&, uint32_t) override {}
    std::vector<uint8_t> bytes;
    uint32_t version = 0;
    bool staged = false;
};

// The client blocks of the world save at path, by client name; empty when it does not load.
std::map<std::string, BlockCopy> ClientBlocks(const std::string& path)
{
    static const char* const kClients[] = {"Paths", "VoxelTerrain", "PlacementPartData", "Track"};
    std::map<std::string, BlockCopy> blocks;
    Serialisation::WorldSerialisation world;
    world.Initialise(nullptr, nullptr, "ParkSaveCheck");
    for (const char* name : kClients)
        world.RegisterClient(name, 0xFFFFFFFFu, &blocks[name]);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool loaded = !file.empty() && world.LoadWorldFromBytes(file.data(), file.size(), path.c_str());
    for (const char* name : kClients)
        world.UnregisterClient(name);
    if (!loaded)
        blocks.clear();
    return blocks;
}

// The scenario's steps in a log, without their prefix.
std::vector<std::string> Steps(const std::vector<std::string>& lines)
{
    const std::string head = "[Game] Park Park: the save scenario: ";
    std::vector<std::string> steps;
    for (const std::string& line : lines)
        if (line.rfind(head, 0) == 0)
            steps.push_back(line.substr(head.size()));
    return steps;
}

// The area lines of the terrain, terrain editor, paths, scenery, track and trains that the run
// logged last (as it quit), with what names one run's objects or work rather than the park masked: the terrain's
// entity id, the editor's previews drawn (the saving run previewed its hill), the path system's
// revision (a load commits the network at once) and its count of geometry payloads posted (one per
// commit).
std::vector<std::string> LastAreaLines(const std::vector<std::string>& lines)
{
    static const char* const kAreas[] = {"terrain: ", "terrain editor: ", "paths: ", "scenery: ", "track: ", "trains: "};
    std::vector<std::string> last(std::size(kAreas));
    for (const std::string& line : lines)
        for (size_t i = 0; i < std::size(kAreas); ++i)
            if (line.rfind(std::string("[Game] Park Park: ") + kAreas[i], 0) == 0)
                last[i] = line;
    last[0] = std::regex_replace(last[0], std::regex("entity \\d+"), "entity #");
    last[1] = std::regex_replace(last[1], std::regex("previews drawn \\d+, preview triangles \\d+"), "previews #");
    last[2] = std::regex_replace(last[2], std::regex("revision \\d+"), "revision #");
    last[2] = std::regex_replace(last[2], std::regex("payloads \\d+"), "payloads #");
    return last;
}

class ParkSaveLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("QLM_GAME_LOG");
        if (!path || !path[0])
            GTEST_SKIP() << "QLM_GAME_LOG names no log of the program";
        lines = ReadLines(path);
        ASSERT_FALSE(lines.empty()) << path;
        const char* saves = std::getenv("QLM_SAVES");
        savesFolder = saves ? saves : "";
    }
    std::vector<std::string> lines;
    std::string savesFolder;
};

class ParkSaveLogBothRuns : public ParkSaveLog
{
protected:
    void SetUp() override
    {
        ParkSaveLog::SetUp();
        if (IsSkipped())
            return;
        const char* saved = std::getenv("QLM_SAVED_GAME_LOG");
        ASSERT_TRUE(saved && saved[0]) << "QLM_SAVED_GAME_LOG names the saving run's log";
        savedLines = ReadLines(saved);
        ASSERT_FALSE(savedLines.empty()) << saved;
        ASSERT_FALSE(savesFolder.empty()) << "QLM_SAVES names the runs' saved games";
    }
    std::vector<std::string> savedLines;
};
} // namespace

// The shipped park, once its paths, pieces and path props are in and a hill has been drawn on its
// ground, is saved; the save holds its terrain, its path network, its placed pieces and its coaster.
TEST_F(ParkSaveLog, TheSavedRunSavesTheShippedParkWithItsTerrainPathsAndPieces)
{
    const std::vector<std::string> steps = Steps(lines);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].rfind("hill drawn (committable true): ground at its top ", 0), 0u) << steps[0];
    EXPECT_EQ(steps[1].rfind("ground at the hill ", 0), 0u) << steps[1];
    EXPECT_EQ(steps[2], "saved \\UserSaveGames\\ParkSaved.sav: true");
    ASSERT_FALSE(savesFolder.empty());
    std::map<std::string, BlockCopy> blocks = ClientBlocks(savesFolder + "/ParkSaved.sav");
    ASSERT_EQ(blocks.size(), 4u);
    for (auto& [name, block] : blocks)
    {
        EXPECT_TRUE(block.staged) << name;
        EXPECT_GT(block.bytes.size(), 64u) << name;
    }
    // The terrain's grid of 512 x 256 x 512 voxels is in the save, not only its entity.
    EXPECT_GT(blocks["VoxelTerrain"].bytes.size(), 100000u);
    // The network saved is the settled one: seventeen valid parts with the arch's and the two
    // booths' join parts, the carousel's two and the coaster station's two, the rides' queues and
    // their four walks from the ring.
    const std::vector<std::string> last = LastAreaLines(lines);
    EXPECT_NE(last[2].find("parts 17;"), std::string::npos) << last[2];
    EXPECT_NE(last[2].find("join parts 7, valid 17 of 17"), std::string::npos) << last[2];
}

// The second run sets the park up from that save alone (its park script lays no path and places no
// piece): it logs the same terrain, ground, path network and placed pieces as the run that saved
// it, the hill drawn before the save stands (the terrain was not filled again from its height map),
// its coaster comes back with the same sections, rails and segments (the track and trains lines),
// and the park saved again gives the same "Paths", terrain, placement and "Track" streams, byte for
// byte.
TEST_F(ParkSaveLogBothRuns, TheLoadedRunLogsTheSavedParkAndSavesItAgainToTheSameStreams)
{
    const std::vector<std::string> steps = Steps(lines);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], "the park was set up from \\UserSaveGames\\ParkSaved.sav: loaded true; terrain true, path "
                        "system true, terrain found true, network true, primary is the loaded system true");
    const std::vector<std::string> savedSteps = Steps(savedLines);
    ASSERT_EQ(savedSteps.size(), 3u);
    EXPECT_EQ(steps[1], savedSteps[1]);
    float before = 0.0f, after = 0.0f;
    ASSERT_EQ(std::sscanf(savedSteps[0].c_str(), "hill drawn (committable true): ground at its top %f before", &before), 1);
    ASSERT_EQ(std::sscanf(steps[1].c_str(), "ground at the hill %f", &after), 1);
    EXPECT_GT(after, before + 0.5f) << "the hill stands in the loaded terrain";
    EXPECT_EQ(steps[2], "saved \\UserSaveGames\\ParkResaved.sav: true");

    const std::vector<std::string> saved = LastAreaLines(savedLines), loaded = LastAreaLines(lines);
    for (size_t i = 0; i < saved.size(); ++i)
    {
        EXPECT_FALSE(saved[i].empty()) << i;
        EXPECT_EQ(loaded[i], saved[i]);
    }

    std::map<std::string, BlockCopy> first = ClientBlocks(savesFolder + "/ParkSaved.sav");
    std::map<std::string, BlockCopy> again = ClientBlocks(savesFolder + "/ParkResaved.sav");
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(again.size(), 4u);
    for (auto& [name, block] : first)
    {
        EXPECT_EQ(again[name].version, block.version) << name;
        EXPECT_TRUE(again[name].bytes == block.bytes) << name << ": " << block.bytes.size() << " bytes saved, "
                                                        << again[name].bytes.size() << " saved again";
    }
}
