// Irrlicht's particle system as the particle emit step's reported peer, behind a face of its own:
// Irrlicht's headers are C++17 and stay out of the timed translation units, and a build without
// Irrlicht compiles this face alone (Available() false) and skips the pair.
#pragma once

#include <cstdint>
#include <memory>

class ParticleIrrlichtPeer
{
public:
    ParticleIrrlichtPeer();
    ~ParticleIrrlichtPeer();

    // Irrlicht was found when the benchmarks were configured.
    static bool Available();

    // emitters systems on the null driver, placed 10 m apart; false when the device cannot start.
    bool Start(int emitters);
    // One 1/60 s step of every system (whole milliseconds that keep 60 steps a second).
    void Step();
    // Steps every system once more (outside any timing) and counts the particles alive after it;
    // the last use of the peer (the counters stay with the systems).
    uint64_t StepAndCountLive();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
