// The same count of emitters in Irrlicht's particle system on its null driver: a sphere emitter of
// the emit benchmark's rate, lifetimes and speeds, gravity and a fade-out affector, stepped through
// doParticleSystem (emission, affectors, ageing and removal, without the billboard build of its
// render). Its maths differs (no keys, frames or bounds of ours), so its pair is reported only.
#include "render/ParticleIrrlichtPeer.h"

#include <irrlicht/irrlicht.h>

#include <vector>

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
        // 2 m/s (per millisecond) spread over every direction; 50 particles a second.
        irr::scene::IParticleEmitter* em = ps->createSphereEmitter(
            irr::core::vector3df(0, 0, 0), 1.0f, irr::core::vector3df(0, 0.002f, 0), 50, 50, irr::video::SColor(255, 255, 255, 255),
            irr::video::SColor(255, 255, 200, 100), 1800, 2200, 180, irr::core::dimension2df(1, 1), irr::core::dimension2df(2, 2));
        ps->setEmitter(em);
        em->drop();
        irr::scene::IParticleAffector* gravity = ps->createGravityAffector(irr::core::vector3df(0, -0.0098f, 0), 2000);
        ps->addAffector(gravity);
        gravity->drop();
        irr::scene::IParticleAffector* fade = ps->createFadeOutParticleAffector(irr::video::SColor(0, 0, 0, 0), 1000);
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

bool ParticleIrrlichtPeer::Live() const
{
    for (irr::scene::IParticleSystemSceneNode* ps : m_state->systems)
        if (!(ps->getBoundingBox().getExtent().getLength() > 0.0f))
            return false;
    return !m_state->systems.empty();
}
