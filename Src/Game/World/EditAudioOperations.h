// The edit sounds as undo operations, riding on an edit's change list beside its changes: a
// building placed, removed or moved plays its placement and removal sounds as the edit is
// committed, undone and redone, and a terrain stroke's brush steps its brush sound. Every step
// finishes at once and every preview can be committed. An operation for an entity takes its place
// and its sounds from the entity when its preview is committed (an entity without a transform
// sounds at the origin). The edit audio service and the transform manager are not owned and
// outlive the world's undo history. Script thread only, as the change lists run.
#pragma once

#include "Src/Game/World/EditAudioService.h"
#include "undo/Operation.h"

class TransformManager;

namespace Game::Audio
{
class EditAudioOperation : public Kestro::Undo::Operation
{
public:
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }

protected:
    EditAudioOperation(PlacementAudioService* audio, TransformManager* transforms)
        : m_audio(audio), m_transforms(transforms)
    {
    }
    AudioPosition WorldPosition(EntityID entity) const;
    PlacementSoundEvents SoundsOf(EntityID entity) const;
    void Play(uint32_t event, const AudioPosition& at) const;

    PlacementAudioService* m_audio;
    TransformManager* m_transforms;
};

// The placement and removal of one building. With an entity, its movement loop plays while it is
// previewed; without one, the two events and the position are the caller's.
class BuildingAudioOperation : public EditAudioOperation
{
public:
    void Preview(Kestro::Undo::CompletionView view) override;
    void CancelPreview(Kestro::Undo::CompletionView view) override;

    uint32_t FirstEvent() const { return m_first; }
    uint32_t SecondEvent() const { return m_second; }
    const AudioPosition& Position() const { return m_position; }

protected:
    BuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms, EntityID entity)
        : EditAudioOperation(audio, transforms), m_entity(entity)
    {
    }
    BuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms, const AudioPosition& position,
                           uint32_t first, uint32_t second)
        : EditAudioOperation(audio, transforms), m_first(first), m_second(second), m_position(position), m_noEntity(true)
    {
    }
    // With an entity: its position and its placement and removal events now.
    void TakeFromEntity();
    void StopPreviewSound();

    uint32_t m_first = 0;
    uint32_t m_second = 0;
    AudioPosition m_position;
    EntityID m_entity = 0;
    bool m_noEntity = false;
    bool m_previewStopped = false;
};

// Plays the first event when committed or redone and the second when undone.
class AddBuildingAudioOperation final : public BuildingAudioOperation
{
public:
    AddBuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms, EntityID entity)
        : BuildingAudioOperation(audio, transforms, entity)
    {
    }
    AddBuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms, const AudioPosition& position,
                              uint32_t first, uint32_t second)
        : BuildingAudioOperation(audio, transforms, position, first, second)
    {
    }
    void CommitPreview(Kestro::Undo::CompletionView view) override;
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
};

// Plays the second event when committed or redone and the first when undone; its preview is
// silent.
class RemoveBuildingAudioOperation final : public BuildingAudioOperation
{
public:
    RemoveBuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms, EntityID entity)
        : BuildingAudioOperation(audio, transforms, entity)
    {
    }
    RemoveBuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms,
                                 const AudioPosition& position, uint32_t first, uint32_t second)
        : BuildingAudioOperation(audio, transforms, position, first, second)
    {
    }
    void Preview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CancelPreview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CommitPreview(Kestro::Undo::CompletionView view) override;
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
};

// A building moved from a starting to a target place: the entity's own placement sound at the
// target when committed; redone, the second event at the start and the first at the target;
// undone, the first at the start and the second at the target.
class MoveBuildingAudioOperation final : public EditAudioOperation
{
public:
    // For the entity: its place now is the start.
    MoveBuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms, EntityID entity);
    MoveBuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms, const AudioPosition& start,
                               const AudioPosition& target, uint32_t first, uint32_t second);

    void Preview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CancelPreview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CommitPreview(Kestro::Undo::CompletionView view) override;
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;

    const AudioPosition& Start() const { return m_start; }
    const AudioPosition& Target() const { return m_target; }

private:
    enum Mode : int32_t
    {
        kEntity = 0,
        kPositions = 1,
    };
    uint32_t m_first = 0;
    uint32_t m_second = 0;
    AudioPosition m_start;
    AudioPosition m_target;
    EntityID m_entity = 0;
    Mode m_mode;
};

// One brush step of a terrain stroke: committed, its kind's main sound; undone and redone, the
// kind's undo and redo sounds (the service decides whether the step starts a sound).
class LandscapeAudioOperation : public EditAudioOperation
{
public:
    struct Step
    {
        AudioPosition position;
        float radius = 0.0f;
        float intensity = 0.0f;
        bool start = false;
        // Rock, sand and grass: the paint step's material.
        float weights[3] = {0.0f, 0.0f, 0.0f};
    };
    LandscapeAudioOperation(PlacementAudioService* audio, TerrainEditKind kind, const Step& step)
        : EditAudioOperation(audio, nullptr), m_kind(kind), m_step(step)
    {
    }

    void Preview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CancelPreview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CommitPreview(Kestro::Undo::CompletionView view) override;
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;

private:
    void Brush(TerrainEditMode mode);

    TerrainEditKind m_kind;
    Step m_step;
};

// The four strokes as types of their own: scripts hold each kind's token by its own class.
template <TerrainEditKind Kind>
class LandscapeAudioOperationOf final : public LandscapeAudioOperation
{
public:
    LandscapeAudioOperationOf(PlacementAudioService* audio, const Step& step) : LandscapeAudioOperation(audio, Kind, step) {}
};
using PushLandscapeAudioOperation = LandscapeAudioOperationOf<TerrainEditKind::kPush>;
using PullLandscapeAudioOperation = LandscapeAudioOperationOf<TerrainEditKind::kPull>;
using FlattenLandscapeAudioOperation = LandscapeAudioOperationOf<TerrainEditKind::kFlatten>;
using PaintLandscapeAudioOperation = LandscapeAudioOperationOf<TerrainEditKind::kPaint>;
} // namespace Game::Audio
