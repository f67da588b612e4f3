// The audio layer's stand-in: the receiver of the world's audio messages ('svch', 'mute', 'plaa',
// 'mova', 'lana', and the interface's 'guie', counted by event name), delivered by the game's audio frame task. Volumes and mute states go on to the
// shell's recording audio; sounds are counted by message and by event, each event with the
// places it sounded at. Receivers run on any thread; the counts are read on the main thread
// between frames, so they sit behind one lock.
#pragma once

#include "kestro/src/core/world/Message.h"

#include <cstdint>
#include <map>
#include <string>
#include <mutex>
#include <vector>

class ShellSystems;
class fStringA;
namespace Messaging
{
class Manager;
class MessageReceiver;
}

class RecordingAudioSink
{
public:
    enum MessageKind : uint32_t
    {
        kVolume = 0,
        kMute,
        kPlacement,
        kMovement,
        kLandscape,
        kKindCount
    };
    // Places kept per event; further ones are only counted.
    static constexpr uint32_t kPlacesPerEvent = 8;

    struct Place
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        bool operator==(const Place& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct EventRecord
    {
        uint64_t count = 0;
        std::vector<Place> places;
    };
    struct Counts
    {
        uint64_t messages[kKindCount] = {};
        // Sounds by sound-kit id: placement and movement events, brush starts and stops.
        std::map<uint32_t, EventRecord> events;
        uint64_t brushMoves = 0;
        uint32_t paintMaterial = 0;
        // What the shell was last given: nothing before the first volume.
        bool volumeSet = false;
        float volume = 0.0f;
        bool mutes[4] = {false, false, false, false};
        // The interface's sound events ('guie') by event name.
        std::map<std::string, uint64_t> interfaceSounds;
    };

    // The shell may be null: the sink then only counts.
    explicit RecordingAudioSink(ShellSystems* shell);
    ~RecordingAudioSink();
    RecordingAudioSink(const RecordingAudioSink&) = delete;
    RecordingAudioSink& operator=(const RecordingAudioSink&) = delete;

    // Joins the five queues of the world's manager (receiver kind Any); once only. The sink leaves
    // them when it goes, which must be before the manager.
    void Connect(Messaging::Manager* manager);
    void OnMessages(const Messaging::MessageBatch& batch);

    Counts Snapshot() const;
    // "audio: messages svch N, mute N, plaa N, mova N, lana N; volume V, mutes SFX off, ...;
    // brush moves N; events 0x%08x N at (x y z) ..., ..." in event id order, then, once the
    // interface has sent any, "; interface sounds name N, ..." in name order.
    void WriteLine(fStringA& line) const;

private:
    void Count(uint32_t event, const Place& at);

    ShellSystems* m_shell;
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_receiver;
    mutable std::mutex m_lock;
    Counts m_counts;
    // Where the brush's sound object stands (its stop part names only the object).
    Place m_brushPlace;
};
