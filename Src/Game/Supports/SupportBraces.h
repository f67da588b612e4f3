// Braces between neighbouring supports of one support set: a registry of every support's brace
// nodes in a point tree, the neighbour tests, and the half braces each support draws on its side
// of the midpoint. A change to a support's nodes asks the supports around them to rebuild; a
// rebuild that leaves a support's nodes as they were asks nobody, so the rebuilds come to rest.
#pragma once

#include "Src/Game/Supports/BoundsTree.h"
#include "Src/Game/Supports/SupportSolver.h"
#include "kestro/src/core/entity/EntityID.h"

#include <vector>

namespace Game::Supports
{
class RuntimeSupportSet;

class SupportBraceListener
{
public:
    virtual void MarkSupportDirty(EntityID entity) = 0;

protected:
    ~SupportBraceListener() = default;
};

// One brace node, owned by its registry; its leaf handle stays at this address while linked.
struct SupportBraceNode
{
    fTransformQ supportTransform;
    fQuaternion orientation;
    fVector3 position;
    fVector3 up;
    EntityID entity;
    int32_t columnType;
    BoundsTreeHandle leaf;
    SupportBraceNode* next;  // the next node of the same support (newest first)
};

// A support's nodes, newest first.
struct SupportBraceChain
{
    SupportBraceNode* head = nullptr;
};

// Used only from the tube-support manager's add, remove and rebuild operations, which never run
// at the same time.
class SupportBraceRegistry
{
public:
    SupportBraceRegistry();
    ~SupportBraceRegistry();
    SupportBraceRegistry(const SupportBraceRegistry&) = delete;
    SupportBraceRegistry& operator=(const SupportBraceRegistry&) = delete;

    void Bind(SupportBraceListener* listener, const RuntimeSupportSet* set)
    {
        m_listener = listener;
        m_set = set;
    }
    const RuntimeSupportSet* Set() const { return m_set; }

    // The node's neighbour radius: its column type's brace spacing times 1.6153846 (0 without).
    float NeighbourRadius(const SupportBraceNode& node) const;
    // Every registered node within the radius of the node (strictly), itself excluded, in the
    // order the tree walk meets them.
    void Neighbours(const SupportBraceNode& node, std::vector<const SupportBraceNode*>& out) const;
    uint32_t NodeCount() const { return m_tree.UsedCount() == 0 ? 0 : (m_tree.UsedCount() + 1) / 2; }
    const BoundsTree& Tree() const { return m_tree; }

    // Replaces the chain with the build's nodes unless they are the chain's own already.
    void RegisterBraceNodes(SupportBraceChain& chain, const fTransformQ& supportTransform, EntityID entity,
                            const SupportBuild& build);
    void RemoveBraceNodes(SupportBraceChain& chain);
    // Emits the braces (or caps) of every node of the chain into the build, widening its bounds.
    void BuildBraces(const SupportWorldQueries& world, const SupportBraceChain& chain, SupportBuild& build) const;

private:
    void NotifyNeighbourhood(const SupportBraceNode& node);
    bool BraceAllowed(const SupportWorldQueries& world, const SupportBraceNode& n, const SupportBraceNode& m,
                      const std::vector<const SupportBraceNode*>& list, bool level) const;

    SupportBraceListener* m_listener = nullptr;
    const RuntimeSupportSet* m_set = nullptr;
    BoundsTree m_tree;
};
} // namespace Game::Supports
