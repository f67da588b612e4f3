// The untyped red-black tree core shared by every tree map and set: it sees only the link and
// colour words. The header node's left link is the root; the root's parent link is the header.
#pragma once

#include <cstdint>

struct fRBNode
{
    fRBNode* left;
    fRBNode* right;
    fRBNode* parent;
    uint8_t colour;  // 0 red, 1 black
};

namespace RedBlackTree
{
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

// Links node (null links, red) directly before position in order and restores the rules.
void InsertRebalance(fRBNode* header, fRBNode* position, fRBNode* node);
// The same with the link place already known: node becomes parent's left (asLeft) or right child,
// which must be empty. A search descent ends exactly there, so inserts need no second walk.
void InsertAt(fRBNode* header, fRBNode* parent, bool asLeft, fRBNode* node);
// Unlinks node and restores the rules; frees and releases nothing.
void Erase(fRBNode* header, fRBNode* node);
fRBNode* First(const fRBNode* header);
// The last node of the subtree at node (not null).
inline fRBNode* Rightmost(fRBNode* node)
{
    while (node->right)
        node = node->right;
    return node;
}
fRBNode* Next(const fRBNode* node);
fRBNode* Prev(const fRBNode* header, const fRBNode* node);
// Links count detached nodes, node(0) to node(count - 1) in order, as the whole of an empty
// tree: each subtree's root is its range's middle, so every missing child lies on the last two
// levels; the last level is red when it is not full. No comparison and no rotation.
template <typename NodeAt>
void BuildBalanced(fRBNode* header, uint64_t count, NodeAt node);
// Detaches the whole tree without recursion: calls release(node) for every node, in order.
template <typename Release>
void DetachAll(fRBNode* header, Release release);
} // namespace RedBlackTree

// Rotations flatten the tree into a right spine as it is consumed, so a clear needs no stack
// and visits each node a bounded number of times.
template <typename Release>
void RedBlackTree::DetachAll(fRBNode* header, Release release)
{
    fRBNode* root = header->left;
    while (root)
    {
        while (root->left)
        {
            fRBNode* l = root->left;
            root->left = l->right;
            if (l->right)
                l->right->parent = root;
            l->right = root;
            root->parent = l;
            root = l;
        }
        fRBNode* next = root->right;
        header->left = next;
        if (next)
            next->parent = header;
        release(root);
        root = next;
    }
    header->left = nullptr;
}

namespace RedBlackTree::Detail
{
// The subtree of node(first) .. node(first + count - 1), count > 0, at depth `depth` (the
// root's is 1). Empty halves are linked here, not called for: half the calls would be leaves'.
template <typename NodeAt>
fRBNode* BuildRange(NodeAt& node, uint64_t first, uint64_t count, fRBNode* parent, int depth, int redDepth)
{
    const uint64_t half = count / 2;
    const uint64_t rest = count - half - 1;
    fRBNode* n = node(first + half);
    n->parent = parent;
    n->colour = depth == redDepth ? kRed : kBlack;
    n->left = half ? BuildRange(node, first, half, n, depth + 1, redDepth) : nullptr;
    n->right = rest ? BuildRange(node, first + half + 1, rest, n, depth + 1, redDepth) : nullptr;
    return n;
}
} // namespace RedBlackTree::Detail

// Halving splits keep sibling sizes within one, so the levels are full down to the last;
// colouring that last level red (when it is not full) gives every path the same black count.
template <typename NodeAt>
void RedBlackTree::BuildBalanced(fRBNode* header, uint64_t count, NodeAt node)
{
    int levels = 0;
    while (levels < 64 && (count >> levels) != 0)
        ++levels;
    const bool full = levels == 64 || count == (uint64_t(1) << levels) - 1;
    header->left = count ? Detail::BuildRange(node, 0, count, header, 1, full ? 0 : levels) : nullptr;
}
