// api.gameaudio: options tried out reach the world's audio queues at once, a rollback re-sends
// only what differs from the stored options, and a commit is stored as the player's "Custom"
// preset that the next run reads back.
#include "Src/Game/Script/GameAudioAPI.h"
#include "Src/Game/World/GameAudioMessages.h"
#include "application/fConfigManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"
#include "tests/Src/Game/Script/ScriptConfigFolder.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
class GameAudioScript : public ParkScriptWorld
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Enter("GameAudio", [] {
            // The shipped "Audio" group with its one default preset, as the game's content has it.
            std::filesystem::copy_file(std::string(KESTRO_TESTS_DIR) + "/../content/config/Volume.config.xml",
                                       "Config/Volume.config.xml");
        }));
        ParkScriptWorld::SetUp();
        MessageTypeRegistry::Global().NumberTypes();
    }
    void TearDown() override
    {
        m_folder.Leave();
        ParkScriptWorld::TearDown();
    }

    // What the audio queues delivered since the last call, as text: "v0.3" for a volume, "m" and
    // four pairs ("-" unchanged, "1" muted, "0" unmuted) for a mute change.
    std::string Sent(Messaging::Manager& m)
    {
        m.DeliverRemainingMessages();
        std::string out;
        out.swap(m_sent);
        return out;
    }

    // Records the world's 'svch' and 'mute' messages while the body runs on the park.
    template <typename Body>
    void WithAudioPark(fConfigManager& manager, Body body)
    {
        manager.Load();
        config = &manager;
        WithPark([&](GameWorld& world) {
            Messaging::Manager& m = *world.GetMessageManager();
            Messaging::MessageReceiver* receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
                for (const Messaging::Message* message : batch)
                {
                    if (message->code == Game::SetVolumeMessage::kCode)
                    {
                        char text[32];
                        std::snprintf(text, sizeof text, "v%g ", static_cast<const Game::SetVolumeMessage*>(message)->volume);
                        m_sent += text;
                        continue;
                    }
                    m_sent += "m";
                    for (const Game::MuteChange::Pair& p : static_cast<const Game::MuteMessage*>(message)->change.pairs)
                        m_sent += p.changed ? (p.muted ? '1' : '0') : '-';
                    m_sent += " ";
                }
            });
            const uint32_t codes[] = {Game::SetVolumeMessage::kCode, Game::MuteMessage::kCode};
            for (uint32_t code : codes)
                m.GetQueue(m.FindType(code)->typeIndex).AddReceiver(&receiver, Messaging::ReceiverKind::Main);
            body(world, m);
            for (uint32_t code : codes)
                m.GetQueue(m.FindType(code)->typeIndex).RemoveReceiver(&receiver);
            receiver->Release();
        });
        config = nullptr;
    }

    ScriptConfigFolder m_folder;
    std::string m_sent;
};
} // namespace

TEST_F(GameAudioScript, OptionsAreSentLiveRolledBackToTheStoredOnesAndCommittedForTheNextRun)
{
    fConfigManager first;
    WithAudioPark(first, [&](GameWorld&, Messaging::Manager& m) {
        ASSERT_EQ(Run("local o = apis.gameaudio:GetCurrentOptions()\n"
                      "assert(o.nVolume == 0.75 and o.bMuteSFX == false and o.bMuteMenuMusic == false)\n"
                      "assert(o.bMuteRideMusic == false and o.bMuteGUI == false)\n"
                      "apis.gameaudio:SetVolume()\n"
                      "apis.gameaudio:SetVolume(2.5)\n"
                      "apis.gameaudio:MuteSFX('yes')\n"
                      "apis.gameaudio:MuteRideMusic(1)\n"
                      "apis.gameaudio:MuteGUI(true)"),
                  "");
        EXPECT_EQ(Sent(m), "v0 v2.5 m0--- m--0- m---1 ") << "only the boolean true mutes; no clamping";
        // The applied values (2.5, GUI muted) differ from the stored defaults in volume and one mute.
        ASSERT_EQ(Run("apis.gameaudio:MuteSFX(true)\n"
                      "assert(apis.gameaudio:GetCurrentOptions().nVolume == 0.75, 'the stored volume, not the tried one')\n"
                      "apis.gameaudio:RollbackOptionChanges()"),
                  "");
        // The queues deliver by type: volumes before mutes.
        EXPECT_EQ(Sent(m), "v0.75 m1--- m0--0 ");
        ASSERT_EQ(Run("apis.gameaudio:RollbackOptionChanges()\n"
                      "apis.gameaudio:SetVolume(0.3)\n"
                      "apis.gameaudio:RollbackOptionChanges()"),
                  "");
        EXPECT_EQ(Sent(m), "v0.3 v0.75 ") << "nothing differs after a rollback; no mute message for a volume";
        // Tried values committed: the rollback after it has nothing to send.
        ASSERT_EQ(Run("apis.gameaudio:SetVolume(0.5)\n"
                      "apis.gameaudio:MuteGUI(true)\n"
                      "apis.gameaudio:CommitOptionChanges({ nVolume = '0.5', bMuteGUI = 0, bMuteSFX = false })\n"
                      "apis.gameaudio:RollbackOptionChanges()\n"
                      "local o = apis.gameaudio:GetCurrentOptions()\n"
                      "assert(o.nVolume == 0.5 and o.bMuteGUI == true and o.bMuteSFX == false)"),
                  "");
        EXPECT_EQ(Sent(m), "v0.5 m---1 ");
    });

    // Written to the player's file as the program does when it ends.
    first.Save();
    // The next run reads the "Custom" preset back; its first rollback re-sends what differs from
    // the defaults the applied copy starts with.
    fConfigManager second;
    WithAudioPark(second, [&](GameWorld&, Messaging::Manager& m) {
        ASSERT_EQ(Run("local o = apis.gameaudio:GetCurrentOptions()\n"
                      "assert(o.nVolume == 0.5 and o.bMuteGUI == true and o.bMuteRideMusic == false)\n"
                      "apis.gameaudio:RollbackOptionChanges()\n"
                      "apis.gameaudio:CommitOptionChanges()\n"
                      "o = apis.gameaudio:GetCurrentOptions()\n"
                      "assert(o.nVolume == 0 and o.bMuteGUI == false, 'no table stores volume 0 and no mutes')"),
                  "");
        EXPECT_EQ(Sent(m), "v0.5 m---1 ");
    });
}
