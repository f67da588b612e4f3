// The recording audio sink: the world's audio messages counted and handed to the shell.
#include "Src/Game/World/RecordingAudioSink.h"

#include "Src/Game/World/GameAudioMessages.h"
#include "application/ShellSystems.h"
#include "interface/ui/UIAudioEvent.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
// Listens to the world's audio messages, tallies them and passes volume and mute changes on to the
// shell. Connect puts one receiver on the queues of these five codes and on the interface sound
// queue; OnMessages then sorts each message by its code. The tallies and the brush's place are
// changed under one mutex, since batches from different queues may arrive on different threads.
// WriteLine turns a copy of the tallies into a line of text. A code's index here is its kind, so
// the order must match the kind constants used in the switch.
const uint32_t kAudioSinkCodes[RecordingAudioSink::kKindCount] = {
    Game::SetVolumeMessage::kCode, Game::MuteMessage::kCode, Game::PlacementAudioMessage::kCode,
    Game::MovementAudioMessage::kCode, Game::LandscapeAudioMessage::kCode};
// Parallel to the codes above: messages[1] counts mute messages and is printed as "mute". A
// reordering has to be made in both arrays.
const char* const kAudioSinkCodeNames[RecordingAudioSink::kKindCount] = {"svch", "mute", "plaa", "mova", "lana"};
// The sound kit's mute state groups, in MuteChange's pair order.
const char* const kAudioMuteGroups[Game::MuteChange::kCount] = {"SFX_Mute", "Menu_Music_Mute", "Ride_Music_Mute",
                                                                "GUI_Mute"};
// Labels for the log line, while the group names above go to the shell; both are indexed by the
// mute pair's position.
const char* const kAudioMuteNames[Game::MuteChange::kCount] = {"SFX", "menu music", "ride music", "GUI"};

RecordingAudioSink::Place AudioSinkPlace(const Game::AudioPosition& p) { return {p.x, p.y, p.z}; }
} // namespace

// The receiver's callback captures this, so the sink must stay at one address while it is
// connected. A null shell is allowed: messages are then only counted.
RecordingAudioSink::RecordingAudioSink(ShellSystems* shell)
    : m_shell(shell),
      m_receiver(Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) { OnMessages(batch); }))
{
}

// Undoes Connect queue by queue, so the manager must outlive a connected sink. The queues were
// given the address of m_receiver, which is why it is removed from them before it is released.
RecordingAudioSink::~RecordingAudioSink()
{
    if (m_messaging)
    {
        for (uint32_t code : kAudioSinkCodes)
            if (const MessageTypeInfo* type = m_messaging->FindType(code))
                m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
        if (const MessageTypeInfo* type = m_messaging->FindType(Kestro::UserInterface::AudioEventMessage::kCode))
            m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    }
    m_receiver->Release();
}

// Only the first non-null manager is taken; later calls do nothing, so the receiver is not added
// twice. Message types the manager doesn't know are skipped.
void RecordingAudioSink::Connect(Messaging::Manager* manager)
{
    if (m_messaging || !manager)
        return;
    m_messaging = manager;
    for (uint32_t code : kAudioSinkCodes)
        if (const MessageTypeInfo* type = m_messaging->FindType(code))
            m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Any);
    if (const MessageTypeInfo* type = m_messaging->FindType(Kestro::UserInterface::AudioEventMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Any);
}

// Runs with m_lock held by OnMessages. The count rises on each call, but a place is kept only if
// it is new and the list has room: three calls at one spot give count 3 and one place.
void RecordingAudioSink::Count(uint32_t event, const Place& at)
{
    // Id 0 is the kit's invalid id: it names no sound.
    if (event == 0)
        return;
    EventRecord& r = m_counts.events[event];
    ++r.count;
    if (r.places.size() < kPlacesPerEvent && std::find(r.places.begin(), r.places.end(), at) == r.places.end())
        r.places.push_back(at);
}

void RecordingAudioSink::OnMessages(const Messaging::MessageBatch& batch)
{
    // Held for the whole batch, including the calls into the shell. The mutex isn't recursive, so
    // the shell must not call Snapshot or WriteLine on this thread from there.
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Messaging::Message* message : batch)
    {
        if (!message)
            continue;
        const uint32_t code = message->code;
        // Interface sounds are tallied by name, one per event in the list, and never reach the
        // per-kind message counts.
        if (code == Kestro::UserInterface::AudioEventMessage::kCode)
        {
            if (const auto* list = static_cast<const Kestro::UserInterface::AudioEventMessage*>(message)->events)
                for (const Kestro::UserInterface::UIAudioEvent* event : list->events)
                    ++m_counts.interfaceSounds[event->name.IsNull() ? "" : event->name.GetText()];
            continue;
        }
        // For an unlisted code, find returns the end, so kind equals kKindCount and the message is
        // dropped before it can index past messages.
        const uint32_t kind = uint32_t(std::find(std::begin(kAudioSinkCodes), std::end(kAudioSinkCodes), code) -
                                       std::begin(kAudioSinkCodes));
        if (kind >= kKindCount)
            continue;
        ++m_counts.messages[kind];
        switch (kind)
        {
        case kVolume:
            m_counts.volumeSet = true;
            m_counts.volume = static_cast<const Game::SetVolumeMessage*>(message)->volume;
            // The shell gets the volume together with the mutes as they stand now, so mute changes
            // earlier in the batch are already included.
            if (m_shell)
                m_shell->SetAudioVolumes(m_counts.volume, m_counts.mutes[0], m_counts.mutes[1], m_counts.mutes[2],
                                         m_counts.mutes[3]);
            break;
        case kMute:
        {
            const Game::MuteChange& change = static_cast<const Game::MuteMessage*>(message)->change;
            for (uint32_t i = 0; i < Game::MuteChange::kCount; ++i)
            {
                // Pairs not marked as changed keep their earlier state and are not sent to the
                // shell.
                if (!change.pairs[i].changed)
                    continue;
                m_counts.mutes[i] = change.pairs[i].muted != 0;
                if (m_shell)
                    m_shell->SetAudioState(kAudioMuteGroups[i], m_counts.mutes[i] ? "Muted" : "Unmuted");
            }
            break;
        }
        case kPlacement:
        {
            const auto* m = static_cast<const Game::PlacementAudioMessage*>(message);
            Count(m->event, AudioSinkPlace(m->position));
            break;
        }
        case kMovement:
        {
            const Game::MovementAudio& m = static_cast<const Game::MovementAudioMessage*>(message)->audio;
            Count(m.event, AudioSinkPlace(m.position));
            break;
        }
        case kLandscape:
        {
            const Game::LandscapeAudio& m = static_cast<const Game::LandscapeAudioMessage*>(message)->audio;
            // The brush's sound object moves first; its events sound where it stands.
            if (m.hasLocation)
            {
                ++m_counts.brushMoves;
                // Kept between messages: after a move to (1, 2, 3), a later message with only a
                // start event is counted at (1, 2, 3).
                m_brushPlace = AudioSinkPlace(m.position);
            }
            if (m.hasMaterial)
                m_counts.paintMaterial = m.material;
            // A start and a stop of one event cancel out.
            const bool cancel = m.hasStart && m.hasStop && m.startEvent == m.stopEvent;
            // Start 7 with stop 7 counts nothing; start 7 with stop 9 counts each once.
            if (m.hasStart && !cancel)
                Count(m.startEvent, m_brushPlace);
            if (m.hasStop && !cancel)
                Count(m.stopEvent, m_brushPlace);
            break;
        }
        default:
            break;
        }
    }
}

RecordingAudioSink::Counts RecordingAudioSink::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_counts;
}

void RecordingAudioSink::WriteLine(fStringA& line) const
{
    // Formatting works on a copy, so the lock is held only while copying and message delivery
    // doesn't wait for the text.
    const Counts c = Snapshot();
    std::string text = "audio: messages";
    // Reused for each formatted piece; snprintf cuts a piece that would not fit instead of writing
    // past the end.
    char part[96];
    for (uint32_t k = 0; k < kKindCount; ++k)
    {
        std::snprintf(part, sizeof part, "%s %s %llu", k ? "," : "", kAudioSinkCodeNames[k],
                      static_cast<unsigned long long>(c.messages[k]));
        text += part;
    }
    // Tells a volume of 0.00 that was received apart from no volume message at all.
    if (c.volumeSet)
    {
        std::snprintf(part, sizeof part, "; volume %.2f", double(c.volume));
        text += part;
    }
    else
        text += "; volume not sent";
    text += ", mutes";
    for (uint32_t i = 0; i < Game::MuteChange::kCount; ++i)
        text += std::string(i ? ", " : " ") + kAudioMuteNames[i] + (c.mutes[i] ? " on" : " off");
    text += "; brush moves " + std::to_string(c.brushMoves) + "; events";
    if (c.events.empty())
        text += " none";
    bool first = true;
    for (const auto& [event, record] : c.events)
    {
        // An event 42 counted three times at one spot reads "0x0000002a 3 at (1.0 2.0 3.0)"; fewer
        // places than counts is normal, as repeats are not listed.
        std::snprintf(part, sizeof part, "%s 0x%08x %llu at", first ? "" : ",", event,
                      static_cast<unsigned long long>(record.count));
        text += part;
        for (const Place& p : record.places)
        {
            std::snprintf(part, sizeof part, " (%.1f %.1f %.1f)", double(p.x), double(p.y), double(p.z));
            text += part;
        }
        first = false;
    }
    if (!c.interfaceSounds.empty())
    {
        text += "; interface sounds";
        bool firstSound = true;
        for (const auto& [name, count] : c.interfaceSounds)
        {
            text += (firstSound ? " " : ", ") + name + " " + std::to_string(count);
            firstSound = false;
        }
    }
    // Replaces whatever the caller's line held rather than appending to it.
    line = fStringA(text.c_str());
}
