// Block bookkeeping of a particle stream.
#include "render/particles/ParticleStream.h"

#include "render/core/material/fMaterial.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleRecord.h"

#include <new>

void ParticleStream::ReserveBlocks()
{
    // With 2 blocks of 8 records and 13 live there are 3 free slots, so a request for 5 takes one
    // more block and stops at 11. An empty pool ends the loop early; the blocks gained so far are
    // kept.
    while (spawnRequest != 0 && uint64_t(blockCount) * ParticleBlock::kRecords - liveCount < spawnRequest)
    {
        ParticleBlock* block = ParticleBlockPool::Take();
        if (!block)
            return;
        block->freeLink = firstFree;
        firstFree = block;
        ++blockCount;
    }
}

void ParticleStream::ReleaseFreeBlocks()
{
    while (ParticleBlock* block = firstFree)
    {
        firstFree = block->freeLink;
        // A spare block may still be linked among the active ones, since freeLink is separate from
        // next and previous. Without this unlinking its neighbours would point at a block the pool
        // owns again.
        if (block->previous)
            block->previous->next = block->next;
        else if (firstActive == block)
            firstActive = block->next;
        if (block->next)
            block->next->previous = block->previous;
        ParticleBlockPool::Give(block);
        --blockCount;
    }
}

void ParticleStream::Destroy()
{
    // Spare blocks go first and leave the active list, so the walk below cannot give the same
    // block back twice.
    ReleaseFreeBlocks();
    while (ParticleBlock* block = firstActive)
    {
        firstActive = block->next;
        ParticleBlockPool::Give(block);
    }
    blockCount = 0;
    liveCount = 0;
    delete[] hits;
    hits = nullptr;
    hitCapacity = 0;
    delete[] modelInstances;
    modelInstances = nullptr;
    modelInstanceCapacity = modelInstanceCount = 0;
    if (modelMaterials)
        modelMaterials->Release();
    modelMaterials = nullptr;
}

bool ParticleStream::ReserveHitRecords(uint32_t n)
{
    if (n > hitCapacity)
    {
        delete[] hits;
        hits = new (std::nothrow) ParticleHitRecord[n];
        // A failed allocation leaves capacity 0, so the next non-zero request tries again.
        hitCapacity = hits ? n : 0;
    }
    hitCount.store(0, std::memory_order_relaxed);
    return hits != nullptr || n == 0;
}

ParticleBlock* ParticleStream::TakeSpareBlock()
{
    ParticleBlock* block = firstFree;
    if (block)
    {
        firstFree = block->freeLink;
        block->freeLink = nullptr;
    }
    return block;
}
