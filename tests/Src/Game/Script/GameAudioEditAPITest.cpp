// api.gameaudio's edit sounds: building and brush operations on an edit's change list sound as
// the list is committed, undone and redone, building sounds only once the loading gate is open;
// the brush stroke starts, moves and stops by the edit audio's rules, and the world's audio
// messages reach the recording sink and, through it, the shell's audio.
#include "Src/Game/Script/GameAudioAPI.h"
#include "Src/Game/World/EditAudioService.h"
#include "Src/Game/World/GameAudioMessages.h"
#include "Src/Game/World/RecordingAudioSink.h"
#include "application/ShellSystems.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/utilities/fSoundId.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "scripting/engine/UndoAPI.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"
#include "undo/UndoChangeList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using Kestro::Undo::Operation;
using Kestro::Undo::UndoChangeList;

namespace
{
// Names of the sound ids the cases use, for readable expectations.
std::string SoundName(uint32_t id)
{
    static const char* const kNames[] = {"Place", "Remove", "Move", "MoveStop", "Default_Movement_Sound",
                                         "Terrain_Sculpt_Push", "Terrain_Sculpt_Push_Undo", "Terrain_Sculpt_Push_Redo",
                                         "Terrain_Sculpt_Push_stop", "Terrain_Sculpt_Pull", "Terrain_Sculpt_Pull_stop",
                                         "Terrain_Paint", "Terrain_Paint_Stop", "Terrain_Sculpt_Paint_Invalid",
                                         "Paint_Rock", "Paint_Sand", "Paint_Grass"};
    if (id == 0)
        return "none";
    for (const char* n : kNames)
        if (fSoundIdFromName(n) == id)
            return n;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

std::string At(const Game::AudioPosition& p)
{
    char text[48];
    std::snprintf(text, sizeof text, "(%g %g %g)", double(p.x), double(p.y), double(p.z));
    return text;
}

struct EditTestSounds final : PlacementSoundLookup
{
    PlacementSoundEvents Find(EntityID entity) const override
    {
        if (entity != 77 && entity != 78)
            return {};
        return {fSoundIdFromName("Place"), fSoundIdFromName("Remove"), fSoundIdFromName("Move"),
                fSoundIdFromName("MoveStop")};
    }
};

struct AudioShellRecorder final : ShellSystems
{
    void Step(const char*, const char*) override {}
    void SetAudioState(const char* group, const char* state) override { calls += std::string(group) + "=" + state + " "; }
    void SetAudioVolumes(float volume, bool a, bool b, bool c, bool d) override
    {
        char text[48];
        std::snprintf(text, sizeof text, "volume %g %d%d%d%d ", double(volume), a, b, c, d);
        calls += text;
    }
    std::string calls;
};

class GameAudioEdits : public ParkScriptWorld
{
protected:
    void SetUp() override
    {
        ParkScriptWorld::SetUp();
        MessageTypeRegistry::Global().NumberTypes();
    }

    // Records the edit sounds in the order the world's queues deliver them while the body runs.
    template <typename Body>
    void WithEditPark(Body body)
    {
        WithPark([&](GameWorld& world) {
            Messaging::Manager& m = *world.GetMessageManager();
            Messaging::MessageReceiver* receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
                for (const Messaging::Message* message : batch)
                    Record(*message);
            });
            const uint32_t codes[] = {Game::PlacementAudioMessage::kCode, Game::MovementAudioMessage::kCode,
                                      Game::LandscapeAudioMessage::kCode};
            for (uint32_t code : codes)
                m.GetQueue(m.FindType(code)->typeIndex).AddReceiver(&receiver, Messaging::ReceiverKind::Main);
            m_list = UndoChangeList::Create(nullptr, false);
            LuaScript::PushObject(L, m_list.Get());
            Kestro::Lua::lua_setglobal(L, "edit");
            body(world, m);
            Run("edit = nil");
            m_list = fRefHandle<UndoChangeList>();
            for (uint32_t code : codes)
                m.GetQueue(m.FindType(code)->typeIndex).RemoveReceiver(&receiver);
            receiver->Release();
        });
    }

    void Record(const Messaging::Message& message)
    {
        if (message.code == Game::PlacementAudioMessage::kCode)
        {
            const auto& p = static_cast<const Game::PlacementAudioMessage&>(message);
            m_sent += "plaa " + std::to_string(p.alternation) + " " + SoundName(p.event) + " " + At(p.position) + "; ";
        }
        else if (message.code == Game::MovementAudioMessage::kCode)
        {
            const Game::MovementAudio& a = static_cast<const Game::MovementAudioMessage&>(message).audio;
            m_sent += std::string("mova ") + (a.start ? "start " : "stop ") + SoundName(a.event) +
                      (a.start ? " " + At(a.position) : std::string()) + "; ";
        }
        else
        {
            const Game::LandscapeAudio& a = static_cast<const Game::LandscapeAudioMessage&>(message).audio;
            std::string parts;
            if (a.hasStop)
                parts += " stop " + SoundName(a.stopEvent);
            if (a.hasStart)
                parts += " start " + SoundName(a.startEvent);
            if (a.hasLocation)
            {
                char text[64];
                std::snprintf(text, sizeof text, " at %s r %g i %g v %g", At(a.position).c_str(), double(a.radius),
                              double(a.intensity), double(a.velocity));
                parts += text;
            }
            if (a.hasMaterial)
                parts += " material " + SoundName(a.material);
            m_sent += "lana" + parts + "; ";
        }
    }

    // What the queues delivered since the last call.
    std::string Sent(Messaging::Manager& m)
    {
        m.DeliverRemainingMessages();
        std::string out;
        out.swap(m_sent);
        return out;
    }

    // One step of the edit's change list; its operations finish at once.
    void Step(void (Operation::*step)(Kestro::Undo::CompletionView))
    {
        Kestro::Undo::OperationComplete::Handles token = Kestro::Undo::OperationComplete::Create();
        (m_list.Get()->*step)(std::move(token.view));
        EXPECT_TRUE(token.owner.IsComplete());
    }
    // A new edit in the global `edit`, previewing.
    void NewPreviewedEdit()
    {
        m_list = UndoChangeList::Create(nullptr, false);
        LuaScript::PushObject(L, m_list.Get());
        Kestro::Lua::lua_setglobal(L, "edit");
        Step(&Operation::Preview);
    }
    void CommitUndoRedo(Messaging::Manager& m, std::vector<std::string>& out)
    {
        Step(&Operation::CommitPreview);
        out.push_back(Sent(m));
        Step(&Operation::Undo);
        out.push_back(Sent(m));
        Step(&Operation::Do);
        out.push_back(Sent(m));
    }

    fRefHandle<UndoChangeList> m_list;
    std::string m_sent;
};
} // namespace

TEST_F(GameAudioEdits, BuildingSoundsFollowTheEditOnlyOnceLoadingHasFinished)
{
    WithEditPark([&](GameWorld& world, Messaging::Manager& m) {
        // Before the park's script has finished loading: the same edit is silent.
        NewPreviewedEdit();
        ASSERT_EQ(Run("local token, done = apis.gameaudio:AddBuildingAudioNoEntity(edit, vector3(1, 2, 3), 'Place', 'Remove')\n"
                      "assert(token ~= nil and api.undo.IsOperationComplete(done), 'previewed at once')"),
                  "");
        std::vector<std::string> steps;
        CommitUndoRedo(m, steps);
        EXPECT_EQ(steps, (std::vector<std::string>{"", "", ""}));
        EXPECT_TRUE(world.GetPlacementAudio()->LoadingGate());

        ASSERT_EQ(Run("apis.gameaudio:FinishedLoading()"), "");
        // Added to a previewing list: previewed at once, silent until committed. The removal
        // plays its events the other way round; both alternate the placement sound objects.
        const struct
        {
            const char* call;
            std::vector<std::string> steps;
        } cases[] = {
            {"apis.gameaudio:AddBuildingAudioNoEntity(edit, vector3(1, 2, 3), 'Place', 'Remove')",
             {"plaa 1 Place (1 2 3); ", "plaa 0 Remove (1 2 3); ", "plaa 1 Place (1 2 3); "}},
            {"apis.gameaudio:RemoveBuildingAudioNoEntity(edit, vector3(4, 5, 6), 'Place', 'Remove')",
             {"plaa 0 Remove (4 5 6); ", "plaa 1 Place (4 5 6); ", "plaa 0 Remove (4 5 6); "}},
            // No place and no names: the operation exists and plays nothing at the origin.
            {"assert(apis.gameaudio:AddBuildingAudioNoEntity(edit) ~= nil)",
             {"plaa 1 none (0 0 0); ", "plaa 0 none (0 0 0); ", "plaa 1 none (0 0 0); "}},
            // A move plays its one event where it arrives; redone it leaves silently, undone it
            // sounds back at the start. The fifth argument is not read.
            {"apis.gameaudio:MoveBuildingAudioNoEntity(edit, vector3(1, 0, 0), vector3(2, 0, 0), 'Move', 'Place')",
             {"plaa 0 Move (2 0 0); ", "plaa 1 Move (1 0 0); plaa 0 none (2 0 0); ",
              "plaa 1 none (1 0 0); plaa 0 Move (2 0 0); "}},
        };
        for (const auto& c : cases)
        {
            NewPreviewedEdit();
            ASSERT_EQ(Run(c.call), "") << c.call;
            EXPECT_EQ(Sent(m), "") << c.call << ": the preview is silent";
            steps.clear();
            CommitUndoRedo(m, steps);
            EXPECT_EQ(steps, c.steps) << c.call;
        }

        // Without a change list: an argument error.
        const std::string error = Run("apis.gameaudio:AddBuildingAudioNoEntity(nil, vector3(1, 2, 3))");
        EXPECT_NE(error.find("must be a Kestro::Undo::UndoChangeList"), std::string::npos) << error;
    });
}

TEST_F(GameAudioEdits, EntityOperationsTakeTheirPlaceAndSoundsFromTheEntity)
{
    WithEditPark([&](GameWorld& world, Messaging::Manager& m) {
        EditTestSounds sounds;
        world.GetPlacementAudio()->SetSounds(&sounds);
        auto* transforms = static_cast<TransformManager*>(
            FindComponentManagerByName(*world.GetComponentManagers(), "Transform"));
        ASSERT_NE(transforms, nullptr);
        TransformSpec spec;
        spec.position = fVector3(10.0f, 0.0f, 5.0f);
        ASSERT_TRUE(transforms->AddComponentToEntity(77, spec, nullptr));
        ASSERT_EQ(Run("apis.gameaudio:FinishedLoading()"), "");

        // The movement loop plays while the add is previewed; the commit stops it and places.
        NewPreviewedEdit();
        ASSERT_EQ(Run("apis.gameaudio:AddBuildingAudio(edit, 77)"), "");
        EXPECT_EQ(Sent(m), "mova start Move (10 0 5); ");
        transforms->SetLocalPosition(77, fVector3(12.0f, 0.0f, 5.0f));
        std::vector<std::string> steps;
        CommitUndoRedo(m, steps);
        // The queues deliver by type: placements before movements.
        EXPECT_EQ(steps, (std::vector<std::string>{"plaa 1 Place (12 0 5); mova stop MoveStop; ",
                                                   "plaa 0 Remove (12 0 5); ", "plaa 1 Place (12 0 5); "}));

        // A move takes its start when the method runs and its target when the list commits.
        NewPreviewedEdit();
        ASSERT_EQ(Run("apis.gameaudio:MoveBuildingAudio(edit, '77')"), "");
        transforms->SetLocalPosition(77, fVector3(20.0f, 0.0f, 5.0f));
        steps.clear();
        CommitUndoRedo(m, steps);
        EXPECT_EQ(steps, (std::vector<std::string>{"plaa 0 Place (20 0 5); ",
                                                   "plaa 1 Place (12 0 5); plaa 0 none (20 0 5); ",
                                                   "plaa 1 none (12 0 5); plaa 0 Place (20 0 5); "}));

        // A cancelled preview stops the loop; previewed again, the commit stops it again. An
        // entity without a transform sounds at the origin; one without sounds plays nothing.
        NewPreviewedEdit();
        ASSERT_EQ(Run("apis.gameaudio:AddBuildingAudio(edit, 78)\n"
                      "apis.gameaudio:RemoveBuildingAudio(edit, 79)"),
                  "");
        EXPECT_EQ(Sent(m), "mova start Move (0 0 0); ");
        Step(&Operation::CancelPreview);
        Step(&Operation::Preview);
        Step(&Operation::CommitPreview);
        EXPECT_EQ(Sent(m), "plaa 1 Place (0 0 0); plaa 0 none (0 0 0); "
                           "mova stop MoveStop; mova start Move (0 0 0); mova stop MoveStop; ");
        world.GetPlacementAudio()->SetSounds(nullptr);
    });
}

TEST_F(GameAudioEdits, BrushStrokesStartOnceMoveAndStopByTheEditAudiosRules)
{
    WithEditPark([&](GameWorld& world, Messaging::Manager& m) {
        // The world's frame step divides the brush's travel.
        world.GetPlacementAudio()->step = 0.5f;
        // Brush sounds are not gated. A stroke's first step starts its sound and the next moves it.
        NewPreviewedEdit();
        ASSERT_EQ(Run("apis.gameaudio:PushLandscapeAudio(edit, vector3(0, 0, 0), 4, 0.5, true)\n"
                      "apis.gameaudio:PushLandscapeAudio(edit, vector3(3, 0, 4), 4, 0.5, false)"),
                  "");
        Step(&Operation::CommitPreview);
        EXPECT_EQ(Sent(m), "lana start Terrain_Sculpt_Push at (0 0 0) r 4 i 0.5 v 0; lana at (3 0 4) r 4 i 0.5 v 10; ");
        // Two stops send one message; an invalid sound without a stroke sends nothing.
        ASSERT_EQ(Run("apis.gameaudio:StopTerrainEditAudio()\n"
                      "apis.gameaudio:StopTerrainEditAudio()\n"
                      "apis.gameaudio:InvalidTerrainEditAudio()"),
                  "");
        EXPECT_EQ(Sent(m), "lana stop Terrain_Sculpt_Push_stop; ");
        // Undone (last step first), the stroke sounds once, at the first step undone; redone, its
        // starting step starts the redo sound. Neither makes the push current again.
        Step(&Operation::Undo);
        EXPECT_EQ(Sent(m), "lana start Terrain_Sculpt_Push_Undo at (3 0 4) r 4 i 0.5 v 0; lana at (0 0 0) r 4 i 0.5 v 10; ");
        Step(&Operation::Do);
        EXPECT_EQ(Sent(m), "lana start Terrain_Sculpt_Push_Redo at (0 0 0) r 4 i 0.5 v 0; lana at (3 0 4) r 4 i 0.5 v 10; ");
        ASSERT_EQ(Run("apis.gameaudio:StopTerrainEditAudio()"), "");
        EXPECT_EQ(Sent(m), "") << "no stroke is current after an undo or a redo";

        // A paint step picks the material no other weight reaches; a pull after it stops the paint.
        NewPreviewedEdit();
        ASSERT_EQ(Run("apis.gameaudio:PaintLandscapeAudio(edit, vector3(0, 0, 0), 2, 1, 0.5, 0.5, 0.0, true)\n"
                      "apis.gameaudio:PaintLandscapeAudio(edit, vector3(0, 0, 0), 2, 1, 0.6, 0.5, 0.5, false)"),
                  "");
        Step(&Operation::CommitPreview);
        EXPECT_EQ(Sent(m), "lana start Terrain_Paint at (0 0 0) r 2 i 1 v 0 material Paint_Grass; "
                           "lana at (0 0 0) r 2 i 1 v 0 material Paint_Rock; ");
        ASSERT_EQ(Run("apis.gameaudio:InvalidTerrainEditAudio()\n"
                      "apis.gameaudio:UpdateTerrainEditAudioLocation(vector3(0, 0, 1), 3, 0.25)"),
                  "");
        EXPECT_EQ(Sent(m), "lana start Terrain_Sculpt_Paint_Invalid; lana at (0 0 1) r 3 i 0.25 v 2; ");
        NewPreviewedEdit();
        ASSERT_EQ(Run("apis.gameaudio:PullLandscapeAudio(edit, vector3(0, 0, 1), 1, 1, true)"), "");
        Step(&Operation::CommitPreview);
        EXPECT_EQ(Sent(m), "lana stop Terrain_Paint_Stop start Terrain_Sculpt_Pull at (0 0 1) r 1 i 1 v 0; ");
    });
}

// A collected token leaves its operation in the change list, which still plays it.
TEST_F(GameAudioEdits, ACollectedTokenLeavesItsOperationWorking)
{
    WithEditPark([&](GameWorld&, Messaging::Manager& m) {
        ASSERT_EQ(Run("apis.gameaudio:FinishedLoading()"), "");
        NewPreviewedEdit();
        ASSERT_EQ(Run("local token = apis.gameaudio:AddBuildingAudioNoEntity(edit, vector3(1, 1, 1), 'Place', 'Remove')\n"
                      "token = nil\n"
                      "collectgarbage()"),
                  "");
        std::vector<std::string> steps;
        CommitUndoRedo(m, steps);
        EXPECT_EQ(steps, (std::vector<std::string>{"plaa 1 Place (1 1 1); ", "plaa 0 Remove (1 1 1); ",
                                                   "plaa 1 Place (1 1 1); "}));
    });
}

// The sink hands volumes and mute states to the shell's audio and counts sounds by event where
// they sounded.
TEST_F(GameAudioEdits, TheSinkPassesVolumesAndMutesToTheShellAndCountsSoundsByEvent)
{
    AudioShellRecorder shell;
    audioShell = &shell;
    WithEditPark([&](GameWorld& world, Messaging::Manager& m) {
        ASSERT_EQ(Run("apis.gameaudio:SetVolume(0.5)\n"
                      "apis.gameaudio:MuteGUI(true)\n"
                      "apis.gameaudio:MuteSFX(true)\n"
                      "apis.gameaudio:RollbackOptionChanges()\n"
                      "apis.gameaudio:FinishedLoading()"),
                  "");
        NewPreviewedEdit();
        ASSERT_EQ(Run("apis.gameaudio:AddBuildingAudioNoEntity(edit, vector3(1, 2, 3), 'Place', 'Remove')\n"
                      "apis.gameaudio:AddBuildingAudioNoEntity(edit, vector3(4, 5, 6), 'Place', 'Remove')\n"
                      "apis.gameaudio:PushLandscapeAudio(edit, vector3(7, 8, 9), 1, 1, true)"),
                  "");
        std::vector<std::string> steps;
        CommitUndoRedo(m, steps);
        ASSERT_EQ(Run("apis.gameaudio:StopTerrainEditAudio()"), "");
        Sent(m);
        // Queues deliver by type: both volumes before the mutes.
        EXPECT_EQ(shell.calls, "volume 0.5 0000 volume 0.75 0000 GUI_Mute=Muted SFX_Mute=Muted SFX_Mute=Unmuted "
                               "GUI_Mute=Unmuted ");
        const RecordingAudioSink::Counts c = world.GetAudioSink()->Snapshot();
        EXPECT_EQ(c.messages[RecordingAudioSink::kVolume], 2u);
        EXPECT_EQ(c.messages[RecordingAudioSink::kMute], 3u);
        EXPECT_EQ(c.messages[RecordingAudioSink::kPlacement], 6u);
        EXPECT_EQ(c.messages[RecordingAudioSink::kLandscape], 4u);
        std::map<std::string, std::string> events;
        for (const auto& [id, record] : c.events)
        {
            std::string text = std::to_string(record.count);
            for (const RecordingAudioSink::Place& p : record.places)
                text += " " + At(Game::AudioPosition{p.x, p.y, p.z, 0.0f});
            events[SoundName(id)] = text;
        }
        // The push stays current through the undo and redo: its sound starts once; its stop
        // sounds where the brush stands.
        EXPECT_EQ(events, (std::map<std::string, std::string>{{"Place", "4 (1 2 3) (4 5 6)"},
                                                              {"Remove", "2 (4 5 6) (1 2 3)"},
                                                              {"Terrain_Sculpt_Push", "1 (7 8 9)"},
                                                              {"Terrain_Sculpt_Push_stop", "1 (7 8 9)"}}));
        fStringA line;
        world.GetAudioSink()->WriteLine(line);
        EXPECT_EQ(std::string(line.CStr()).rfind("audio: messages svch 2, mute 3, plaa 6, mova 0, lana 4; volume 0.75, "
                                                 "mutes SFX off, menu music off, ride music off, GUI off; brush moves 3; events ",
                                                 0),
                  0u)
            << line.CStr();
    });
    audioShell = nullptr;
}
