// The process's particle instance factory.
#include "render/particles/ParticleInstanceInterface.h"

ParticleInstanceFactory& ParticleInstanceFactory::Get()
{
    static ParticleInstanceFactory factory;
    return factory;
}
