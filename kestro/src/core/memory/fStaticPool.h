// Base of the engine's pools: a pool built before the memory system starts (a static) waits on
// the static-pool list, and the engine's shutdown clears every pool on it before the heaps go.
#pragma once

class fStaticPool
{
public:
    // First operation of every pool: give all chunks back (release or clear).
    virtual void ClearForShutdown() = 0;
    virtual ~fStaticPool();

    fStaticPool* StaticLink() const { return m_staticLink; }
    // For pools that live in static storage whatever the moment they are built (the shared node
    // pools of the containers): puts the pool on the static-pool list so that the engine shutdown
    // gives its chunks back before the heaps go. Once, when the pool is built; any thread.
    void Enlist();

protected:
    // Pushes the pool on the static-pool list when the memory system has not started yet.
    void EnlistIfEarly();

private:
    friend void fClearStaticPools();
    fStaticPool* m_staticLink = nullptr;
    bool m_enlisted = false;
};

// The engine shutdown's step: clears every pool on the static-pool list; the pools stay listed
// for a later start in the same process. Single-threaded (a quiet moment), like the static
// initialisers that fill the list.
void fClearStaticPools();
fStaticPool* fStaticPoolListHead();
