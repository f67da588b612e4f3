// The world's edit audio: placement and movement sounds of building edits and the terrain brush
// sound, sent as messages into the world's queues ('plaa', 'mova', 'lana') that the audio layer
// plays. It keeps what the sounds between calls need: the loading gate (closed from the world's
// creation until the park's script opens it; while closed, building sounds and movement loops
// send nothing), the alternation between the two placement sound objects, the entity whose
// movement loop plays, and the current stroke of the brush. Script thread only.
#pragma once

#include "Src/Game/World/GameAudioMessages.h"
#include "Src/Game/World/GameWorldServices.h"

#include <cstdint>

namespace Messaging
{
class Manager;
}

// What an entity's "PlacementSound" component names as sound-kit ids, 0 for none. The game's
// audio components are not built yet: the default lookup answers no events for every entity.
struct PlacementSoundEvents
{
    uint32_t placement = 0;
    uint32_t removal = 0;
    uint32_t movement = 0;
    uint32_t movementStop = 0;
};
class PlacementSoundLookup
{
public:
    virtual PlacementSoundEvents Find(EntityID entity) const = 0;

protected:
    ~PlacementSoundLookup() = default;
};

// The terrain edit kinds and the three steps of a brush operation.
enum class TerrainEditKind : uint32_t
{
    kNone = 0,
    kPush = 1,
    kPull = 2,
    kFlatten = 3,
    kPaint = 4,
};
enum class TerrainEditMode : uint32_t
{
    kMain = 0,
    kUndo = 1,
    kRedo = 2,
};

class PlacementAudioService final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "PlacementAudioService";
    // The brush's sound object; placement sounds alternate between objects 0 and 1.
    static constexpr uint32_t kBrushSoundObject = 2;

    explicit PlacementAudioService(GameCallLog* log);
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // Nothing is sent before the world's messaging manager is known.
    void Connect(Messaging::Manager* manager) { m_messaging = manager; }
    const PlacementSoundLookup& Sounds() const { return *m_sounds; }
    // Null restores the lookup that answers no events.
    void SetSounds(const PlacementSoundLookup* sounds);

    void FinishedLoading() { m_loadingGate = false; }
    bool LoadingGate() const { return m_loadingGate; }

    // One placement sound at the position on the next placement sound object; nothing while the
    // gate is closed. A building operation step that plays calls this.
    void PlayPlacement(const Game::AudioPosition& position, uint32_t event);
    // The entity's movement loop while it is previewed: nothing while the gate is closed, for
    // entity 0 or for the default movement sound.
    void StartEntityPreviewSound(EntityID entity, const Game::AudioPosition& position, uint32_t movement, uint32_t stop);
    void StopEntityPreviewSound(EntityID entity);
    EntityID PreviewEntity() const { return m_previewEntity; }

    // The brush sound at a new place; its velocity is the distance from the last place over the
    // frame step (0 before the world gives a step).
    void UpdateTerrainEditLocation(const Game::AudioPosition& position, float radius, float intensity);
    // One brush step of a landscape operation; the weights choose the paint material.
    void PlayTerrainEdit(TerrainEditKind kind, TerrainEditMode mode, const Game::AudioPosition& position, float radius,
                         float intensity, bool start, const float* paintWeights = nullptr);
    // Sends the stroke's stop event and ends the stroke; nothing without one.
    void StopTerrainEdit();
    // The invalid-edit event of the current stroke's kind; nothing without one.
    void PlayTerrainEditInvalid();
    TerrainEditKind CurrentTerrainEdit() const { return m_terrainKind; }

    // The paint material switch value for the rock, sand and grass weights.
    static uint32_t PaintMaterial(const float* weights);

private:
    struct KindEvents
    {
        uint32_t steps[3];  // by TerrainEditMode
        uint32_t stop;
        uint32_t invalid;
    };
    uint32_t NextAlternation();
    const KindEvents* Events(TerrainEditKind kind) const;
    void FillLocation(Game::LandscapeAudio& audio, const Game::AudioPosition& position, float radius, float intensity);
    void Send(const Game::LandscapeAudio& audio);

    Messaging::Manager* m_messaging = nullptr;
    const PlacementSoundLookup* m_sounds;
    bool m_loadingGate = true;
    uint32_t m_alternation = 0;
    EntityID m_previewEntity = 0;
    uint32_t m_previewStop = 0;
    TerrainEditKind m_terrainKind = TerrainEditKind::kNone;
    uint32_t m_strokeStop = 0;
    bool m_stroke = true;
    Game::AudioPosition m_lastBrush;
    uint32_t m_defaultMovement;
    KindEvents m_kinds[4];
};
