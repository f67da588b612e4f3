// The world's edit audio service: building, movement and terrain brush sounds as messages.
#include "Src/Game/World/EditAudioService.h"

#include "kestro/src/core/utilities/fSoundId.h"

#include <cmath>
#include <string>

namespace
{
// Keeps the state that lies between single edit sounds and posts one message per sound to the
// connected messaging manager. Building sounds and movement loops pass the loading gate and share
// one alternation counter, while the terrain brush uses its own sound object and does not look at
// the gate. A brush stroke runs from a starting PlayTerrainEdit, through further steps and
// location updates, to StopTerrainEdit, with m_terrainKind and m_strokeStop remembering what is
// sounding. The event ids are hashed from names once, in the constructor, and looked up by kind
// and mode afterwards.
class NoPlacementSounds final : public PlacementSoundLookup
{
public:
    PlacementSoundEvents Find(EntityID) const override { return {}; }
};
// Stands in whenever no lookup is set, so m_sounds is never null and Sounds() can dereference it
// unchecked.
const NoPlacementSounds g_noPlacementSounds;
} // namespace

PlacementAudioService::PlacementAudioService(GameCallLog* log)
    : GameServiceStub(kName, log), m_sounds(&g_noPlacementSounds),
      m_defaultMovement(fSoundIdFromName("Default_Movement_Sound"))
{
    // The names are spelled out per kind because paint's stop and invalid names do not follow the
    // pattern of the sculpting kinds; only the undo and redo names are derived from the main one.
    struct Names
    {
        const char* main;
        const char* stop;
        const char* invalid;
    };
    // Push, pull, flatten and paint.
    static const Names kNames[4] = {
        {"Terrain_Sculpt_Push", "Terrain_Sculpt_Push_stop", "Terrain_Sculpt_Push_Invalid"},
        {"Terrain_Sculpt_Pull", "Terrain_Sculpt_Pull_stop", "Terrain_Sculpt_Pull_Invalid"},
        {"Terrain_Sculpt_Flatten", "Terrain_Sculpt_Flatten_stop", "Terrain_Sculpt_Flatten_Invalid"},
        {"Terrain_Paint", "Terrain_Paint_Stop", "Terrain_Sculpt_Paint_Invalid"},
    };
    // Row k belongs to the kind with value k + 1, as Events() expects: kPaint is 4 and uses row 3.
    // The steps are filled in the order of TerrainEditMode, which indexes them directly.
    for (uint32_t k = 0; k < 4; ++k)
    {
        const std::string main(kNames[k].main);
        m_kinds[k].steps[0] = fSoundIdFromName(main.c_str());
        m_kinds[k].steps[1] = fSoundIdFromName((main + "_Undo").c_str());
        m_kinds[k].steps[2] = fSoundIdFromName((main + "_Redo").c_str());
        m_kinds[k].stop = fSoundIdFromName(kNames[k].stop);
        m_kinds[k].invalid = fSoundIdFromName(kNames[k].invalid);
    }
}

void PlacementAudioService::SetSounds(const PlacementSoundLookup* sounds)
{
    // The lookup is held by pointer and not owned, so it must outlive this service or be replaced
    // first.
    m_sounds = sounds ? sounds : &g_noPlacementSounds;
}

uint32_t PlacementAudioService::NextAlternation()
{
    // 1, 0, 1, ...: the first message takes the second object.
    m_alternation ^= 1u;
    return m_alternation;
}

void PlacementAudioService::PlayPlacement(const Game::AudioPosition& position, uint32_t event)
{
    // Returning before NextAlternation means a dropped sound does not use up a turn of the
    // alternation.
    if (m_loadingGate || !m_messaging)
        return;
    Game::PlacementAudioMessage::Post(*m_messaging, NextAlternation(), position, event);
}

void PlacementAudioService::StartEntityPreviewSound(EntityID entity, const Game::AudioPosition& position,
                                                    uint32_t movement, uint32_t stop)
{
    // The default movement sound returns before the entity is remembered, so a later stop for that
    // entity finds no match and sends nothing.
    if (m_loadingGate || entity == 0 || movement == m_defaultMovement)
        return;
    // Only one loop is tracked: starting one for entity 7 while 5 is remembered makes a later stop
    // for 5 do nothing. The pair is stored even without a messaging manager.
    m_previewEntity = entity;
    m_previewStop = stop;
    if (!m_messaging)
        return;
    Game::MovementAudio audio;
    audio.start = 1;
    audio.alternation = NextAlternation();
    audio.event = movement;
    audio.entity = entity;
    audio.position = position;
    Game::MovementAudioMessage::Post(*m_messaging, audio);
}

void PlacementAudioService::StopEntityPreviewSound(EntityID entity)
{
    if (m_loadingGate || entity == 0 || entity != m_previewEntity)
        return;
    // Forgetting the entity first makes a repeated stop a no-op; m_previewStop still holds the
    // event for the message below.
    m_previewEntity = 0;
    if (!m_messaging)
        return;
    Game::MovementAudio audio;
    audio.alternation = NextAlternation();
    audio.event = m_previewStop;
    audio.entity = entity;
    Game::MovementAudioMessage::Post(*m_messaging, audio);
}

const PlacementAudioService::KindEvents* PlacementAudioService::Events(TerrainEditKind kind) const
{
    const uint32_t k = uint32_t(kind);
    // kNone and values beyond kPaint give null, which callers take as nothing to play.
    return k >= 1 && k <= 4 ? &m_kinds[k - 1] : nullptr;
}

void PlacementAudioService::FillLocation(Game::LandscapeAudio& audio, const Game::AudioPosition& position, float radius,
                                         float intensity)
{
    // Measured against the previous brush place, so m_lastBrush may be replaced only after the
    // velocity is worked out.
    const float dx = position.x - m_lastBrush.x, dy = position.y - m_lastBrush.y, dz = position.z - m_lastBrush.z;
    // A world that has not stepped yet gives no step to divide by: the brush stands still.
    audio.velocity = step > 0.0f ? std::sqrt(dx * dx + dy * dy + dz * dz) / step : 0.0f;
    m_lastBrush = position;
    audio.hasLocation = 1;
    audio.position = position;
    audio.radius = radius;
    audio.intensity = intensity;
}

void PlacementAudioService::Send(const Game::LandscapeAudio& audio)
{
    if (m_messaging)
        Game::LandscapeAudioMessage::Post(*m_messaging, audio);
}

void PlacementAudioService::UpdateTerrainEditLocation(const Game::AudioPosition& position, float radius, float intensity)
{
    Game::LandscapeAudio audio;
    audio.soundObject = kBrushSoundObject;
    FillLocation(audio, position, radius, intensity);
    Send(audio);
}

uint32_t PlacementAudioService::PaintMaterial(const float* weights)
{
    const float rock = weights[0], sand = weights[1], grass = weights[2];
    const char* material = "Paint_Grass";
    // A material must beat both others strictly, and ties fall to grass: weights 0.6, 0.3, 0.1
    // give rock, while 0.5, 0.5, 0 give grass. The pointer must lead to three floats.
    if (rock > sand && rock > grass)
        material = "Paint_Rock";
    else if (sand > rock && sand > grass)
        material = "Paint_Sand";
    return fSoundIdFromName(material);
}

void PlacementAudioService::PlayTerrainEdit(TerrainEditKind kind, TerrainEditMode mode, const Game::AudioPosition& position,
                                            float radius, float intensity, bool start, const float* paintWeights)
{
    const KindEvents* events = Events(kind);
    if (!events)
        return;
    bool starting = start;
    // With a three-step stroke undone last to first, step 3 finds m_stroke true and sounds, step 2
    // finds it false, and step 1, which carries start, sets it true again below for the next
    // stroke undone.
    if (mode == TerrainEditMode::kUndo)
    {
        // An undone stroke sounds once, at its first step undone.
        starting = m_stroke;
        m_stroke = false;
    }
    if (start && !m_stroke)
        m_stroke = true;
    Game::LandscapeAudio audio;
    audio.soundObject = kBrushSoundObject;
    if (starting)
    {
        const uint32_t event = events->steps[uint32_t(mode)];
        // Nothing is sounding, so there is nothing to stop. Setting m_lastBrush to this position
        // makes FillLocation give a velocity of 0 instead of a jump from the previous stroke's
        // end.
        if (m_terrainKind == TerrainEditKind::kNone)
        {
            audio.hasStart = 1;
            audio.startEvent = event;
            m_strokeStop = events->stop;
            m_lastBrush = position;
        }
        else if (m_terrainKind != kind)
        {
            // Another kind is still sounding: its stored stop event goes out in the same message
            // as the new start, and must be read before m_strokeStop is replaced. A start of the
            // same kind adds neither.
            audio.hasStop = 1;
            audio.stopEvent = m_strokeStop;
            audio.stopSoundObject = kBrushSoundObject;
            audio.hasStart = 1;
            audio.startEvent = event;
            m_strokeStop = events->stop;
        }
        // Undo and redo leave the current kind alone, so from kNone they open no stroke that
        // StopTerrainEdit would end.
        if (mode == TerrainEditMode::kMain)
            m_terrainKind = kind;
    }
    FillLocation(audio, position, radius, intensity);
    if (kind == TerrainEditKind::kPaint && paintWeights)
    {
        audio.hasMaterial = 1;
        audio.material = PaintMaterial(paintWeights);
    }
    Send(audio);
}

void PlacementAudioService::StopTerrainEdit()
{
    // m_terrainKind, not m_strokeStop, tells whether a stroke is open; resetting it below makes a
    // second call send nothing.
    if (m_terrainKind == TerrainEditKind::kNone)
        return;
    Game::LandscapeAudio audio;
    audio.soundObject = kBrushSoundObject;
    audio.hasStop = 1;
    audio.stopEvent = m_strokeStop;
    audio.stopSoundObject = kBrushSoundObject;
    Send(audio);
    m_terrainKind = TerrainEditKind::kNone;
}

void PlacementAudioService::PlayTerrainEditInvalid()
{
    // Without a current stroke the kind is kNone and Events gives null. The stroke's own state is
    // not changed by this sound.
    const KindEvents* events = Events(m_terrainKind);
    if (!events || events->invalid == 0)
        return;
    Game::LandscapeAudio audio;
    audio.soundObject = kBrushSoundObject;
    audio.hasStart = 1;
    audio.startEvent = events->invalid;
    Send(audio);
}
