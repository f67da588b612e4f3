// The program's log channels in their fixed registration order. A channel's place on the list
// follows its rank here, not the order in which C++ happens to run the static initialisers.
#include "kestro/src/core/log/fLogChannelOrder.h"

#include <cstring>

namespace
{
// Three names ("ModelComponents", "LuaElementEntity", "Database") belong to two channels each:
// the first of them to register takes the earlier rank.
constexpr const char* kChannelOrder[] = {
    "Game", "Audio", "BaseGame", "Camera", "Kestro3d_Utils", "Kestro3d", "Kestro3d_Nodes",
    "Kestro3dComponents", "ExtrusionManager", "SurfaceManager", "KestroCore", "Version", "Physics",
    "Cinematics", "Controls", "EditorLib", "Effects", "Pause", "Undo", "ActivationInfo",
    "GameEventMessage", "LuaManager", "Messaging", "ModelComponents", "MotionGraphComponents",
    "Movie", "Network", "LuaLargeTableDeltaBlock", "ModelComponents", "PathFinder", "Prefabs",
    "Resource", "Serialisation", "Tests", "Spatial", "SpeedTree", "Triangulation", "UserInterface",
    "Vision", "World", "Transform", "LuaAudio", "LuaElementAnimation", "LuaCamera",
    "LuaElementEntity", "LuaElementContent", "Database", "LuaPreparedStatementInstance",
    "LuaElementEntity", "LuaElementGame", "LuaElementInput", "LuaLighting", "LuaElementMessaging",
    "LuaModel", "LuaElementMotionGraph", "LuaElementMoviePlayer", "LuaParticles",
    "LuaElementPlayer", "LuaElementPlayerProfile", "LuaElementRandom", "LuaElementRender",
    "LuaElementSave", "LuaSceneGraph", "LuaElementSpatial", "SpeedTreeAPI", "LuaTelemetry",
    "LuaElementTime", "LuaElementTransform", "LuaElementUI", "LuaVoxelTerrain", "LuaElementWorld",
    "LuaElementZoneTrigger", "LuaElementAttractions_LuaElementAttractionsDebug",
    "LuaElementCrowdSimulation_LuaElementCrowdSimulationDebug",
    "LuaElementEditors_LuaElementEditorsDebug", "LuaElementGameAudio_LuaElementGameAudioDebug",
    "LuaElementGameLib_LuaElementGameLibDebug", "LuaElementMessaging_LuaElementMessagingDebug",
    "LuaElementGuests_LuaElementGuestsDebug", "LuaElementMoney_LuaElementMoneyDebug",
    "LuaElementPark_LuaElementParkDebug", "LuaElementPaths_LuaElementPathsDebug",
    "LuaElementPhysics_LuaElementPhysicsDebug", "LuaElementPlacement_LuaElementPlacementDebug",
    "LuaElementRides_LuaElementRidesDebug", "LuaTerrain", "LuaElementTrack_LuaElementTrackDebug",
    "LuaElementTrackedRides_LuaElementTrackedRidesDebug",
    "LuaElementScenery_LuaElementSceneryDebug",
    "LuaElementWorldSerialisation_LuaElementWorldSerialisationDebug",
    "Attractions_AttractionsDebug", "Crowd_CrowdDebug", "Editors_EditorsDebug",
    "GameAudio_GameAudioDebug", "GameLib_GameLibDebug", "Guests", "Park", "PathsLib_PathsLibDebug",
    "PlacementLib_PlacementLibDebug", "Rides_RidesDebug", "SceneryLib_SceneryLibDebug", "Staff",
    "SupportLib_SupportLibDebug", "TerrainLib_TerrainLibDebug", "TrackedRides_TrackedRidesDebug",
    "TrackLib_TrackLibDebug", "GameUserInterface_GameUserInterfaceDebug", "fCore_fCore", "Global",
    "fDebugUtils", "frWise_frWise", "frWiseMotion", "ComponentManager", "LuaComponentManager",
    "Entity", "fGameContent_fGameContent", "fInput", "fMovie2_fMovie2", "fOnlinePlatform",
    "fToolsSupport", "fLuaRemoteExecutor", "f9P", "fTask", "frIcon_frIcon", "frText_frText",
    "frVoxelSkirt", "Boids", "Database", "DebugScreen", "GameObjectEditor", "VornikIntegration",
    "Screenshots", "System", "KestroFileMount", "Shell", "Telemetry", "TaskTypes", "VoiceChat",
    "PrefabRes", "SpatialRes", "OnlineServices", "DebugScreens",
    "fMaterial_fMaterial_fMaterial_fMaterial", "fRender_GlobalState_fRender_GlobalState",
    "fRender_Lighting_fRender_Lighting", "fRender_Pipeline_fRender_Pipeline",
    "fRender_Renderer_fRender_Renderer", "fRender_View_fRender_View",
    "fRender_BuiltInNodes_fRender_BuiltInNodes", "fRender_Resource_fRender_Resource",
    "fRender_Utilities_fRender_Utilities", "fRender_Library_fRender_Library", "fXML_fXML",
    "frFragmentMaterial", "frGFx4", "frAtlasModel", "frModel2", "frParticle", "frTexture",
    "fFileLineReader", "fFileIO_fFileIO", "fMath", "fMathWarnings", "fPhysics__fPhysics_",
    "frAnim_frAnim", "frPhysics", "fCinematic", "CinematicsRes_CinematicsResDebug",
    "PlayerProfileOPlatform", "PlayerUIStringProvider", "PlayerManager", "PlayerProfile",
    "fEditor", "XMLLoadSave", "DebugUtils", "MotionGraphHelperBase",
    "MotionGraph_MotionGraphDebug", "CppDecisionVM_MotionGraphDebug", "fRemote_fRemote", "frLua",
    "frMotionGraph_fMotionGraphResDebug", "frMotionGraphCompUtils_MotionGraphCompUtilsDebug",
    "frXML", "frXMLEnumNamer", "fNetNATTraversal", "fNetNATTraversal_STUN",
    "fNetNATTraversal_UPnP", "fNetProtocol", "fNetObject", "fNetServiceDiscovery",
    "LuaElementNetwork", "zUve", "ErrorLib", "frSpeedTree", "SpeedTree_f3dAccess",
    "frSpeedTreeRendererStaticMembers", "SpeedTree_CStateBlockf3d", "SpeedTree_CTexturef3d",
    "SpeedTree_CRenderTargetf3d", "SpeedTree_CShaderConstantBufferf3d",
    "SpeedTree_CShaderTechniquef3d", "SpeedTree_CGeometryBufferf3d", "SpeedTree_CInstancingMgrf3d",
    "KestroMath", "fUserInterface", "GuardedD3DDeviceRelease", "f3d", "LuaScript", "Culling",
    "SceneGraph", "Lighting", "Velocity", "VoxelTerrain", "frModel", "SaveSystem",
    "LuaElementPhysics", "SplineRes", "Spline", "fVoxel", "fInitCPU", "fComponent_",
    "f3dxDrawShape", "f3dxDrawShape_SHVector", "f3dx", "fNetCore", "fTracing", "KestroLOD",
    "HeadLook", "frDatabase", "frXMLVornik", "fiPhysics", "fiJob", "frSkeleton", "fKernel_fKernel",
    "fCollide_fCollide", "fComputationalGeometry_", "zUveUtil_zUveUtil", "frXMLGen", "fNetSession",
    "fTest", "fTestEntryPoint", "DirectXTex", "DirectXTexGPU", "fSave", "frFont", "DirectXMesh",
    "OCTL_Parser", "PCTL_Parser", "zUveUtil2_zUveUtil2",
};
// The count follows the table, and a name's index in the table is its rank: "Game" is 0 and
// "KestroCore" is 10. Inserting a name therefore raises the rank of every name behind it by one,
// and swapping two names swaps their channels' places on the list. The table is a compile-time
// constant, so it is ready even when a static initialiser in another module registers its channel
// first.
constexpr uint32_t kChannelOrderCount = sizeof(kChannelOrder) / sizeof(kChannelOrder[0]);
// fLog.cpp numbers channels outside the table from kLogChannelOrderCount upwards and takes any
// lower rank as a table rank, so both counts must agree. With 250 names and a constant still at
// 249, the last name would share rank 249 with the first channel outside the table. The check also
// catches a dropped comma, which would join two neighbouring literals into one name, but not a
// misspelt or misplaced name.
static_assert(kChannelOrderCount == kLogChannelOrderCount);
} // namespace

// Scans the table from the front and uses occurrence as a countdown over equal names. RankOf in
// fLog.cpp calls it once for each channel that registers, passing the number of channels of that
// name already holding a table rank, so a linear search of string compares is enough. It keeps no
// state of its own: the same arguments give the same rank.
uint32_t fLogChannelRank(const char* name, uint32_t occurrence)
{
    // RankOf hands a channel's name on even when it is null, and strcmp must not receive null.
    // Such a channel is then ranked behind the whole table.
    if (!name)
        return kLogChannelUnranked;
    for (uint32_t i = 0; i < kChannelOrderCount; ++i)
    {
        // The countdown moves only on a matching name, because && skips its right side otherwise.
        // For "ModelComponents" at 23 and 28, occurrence 0 returns 23; occurrence 1 fails at 23,
        // drops to 0 and returns 28. The decrement that wraps below zero happens only on the match
        // that returns, so the wrapped value is never read.
        if (strcmp(kChannelOrder[i], name) == 0 && occurrence-- == 0)
            return i;
    }
    // Also reached when a listed name has run out of places: a third "ModelComponents" arrives
    // with occurrence 2, passes both entries and ends here, after which RankOf gives it the next
    // number from 249 up.
    return kLogChannelUnranked;
}

const char* fLogChannelOrderName(uint32_t rank)
{
    // Rank 248 is the last valid index; the ranks RankOf hands out from 249 up and
    // kLogChannelUnranked itself all give null. Names listed twice come back the same for both of
    // their ranks. The text is a string literal, so callers may keep the pointer and must not free
    // it.
    return rank < kChannelOrderCount ? kChannelOrder[rank] : nullptr;
}
