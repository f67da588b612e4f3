// The message type table. Registration walks this array, so the numbering follows the table
// and never the order in which the linker placed the static initialisers.
#include "kestro/src/core/startup/MessageTypeTable.h"

namespace
{
// Static records; only typeIndex and next are written after load.
MessageTypeInfo g_records[kMessageTypeCount] = {
    {fMessageCode("cadd"), 0xFFFFFFFFu, "ComponentsAddedToEntitiesMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("gren"), 0xFFFFFFFFu, "GroupOnRideMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("tcls"), 0xFFFFFFFFu, "TrainCanLeaveMessage", kMessageHeaderSize, nullptr},  // rides and stations
    {fMessageCode("aosc"), 0xFFFFFFFFu, "OpenStateChangedMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("eepp"), 0xFFFFFFFFu, "EntranceExitPickedUpPlacedMessage", kMessageHeaderSize + 40, nullptr},  // rides and stations: station, gate, placeable type, message type, navigation target
    {fMessageCode("rgac"), 0xFFFFFFFFu, "StationAccessChangedMessage", kMessageHeaderSize, nullptr},  // rides and stations
    {fMessageCode("nvec"), 0xFFFFFFFFu, "NonVirtualEmitterCountMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("uesm"), 0xFFFFFFFFu, "UpdateEmitterStateMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("lume"), 0xFFFFFFFFu, "ListenerUpdatedMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("mgsm"), 0xFFFFFFFFu, "MotionGraphSoundboxMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("ambm"), 0xFFFFFFFFu, "AmbienceBackgroundSoundboxMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("amsm"), 0xFFFFFFFFu, "AmbienceSnippetSoundboxMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("apem"), 0xFFFFFFFFu, "ActorPostEventMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("asem"), 0xFFFFFFFFu, "ActorStopEventMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("ampm"), 0xFFFFFFFFu, "ActorSetMultiPositionMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("aspm"), 0xFFFFFFFFu, "ActorSetPositionMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("asrm"), 0xFFFFFFFFu, "ActorSetRTPCMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("assm"), 0xFFFFFFFFu, "ActorSetSwitchMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("amtd"), 0xFFFFFFFFu, "AmbienceTimeOfDaySoundboxMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("amtm"), 0xFFFFFFFFu, "AmbienceTreesMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("casm"), 0xFFFFFFFFu, "CoasterAudioSoundboxMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("asst"), 0xFFFFFFFFu, "SetStateMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("wact"), 0xFFFFFFFFu, "WorldActivatedMessage", kMessageHeaderSize, nullptr},  // audio
    {fMessageCode("ccvu"), 0xFFFFFFFFu, "CameraViewportUpdate", kMessageHeaderSize, nullptr},  // cameras and views
    {fMessageCode("ccpu"), 0xFFFFFFFFu, "CameraPropertyUpdate", kMessageHeaderSize, nullptr},  // cameras and views
    {fMessageCode("poty"), 0xFFFFFFFFu, "SetPhysicsAnimationMessage", kMessageHeaderSize, nullptr},  // physics
    {fMessageCode("potr"), 0xFFFFFFFFu, "SetPhysicsTransformMessage", kMessageHeaderSize, nullptr},  // physics
    {fMessageCode("prad"), 0xFFFFFFFFu, "PreAdvanceMessage", kMessageHeaderSize, nullptr},  // physics
    {fMessageCode("prsb"), 0xFFFFFFFFu, "PreCollisionMessage", kMessageHeaderSize, nullptr},  // physics
    {fMessageCode("prsm"), 0xFFFFFFFFu, "PreSimulateMessage", kMessageHeaderSize, nullptr},  // physics
    {fMessageCode("ukin"), 0xFFFFFFFFu, "UpdateKinematicObjectsMessage", kMessageHeaderSize, nullptr},  // physics
    {fMessageCode("ptsb"), 0xFFFFFFFFu, "PostSubStepMessage", kMessageHeaderSize, nullptr},  // physics
    {fMessageCode("ptad"), 0xFFFFFFFFu, "PostAdvanceMessage", kMessageHeaderSize, nullptr},  // physics
    {fMessageCode("rmbl"), 0xFFFFFFFFu, "RumbleMessage", kMessageHeaderSize, nullptr},  // input
    {fMessageCode("Lvch"), 0xFFFFFFFFu, "EditorLibLayerVisibilityChangeMessage", kMessageHeaderSize, nullptr},  // editing
    {fMessageCode("paus"), 0xFFFFFFFFu, "PauseMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("gmev"), 0xFFFFFFFFu, "GameEventMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("test"), 0xFFFFFFFFu, "TestMessage", kMessageHeaderSize, nullptr},  // scripting tests
    {fMessageCode("tesu"), 0xFFFFFFFFu, "TestMessage2", kMessageHeaderSize, nullptr},  // scripting tests
    {fMessageCode("anpl"), 0xFFFFFFFFu, "AnimationPlayedMessage", kMessageHeaderSize, nullptr},  // animation
    {fMessageCode("anip"), 0xFFFFFFFFu, "PlayAnimationMessage", kMessageHeaderSize, nullptr},  // animation
    {fMessageCode("anid"), 0xFFFFFFFFu, "SetPlaybackDirectionAnimationMessage", kMessageHeaderSize, nullptr},  // animation
    {fMessageCode("anir"), 0xFFFFFFFFu, "SetPlaybackRateAnimationMessage", kMessageHeaderSize, nullptr},  // animation
    {fMessageCode("fcud"), 0xFFFFFFFFu, "FlexiColourUpdate", kMessageHeaderSize, nullptr},  // animation
    {fMessageCode("vfud"), 0xFFFFFFFFu, "ViewFilterMaskBitUpdate", kMessageHeaderSize, nullptr},  // animation
    {fMessageCode("isud"), 0xFFFFFFFFu, "ScaleUpdate", kMessageHeaderSize, nullptr},  // animation
    {fMessageCode("dstr"), 0xFFFFFFFFu, "DataStreamMessage", kMessageHeaderSize, nullptr},  // animation
    {fMessageCode("ppum"), 0xFFFFFFFFu, "ParticleParameterUpdate", kMessageHeaderSize, nullptr},  // particles
    {fMessageCode("chbr"), 0xFFFFFFFFu, "ComponentsHaveBeenRemovedFromEntitiesMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("edes"), 0xFFFFFFFFu, "EntitiesAboutToBeDestroyedMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("svcm"), 0xFFFFFFFFu, "SpatialVolumeChangedMessage", kMessageHeaderSize, nullptr},  // spatial database
    {fMessageCode("guie"), 0xFFFFFFFFu, "AudioEventMessage", kMessageHeaderSize + 8, nullptr},  // audio: the shared event list
    {fMessageCode("crem"), 0xFFFFFFFFu, "ComponentsAboutToBeRemovedFromEntitiesMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("tfss"), 0xFFFFFFFFu, "TransformSubsetMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("tfbp"), 0xFFFFFFFFu, "TransformBroadphaseMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("cact"), 0xFFFFFFFFu, "ComponentsActivatedForEntitiesMessage", kMessageHeaderSize, nullptr},  // entities and worlds
    {fMessageCode("gdba"), 0xFFFFFFFFu, "GuestDestinationBecameAccessibleMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("rsmc"), 0xFFFFFFFFu, "TrainInStationMessage", kMessageHeaderSize, nullptr},  // rides and stations
    {fMessageCode("gres"), 0xFFFFFFFFu, "GroupExitedShopMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("caad"), 0xFFFFFFFFu, "CrowdParticleArrivedAtDestinationMessage", kMessageHeaderSize, nullptr},  // crowd
    {fMessageCode("cpao"), 0xFFFFFFFFu, "CrowdParticleOrphanedMessage", kMessageHeaderSize, nullptr},  // crowd
    {fMessageCode("cdfm"), 0xFFFFFFFFu, "CrowdFeatureMovedMessage", kMessageHeaderSize, nullptr},  // crowd
    {fMessageCode("cdfr"), 0xFFFFFFFFu, "CrowdFeatureRemovedMessage", kMessageHeaderSize, nullptr},  // crowd
    {fMessageCode("cdfa"), 0xFFFFFFFFu, "CrowdFeatureAddedMessage", kMessageHeaderSize, nullptr},  // crowd
    {fMessageCode("gicm"), 0xFFFFFFFFu, "GuestInventoryChangedMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("cfdp"), 0xFFFFFFFFu, "CrowdFineDetailAudioPlayEventMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("cfds"), 0xFFFFFFFFu, "CrowdFineDetailAudioStopEventMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("cfdl"), 0xFFFFFFFFu, "CrowdFineDetailAudioUpdatePositionMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("camc"), 0xFFFFFFFFu, "CrowdAudioMaskCreatedMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("camd"), 0xFFFFFFFFu, "CrowdAudioMaskDestroyedMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("camm"), 0xFFFFFFFFu, "CrowdAudioMaskMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("plaa"), 0xFFFFFFFFu, "PlacementAudioMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("mova"), 0xFFFFFFFFu, "MovementAudioMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("lana"), 0xFFFFFFFFu, "LandscapeAudioMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("gptt"), 0xFFFFFFFFu, "GroupPassedThroughTicketBoothMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("stoc"), 0xFFFFFFFFu, "ShopTransactionOccuringMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("scam"), 0xFFFFFFFFu, "SpeedChangedAudioMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("svch"), 0xFFFFFFFFu, "SetVolumeMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("mute"), 0xFFFFFFFFu, "MuteMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("smps"), 0xFFFFFFFFu, "SetMultiPointSourceLocationMessage", kMessageHeaderSize, nullptr},  // game audio
    {fMessageCode("grsc"), 0xFFFFFFFFu, "GuestOnRideReactionsStatsChangedMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("gaqm"), 0xFFFFFFFFu, "GroupAbandonedQueueMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("gpar"), 0xFFFFFFFFu, "GroupArrivedAtDestinationMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("gpad"), 0xFFFFFFFFu, "GroupFoundMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("gpal"), 0xFFFFFFFFu, "GroupLostMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("regv"), 0xFFFFFFFFu, "RegisterVisualEntityMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("urgv"), 0xFFFFFFFFu, "UnregisterVisualEntityMessage", kMessageHeaderSize, nullptr},  // guests and facilities
    {fMessageCode("pjcc"), 0xFFFFFFFFu, "PathJoinPartChangeCommitedMessage", kMessageHeaderSize, nullptr},  // path network
    {fMessageCode("pclc"), 0xFFFFFFFFu, "PathChangeListCommitedMessage", kMessageHeaderSize, nullptr},  // path network
    {fMessageCode("pgum"), 0xFFFFFFFFu, "PathGeometryUpdateMessage", kMessageHeaderSize, nullptr},  // path network
    {fMessageCode("obpl"), 0xFFFFFFFFu, "ObjectPlacedMessage", kMessageHeaderSize, nullptr},  // placement and terrain editing
    {fMessageCode("ride"), 0xFFFFFFFFu, "FlatRideCreatedMessage", kMessageHeaderSize + 24, nullptr},  // rides and stations: the ride ids built in one frame
    {fMessageCode("rqum"), 0xFFFFFFFFu, "RideQueueUpdatedMessage", kMessageHeaderSize, nullptr},  // rides and stations: station, booth, has-entrance-booth, has-queue, the queue's spline with its length table (size declared with the class)
    {fMessageCode("rein"), 0xFFFFFFFFu, "RideEINChangedMessage", kMessageHeaderSize, nullptr},  // rides and stations
    {fMessageCode("tepu"), 0xFFFFFFFFu, "TerrainEditPreviewUpdateMessage", kMessageHeaderSize, nullptr},  // placement and terrain editing
    {fMessageCode("cull"), 0xFFFFFFFFu, "CullingMessage", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("visi"), 0xFFFFFFFFu, "VisibilityMessage", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("sgvb"), 0xFFFFFFFFu, "VisibilityBindingMessage", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("sgmf"), 0xFFFFFFFFu, "ModifyFlagsMessage", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("sgvp"), 0xFFFFFFFFu, "SceneGraphParameterChange", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("sglg"), 0xFFFFFFFFu, "GridMessage", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("sgou"), 0xFFFFFFFFu, "OcclusionMessage", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("fplu"), 0xFFFFFFFFu, "ForwardPlusLightUpdate", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("velo"), 0xFFFFFFFFu, "VelocityMessage", kMessageHeaderSize, nullptr},  // scene graph
    {fMessageCode("vtdu"), 0xFFFFFFFFu, "VoxelTerrainDecalUpdateMessage", kMessageHeaderSize, nullptr},  // voxel terrain
    {fMessageCode("vtum"), 0xFFFFFFFFu, "VoxelTerrainUpdateMessage", kMessageHeaderSize, nullptr},  // voxel terrain
};

struct RegisterAtStartUp
{
    RegisterAtStartUp() { fRegisterMessageTypeTable(MessageTypeRegistry::Global(), g_records, true); }
} g_registerAtStartUp;
}

MessageTypeInfo* fMessageTypeRecord(EngineMessageType type)
{
    return type < kMessageTypeCount ? &g_records[type] : nullptr;
}

void fRegisterMessageTypeTable(MessageTypeRegistry& registry, MessageTypeInfo* records, bool unregisterAtExit)
{
    for (uint32_t i = 0; i < kMessageTypeCount; ++i)
        registry.Register(&records[i], unregisterAtExit);
}

void fCopyMessageTypeTable(MessageTypeInfo (&out)[kMessageTypeCount])
{
    for (uint32_t i = 0; i < kMessageTypeCount; ++i)
    {
        out[i] = g_records[i];
        out[i].typeIndex = 0xFFFFFFFFu;
        out[i].next = nullptr;
    }
}
