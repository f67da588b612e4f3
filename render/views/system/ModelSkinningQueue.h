// The model system's face of the GPU skinning node: a skinned object is listed while rows use it
// and queued once per frame for its range of bone-matrix entries.
#pragma once

#include <cstdint>

class ModelSkinningQueue
{
public:
    virtual void Register(void* skinnedObject) = 0;
    virtual void Unregister(void* skinnedObject) = 0;
    // The object's first entry for this frame.
    virtual uint32_t QueueObject(void* skinnedObject) = 0;

protected:
    ~ModelSkinningQueue() = default;
};

// The animation side's face of a skinned object: its count of 48-byte entries (3 x 4 float
// matrices, rows of four) and the writing of its bone matrices. Called by the skinning node's
// batch tasks on worker threads, each object from one task at a time.
class SkinnedObjectSource
{
public:
    virtual uint16_t EntryCount(const void* skinnedObject) const = 0;
    virtual void WriteBoneMatrices(const void* skinnedObject, float* entries) const = 0;

protected:
    ~SkinnedObjectSource() = default;
};
