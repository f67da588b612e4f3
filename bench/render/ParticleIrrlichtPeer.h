// Irrlicht's particle system as the particle emit step's reported peer, behind a face of its own:
// Irrlicht's headers are C++17 and stay out of the timed translation units.
#pragma once

#include <cstdint>
#include <memory>

class ParticleIrrlichtPeer
{
public:
    ParticleIrrlichtPeer();
    ~ParticleIrrlichtPeer();

    // emitters systems on the null driver, placed 10 m apart; false when the device cannot start.
    bool Start(int emitters);
    // One 1/60 s step of every system (whole milliseconds that keep 60 steps a second).
    void Step();
    // Every system holds particles.
    bool Live() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
