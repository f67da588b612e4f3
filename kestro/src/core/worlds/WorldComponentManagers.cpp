// The engine's component managers, in the order every world creates them: engine components
// always take the lowest ids of an empty registry, before the game adds its own.
#include "kestro/src/core/worlds/World.h"

#include "data/prefab/EntityNameComponentManager.h"
#include "kestro/src/core/entity/BoneTransformComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/streaming/AssetPackageLoader.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/streaming/AssetPackageStream.h"
#include "kestro/src/core/world/TriggerComponentManagers.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/PhysicsShapeComponentManager.h"
#include "kestro/src/core/worlds/PhysicsWorldRecorder.h"
#include "kestro/src/core/worlds/WorldInterfaceManagers.h"
#include "kestro/src/core/worlds/WorldFrameManagers.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/CameraComponentManager.h"
#include "render/views/VelocityComponentManager.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/ModelStandInComponentManager.h"
#include "render/views/SceneGraphObjectComponentManager.h"
#include "render/views/SubsetCullComponentManager.h"
#include "render/views/system/EnvironmentCaptureComponentManager.h"
#include "render/views/system/LightComponentManager.h"
#include "render/views/system/WaterSurfaceComponentManager.h"
#include "simulation/boids/BoidFlockManager.h"
#include "simulation/boids/FleeSphereManager.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/spatial/SpatialShapeDataManagers.h"
#include "simulation/spatial/SpatialSpeedTreeShapeComponentManager.h"
#include "render/trees/component/SpeedTreeComponentManager.h"
#include "render/particles/component/ParticleComponentManager.h"
#include "render/particles/component/ParticleTriggerComponentManager.h"
#include "simulation/pathfinding/MeshPathComponentManager.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"

namespace
{
// Stand-ins declare the features their owners provide, so that requirements on them resolve.
struct StubEntry
{
    const char* name;
    // Null for an entry that declares no feature; the stub helpers pass it on unchanged.
    const char* feature;
};
} // namespace

// Builds the list by calling AddComponentManager in one fixed sequence, so inserting, removing or
// swapping an entry shifts the ids of those after it. Managers the frame graph steps are also
// remembered in the frame manager record, and a manager that has no implementation here is
// registered as a stub under its name, which keeps its place taken.
void World::CreateComponentManagers(ComponentManagerSet& set)
{
    // An existing record is kept if this runs again: most pointers are overwritten below, while
    // the bone sources stay and the terrain tasks change only when new ones are supplied.
    if (!m_frameManagers)
        m_frameManagers = new FrameManagers();
    FrameManagers& f = *m_frameManagers;
    auto stub = [&](const char* name, const char* feature = nullptr) {
        set.AddComponentManager(new EngineComponentManagerStub(name, 0, feature));
    };
    // Registers the entries in the order they are written, so the rows of a braced list are as
    // order-sensitive as the separate calls around it.
    auto stubs = [&](std::initializer_list<StubEntry> entries) {
        for (const StubEntry& e : entries)
            stub(e.name, e.feature);
    };

    set.AddComponentManager(new TriggerFilterComponentManager(m_triggers));
    // The assignment inside the argument stores the very pointer the set receives, so the frame
    // record and the set refer to one object. The same form is used for the other stepped
    // managers.
    set.AddComponentManager(f.timers = new TriggerTimerComponentManager(m_triggers));
    set.AddComponentManager(new ModelStandInComponentManager(this));
    set.AddComponentManager(new ParticleComponentManager(this));
    set.AddComponentManager(f.particleTriggers = new ParticleTriggerComponentManager());
    // Has to be created before the bone manager, whose SetSources call below takes this pointer.
    set.AddComponentManager(f.transforms = new ::TransformManager());
    f.bones = new BoneTransformComponentManager();
    // Created only once because the frame record owns it and deletes it in its destructor;
    // replacing it here would lose the earlier object. The skeleton source is read at this moment
    // and held for the adapter's lifetime. When it is null, the adapter answers with no skeleton,
    // an empty pose and baked instance -1.
    if (!f.boneSources)
        f.boneSources = new WorldBoneSources(*this, GetSkeletonSource());
    // The sources are connected before the manager joins the set, so the set never holds a bone
    // manager without them.
    f.bones->SetSources(f.transforms, m_entityManager, f.boneSources);
    set.AddComponentManager(f.bones);
    // Five of these fifteen stubs declare a feature, which lets a requirement on "animation" or
    // "modelskeleton" resolve although no real manager stands behind it. The others only hold
    // their name and place.
    stubs({{"ModelSkeleton", "modelskeleton"},
           {"InstanceFlexiColourData", nullptr},
           {"FlexiColourChild", nullptr},
           {"ViewFilter", nullptr},
           {"InstanceScaleData", nullptr},
           {"Animation", "animation"},
           {"AnimationDataStreams", nullptr},
           {"BakedAnimation", "bakedanimation"},
           {"AnimationProxy", nullptr},
           {"AnimationControl", "animationcontrol"},
           {"DebugAnimationRecord", nullptr},
           {"MotionGraph", "motiongraph"},
           {"MotionGraphEvent", nullptr},
           {"MotionGraphAudio", nullptr},
           {"PhysicsSkeleton", nullptr}});
    set.AddComponentManager(new PhysicsWorldRecorder());
    stub("PhysicsStaticObject");
    // The four simple shapes share one class; the name and the kind passed here are what tell the
    // instances apart.
    set.AddComponentManager(new PhysicsShapeComponentManager("PhysicsSphereShape", PhysicsShapeKind::Sphere));
    set.AddComponentManager(new PhysicsShapeComponentManager("PhysicsCapsuleShape", PhysicsShapeKind::Capsule));
    set.AddComponentManager(new PhysicsShapeComponentManager("PhysicsBoxShape", PhysicsShapeKind::Box));
    set.AddComponentManager(new PhysicsShapeComponentManager("PhysicsConvexHullShape", PhysicsShapeKind::ConvexHull));
    set.AddComponentManager(new PhysicsSpeedTreeShapeComponentManager());
    set.AddComponentManager(f.boundingVolumes = new BoundingVolumeComponentManager());
    set.AddComponentManager(new SubsetCullComponentManager());
    set.AddComponentManager(new CullingBoxComponentManager());
    set.AddComponentManager(new CullingFrustumComponentManager());
    set.AddComponentManager(new CullingSphereComponentManager());
    stubs({{"AudioAmbienceBackground", nullptr},
           {"AudioAmbienceFragment", nullptr},
           {"AudioAmbienceSnippet", nullptr},
           {"AudioEmitter", nullptr},
           {"AudioEmitterTest", nullptr},
           {"SoundBoxActor", nullptr},
           {"SoundBox", nullptr}});
    set.AddComponentManager(new LightComponentManager());
    set.AddComponentManager(f.cameras = new CameraComponentManager());
    // Kept on the world itself and not in the frame record. The bone sources made earlier are
    // unaffected by this later creation, since they hold the world and ask it for each path when
    // called.
    set.AddComponentManager(m_entityNames = new EntityNameComponentManager());
    set.AddComponentManager(new WaterSurfaceComponentManager());
    set.AddComponentManager(new EnvironmentCaptureComponentManager());
    stub("Listener");
    auto* boids = new ::BoidFlockManager();
    // The world is given before registration, so the set receives a manager that already knows it.
    // The other managers with a SetWorld call follow the same order.
    boids->SetWorld(this);
    set.AddComponentManager(f.boids = boids);
    set.AddComponentManager(f.assetLoader = new Resource::AssetPackageLoader());
    set.AddComponentManager(new Resource::AssetPackageProvider());
    set.AddComponentManager(new Resource::AssetPackageStream());
    auto* flee = new FleeSphereManager();
    flee->SetWorld(this);
    set.AddComponentManager(flee);
    // The terrain's managers come from the game when it supplies them, at the same place in the
    // list (so the same ids).
    for (const char* name : {"VoxelTerrain", "VoxelTerrainLODFocus", "VoxelTerrainSerialisation", "VoxelTerrainOcclusion"})
    {
        // Each name fills exactly one place, with either the supplied manager or a stub, so the
        // ids after the terrain do not depend on what the game provides.
        const SuppliedManager supplied = CreateSuppliedEngineManager(name);
        if (!supplied.manager)
        {
            stub(name);
            continue;
        }
        set.AddComponentManager(supplied.manager);
        // Both task pointers are tested for every name and written only when non-null. If
        // "VoxelTerrain" supplies terrain tasks and "VoxelTerrainOcclusion" supplies only
        // occlusion tasks, the later pass leaves the terrain pointer intact.
        if (supplied.terrainTasks)
            f.voxelTerrain = supplied.terrainTasks;
        if (supplied.occlusionTasks)
            f.voxelTerrainOcclusion = supplied.occlusionTasks;
    }
    auto* meshPaths = new MeshPathComponentManager();
    meshPaths->SetWorld(this);
    set.AddComponentManager(f.meshPaths = meshPaths);
    set.AddComponentManager(f.pathFinder = new PathFinderComponentManager());
    auto* pointPaths = new PointPathComponentManager();
    pointPaths->SetWorld(this);
    set.AddComponentManager(pointPaths);
    set.AddComponentManager(new SceneGraphObjectComponentManager());
    stub("SkeletonDebug");
    auto* spatial = new ::SpatialDatabase();
    spatial->SetWorld(this);
    set.AddComponentManager(f.spatial = spatial);
    set.AddComponentManager(new SpatialBoxManager("SpatialBox"));
    set.AddComponentManager(new SpatialCapsuleManager("SpatialCapsule"));
    set.AddComponentManager(new SpatialConvexHullManager("SpatialConvexHull"));
    set.AddComponentManager(new SpatialModelManager("SpatialModel", "symbolsource"));
    set.AddComponentManager(new SpatialSphereManager("SpatialSphere"));
    auto* treeShapes = new SpatialSpeedTreeShapeComponentManager();
    treeShapes->SetWorld(this);
    set.AddComponentManager(treeShapes);
    set.AddComponentManager(new SpeedTreeComponentManager(this));
    stub("MaterialOverride");
    WorldInterfaceManagerFactory* interfaceFactory = GetWorldInterfaceManagerFactory();
    // Without a factory the result is an empty set of managers, and both interface names below
    // fall back to stubs.
    const WorldInterfaceManagers ui = interfaceFactory ? interfaceFactory->Create(*this) : WorldInterfaceManagers{};
    // The two managers fall back separately, so a factory may supply textures without names, or
    // the reverse, and two places are still taken.
    set.AddComponentManager(ui.textures ? ui.textures : new EngineComponentManagerStub("ModelUITexture"));
    set.AddComponentManager(ui.names ? ui.names : new EngineComponentManagerStub("UIEntityName"));
    // Takes the supplied pointer and not the stub registered above, so null here means that no
    // real texture manager exists.
    f.modelUITextures = ui.textures;
    // The load function is dropped when there is no texture manager, even if the factory returned
    // one, so a non-null function implies a real manager.
    f.processModelUILoads = ui.textures ? ui.processLoads : nullptr;
    f.processModelUILoadsData = ui.processLoadsManager;
    set.AddComponentManager(f.velocity = new VelocityComponentManager());
}
