// The edit sounds' undo operations.
#include "Src/Game/World/EditAudioOperations.h"

#include "kestro/src/core/entity/TransformManager.h"

namespace Game::Audio
{
// Turns the steps of an undoable edit into calls on the placement audio service. The building
// operations read the entity's position and events once, in CommitPreview, and keep them in
// members; Do and Undo replay those members without asking the entity again, so for an entity
// CommitPreview has to run before either. Landscape operations carry their whole step from
// construction and only change the mode they send. Every step releases its completion view last,
// also when there is no service to play on, so a silent edit still completes.
AudioPosition EditAudioOperation::WorldPosition(EntityID entity) const
{
    AudioPosition at;
    // The checks run in this order because the index lookup needs a manager; any miss returns the
    // default position instead of asking for a transform that does not exist.
    if (!m_transforms || entity == 0 || m_transforms->GetTransformIndex(entity) == kNoTransform)
        return at;
    const fTransformQ t = m_transforms->GetWorldTransform(entity);
    at.x = t.position.X();
    at.y = t.position.Y();
    at.z = t.position.Z();
    return at;
}

PlacementSoundEvents EditAudioOperation::SoundsOf(EntityID entity) const
{
    return m_audio ? m_audio->Sounds().Find(entity) : PlacementSoundEvents{};
}

void EditAudioOperation::Play(uint32_t event, const AudioPosition& at) const
{
    if (m_audio)
        m_audio->PlayPlacement(at, event);
}

void BuildingAudioOperation::TakeFromEntity()
{
    // The caller's events and position came in through the constructor and would be overwritten by
    // a lookup of entity 0.
    if (m_noEntity)
        return;
    m_position = WorldPosition(m_entity);
    const PlacementSoundEvents sounds = SoundsOf(m_entity);
    m_first = sounds.placement;
    m_second = sounds.removal;
}

void BuildingAudioOperation::StopPreviewSound()
{
    // The flag makes the stop go out once per preview, however often commit or cancel reach this
    // point; Preview clears it again.
    if (m_noEntity || m_previewStopped)
        return;
    if (m_audio)
        m_audio->StopEntityPreviewSound(m_entity);
    m_previewStopped = true;
}

void BuildingAudioOperation::Preview(Kestro::Undo::CompletionView view)
{
    if (!m_noEntity && m_audio)
    {
        // A preview after a cancelled one plays the loop again, which the commit must stop.
        m_previewStopped = false;
        const PlacementSoundEvents sounds = SoundsOf(m_entity);
        m_audio->StartEntityPreviewSound(m_entity, WorldPosition(m_entity), sounds.movement, sounds.movementStop);
    }
    view.Release();
}

void BuildingAudioOperation::CancelPreview(Kestro::Undo::CompletionView view)
{
    StopPreviewSound();
    view.Release();
}

void AddBuildingAudioOperation::CommitPreview(Kestro::Undo::CompletionView view)
{
    // The sounds are taken first because Play reads m_first and m_position, which for an entity
    // hold only their defaults until now.
    TakeFromEntity();
    StopPreviewSound();
    Play(m_first, m_position);
    view.Release();
}

void AddBuildingAudioOperation::Do(Kestro::Undo::CompletionView view)
{
    Play(m_first, m_position);
    view.Release();
}

void AddBuildingAudioOperation::Undo(Kestro::Undo::CompletionView view)
{
    Play(m_second, m_position);
    view.Release();
}

void RemoveBuildingAudioOperation::CommitPreview(Kestro::Undo::CompletionView view)
{
    // No StopPreviewSound here: this class overrides Preview without starting a loop.
    TakeFromEntity();
    Play(m_second, m_position);
    view.Release();
}

void RemoveBuildingAudioOperation::Do(Kestro::Undo::CompletionView view)
{
    Play(m_second, m_position);
    view.Release();
}

void RemoveBuildingAudioOperation::Undo(Kestro::Undo::CompletionView view)
{
    Play(m_first, m_position);
    view.Release();
}

MoveBuildingAudioOperation::MoveBuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms,
                                                       EntityID entity)
    : EditAudioOperation(audio, transforms), m_entity(entity), m_mode(kEntity)
{
    // The start has to be read at construction, before the edit moves the entity; by CommitPreview
    // its transform gives the target.
    m_start = WorldPosition(entity);
}

MoveBuildingAudioOperation::MoveBuildingAudioOperation(PlacementAudioService* audio, TransformManager* transforms,
                                                       const AudioPosition& start, const AudioPosition& target,
                                                       uint32_t first, uint32_t second)
    : EditAudioOperation(audio, transforms), m_first(first), m_second(second), m_start(start), m_target(target),
      m_mode(kPositions)
{
}

void MoveBuildingAudioOperation::CommitPreview(Kestro::Undo::CompletionView view)
{
    // In kPositions mode the target and the event are already the caller's and stay untouched.
    if (m_mode == kEntity)
    {
        m_target = WorldPosition(m_entity);
        m_first = SoundsOf(m_entity).placement;
    }
    Play(m_first, m_target);
    view.Release();
}

void MoveBuildingAudioOperation::Do(Kestro::Undo::CompletionView view)
{
    Play(m_second, m_start);
    Play(m_first, m_target);
    view.Release();
}

void MoveBuildingAudioOperation::Undo(Kestro::Undo::CompletionView view)
{
    Play(m_first, m_start);
    Play(m_second, m_target);
    view.Release();
}

void LandscapeAudioOperation::Brush(TerrainEditMode mode)
{
    // Weights are passed for paint only; the other kinds send null, so no material is chosen for
    // them.
    if (m_audio)
        m_audio->PlayTerrainEdit(m_kind, mode, m_step.position, m_step.radius, m_step.intensity, m_step.start,
                                 m_kind == TerrainEditKind::kPaint ? m_step.weights : nullptr);
}

void LandscapeAudioOperation::CommitPreview(Kestro::Undo::CompletionView view)
{
    Brush(TerrainEditMode::kMain);
    view.Release();
}

void LandscapeAudioOperation::Do(Kestro::Undo::CompletionView view)
{
    Brush(TerrainEditMode::kRedo);
    view.Release();
}

void LandscapeAudioOperation::Undo(Kestro::Undo::CompletionView view)
{
    Brush(TerrainEditMode::kUndo);
    view.Release();
}
} // namespace Game::Audio
