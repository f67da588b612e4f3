// The same count of emitters in Irrlicht's particle system on its null driver: a sphere emitter of
// the emit benchmark's shape, lifetimes and speeds, gravity and a fade-out affector, stepped
// through doParticleSystem: emission, affectors, ageing and removal. Irrlicht builds its
// billboards' vertex buffers in render, which this step leaves out (ours builds no vertices in
// its emit step either). Its scene animation (OnAnimate) does not step particles: the scene
// manager's drawAll steps them when it registers the node for rendering, so doParticleSystem is
// the step without the draw. Its maths differs from ours (no colour keys, size keys or frames, a
// gravity that blends the velocity towards a fixed one, no bounds of ours), so its pair is
// reported only.
#include "render/ParticleIrrlichtPeer.h"

#include <vector>

#if KESTRO_BENCH_IRRLICHT

#include <irrlicht/irrlicht.h>

namespace
{
// Counts the particles the system will keep this step (it removes those with now > endTime after
// its affectors run); added only for the count, after the timing.
class LiveCounter : public irr::scene::IParticleAffector
{
public:
    uint64_t live = 0;

    void affect(irr::u32 now, irr::scene::SParticle* particles, irr::u32 count) override
    {
        for (irr::u32 i = 0; i < count; ++i)
            live += now > particles[i].endTime ? 0 : 1;
    }
    irr::scene::E_PARTICLE_AFFECTOR_TYPE getType() const override { return irr::scene::EPAT_NONE; }
};
} // namespace

struct ParticleIrrlichtPeer::State
{
    irr::IrrlichtDevice* device = nullptr;
    std::vector<irr::scene::IParticleSystemSceneNode*> systems;
    uint64_t step = 0;
};

ParticleIrrlichtPeer::ParticleIrrlichtPeer() : m_state(new State) {}

ParticleIrrlichtPeer::~ParticleIrrlichtPeer()
{
    if (m_state->device)
        m_state->device->drop();
}

bool ParticleIrrlichtPeer::Available() { return true; }

bool ParticleIrrlichtPeer::Start(int emitters)
{
    irr::SIrrlichtCreationParameters params;
    params.DriverType = irr::video::EDT_NULL;
    params.LoggingLevel = irr::ELL_NONE;
    m_state->device = irr::createDeviceEx(params);
    if (!m_state->device)
        return false;
    irr::scene::ISceneManager* scene = m_state->device->getSceneManager();
    for (int e = 0; e < emitters; ++e)
    {
        irr::scene::IParticleSystemSceneNode* ps = scene->addParticleSystemSceneNode(false);
        ps->setPosition(irr::core::vector3df(float(e % 10) * 10.0f, 0, float(e / 10) * 10.0f));
        // Its particles are global: new ones are placed through the node's absolute transform,
        // which the scene animation would otherwise bring up to date.
        ps->updateAbsolutePosition();
        // 2 m/s (per millisecond) spread over every direction from a 1 m sphere. Its emitter
        // rounds the particles owed at each call and drops the remainder, so a nominal 50 a
        // second emits 60 at 60 steps a second; 38-58 a second emits about 50, the emit step's
        // rate, and holds about 100 particles an emitter with the same 1.8-2.2 s lifetimes.
        irr::scene::IParticleEmitter* em = ps->createSphereEmitter(
            irr::core::vector3df(0, 0, 0), 1.0f, irr::core::vector3df(0, 0.002f, 0), 38, 58, irr::video::SColor(255, 255, 255, 255),
            irr::video::SColor(255, 255, 200, 100), 1800, 2200, 180, irr::core::dimension2df(1, 1), irr::core::dimension2df(2, 2));
        ps->setEmitter(em);
        em->drop();
        irr::scene::IParticleAffector* gravity = ps->createGravityAffector(irr::core::vector3df(0, -0.0098f, 0), 2000);
        ps->addAffector(gravity);
        gravity->drop();
        // Our last colour key span (0.7 to 1 of a 2 s life) fades to nothing; Irrlicht has no
        // fade-in or middle keys.
        irr::scene::IParticleAffector* fade = ps->createFadeOutParticleAffector(irr::video::SColor(0, 0, 0, 0), 600);
        ps->addAffector(fade);
        fade->drop();
        m_state->systems.push_back(ps);
    }
    return true;
}

void ParticleIrrlichtPeer::Step()
{
    const irr::u32 now = irr::u32(++m_state->step * 1000 / 60);
    for (irr::scene::IParticleSystemSceneNode* ps : m_state->systems)
        ps->doParticleSystem(now);
}

uint64_t ParticleIrrlichtPeer::StepAndCountLive()
{
    std::vector<LiveCounter*> counters;
    for (irr::scene::IParticleSystemSceneNode* ps : m_state->systems)
    {
        counters.push_back(new LiveCounter);
        ps->addAffector(counters.back());
        counters.back()->drop();
    }
    Step();
    uint64_t live = 0;
    for (const LiveCounter* c : counters)
        live += c->live;
    return live;
}

#else

struct ParticleIrrlichtPeer::State
{
};

ParticleIrrlichtPeer::ParticleIrrlichtPeer() : m_state(new State) {}
ParticleIrrlichtPeer::~ParticleIrrlichtPeer() = default;
bool ParticleIrrlichtPeer::Available() { return false; }
bool ParticleIrrlichtPeer::Start(int) { return false; }
void ParticleIrrlichtPeer::Step() {}
uint64_t ParticleIrrlichtPeer::StepAndCountLive() { return 0; }

#endif
