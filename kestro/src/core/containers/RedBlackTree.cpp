// Insertion and erasure rebalancing of the red-black tree core.
// Invariants: the root is black; a red node has no red child; every path down to a missing
// child passes the same number of black nodes.
#include "kestro/src/core/containers/RedBlackTree.h"

namespace
{
using RedBlackTree::kBlack;
using RedBlackTree::kRed;

// A missing child counts as black, so callers need no null test.
inline bool IsRed(const fRBNode* n) { return n && n->colour == kRed; }

// Replaces the child link of n's parent (the header's root link for the root) by r.
inline void ReplaceChild(fRBNode* header, fRBNode* n, fRBNode* r)
{
    fRBNode* p = n->parent;
    if (p == header)
        header->left = r;
    else if (p->left == n)
        p->left = r;
    else
        p->right = r;
}

// x must have a right child y. With x = 1, y = 3 and y's left child 2, 3 ends on top of 1, whose
// right child is now 2: the order stays 1, 2, 3.
void RotateLeft(fRBNode* header, fRBNode* x)
{
    fRBNode* y = x->right;
    x->right = y->left;
    if (y->left)
        y->left->parent = x;
    y->parent = x->parent;
    // Runs before x->parent changes, since ReplaceChild finds x's link through it.
    ReplaceChild(header, x, y);
    y->left = x;
    x->parent = y;
}

void RotateRight(fRBNode* header, fRBNode* x)
{
    fRBNode* y = x->left;
    x->left = y->right;
    if (y->right)
        y->right->parent = x;
    y->parent = x->parent;
    ReplaceChild(header, x, y);
    y->right = x;
    x->parent = y;
}

inline fRBNode* Rightmost(fRBNode* n)
{
    while (n->right)
        n = n->right;
    return n;
}
} // namespace

// With position the header, its left link is the root, so n goes after the last node or becomes
// the root of an empty tree. Otherwise the predecessor's right link is the free place.
void RedBlackTree::InsertRebalance(fRBNode* header, fRBNode* position, fRBNode* n)
{
    if (!position->left)
        InsertAt(header, position, true, n);
    else
        InsertAt(header, Rightmost(position->left), false, n);
}

// A red leaf changes no black count, so only a red parent needs repair. Inserting 1, 3, 2 gives
// the inner case: a right turn puts 2 over 3, then 2 turns black, 1 red, and a left turn at 1
// makes 2 the root over two red nodes.
void RedBlackTree::InsertAt(fRBNode* header, fRBNode* parent, bool asLeft, fRBNode* n)
{
    n->left = n->right = nullptr;
    n->colour = kRed;
    n->parent = parent;
    if (asLeft)
        parent->left = n;
    else
        parent->right = n;
    for (;;)
    {
        fRBNode* p = n->parent;
        if (p == header)
        {
            n->colour = kBlack;
            return;
        }
        if (p->colour == kBlack)
            return;
        // p is red and so not the root, which makes g a real node and not the header.
        fRBNode* g = p->parent;
        fRBNode* u = g->left == p ? g->right : g->left;
        if (IsRed(u))
        {
            p->colour = kBlack;
            u->colour = kBlack;
            g->colour = kRed;
            // g is red now and may clash with its own parent, so the repair goes on from there.
            n = g;
            continue;
        }
        if (n == p->right && p == g->left)
        {
            RotateLeft(header, p);
            n = p;
        }
        else if (n == p->left && p == g->right)
        {
            RotateRight(header, p);
            n = p;
        }
        p = n->parent;
        p->colour = kBlack;
        g->colour = kRed;
        if (n == p->left && p == g->left)
            RotateRight(header, g);
        else
            RotateLeft(header, g);
        return;
    }
}

void RedBlackTree::Erase(fRBNode* header, fRBNode* z)
{
    if (z->left && z->right)
    {
        // Swap z with its in-order predecessor y by links (nodes never move in memory).
        fRBNode* y = Rightmost(z->left);
        fRBNode* zp = z->parent;
        fRBNode* zr = z->right;
        fRBNode* yl = y->left;
        // When y is z's own left child, the general relinking would make y its own child.
        if (y == z->left)
        {
            ReplaceChild(header, z, y);
            y->parent = zp;
            y->right = zr;
            zr->parent = y;
            y->left = z;
            z->parent = y;
        }
        else
        {
            fRBNode* yp = y->parent;
            fRBNode* zl = z->left;
            ReplaceChild(header, z, y);
            y->parent = zp;
            y->left = zl;
            zl->parent = y;
            y->right = zr;
            zr->parent = y;
            yp->right = z;
            z->parent = yp;
        }
        z->left = yl;
        if (yl)
            yl->parent = z;
        z->right = nullptr;
        uint8_t c = z->colour;
        z->colour = y->colour;
        y->colour = c;
    }
    fRBNode* x = z->left ? z->left : z->right;
    fRBNode* p = z->parent;
    ReplaceChild(header, z, x);
    if (x)
        x->parent = p;
    if (z->colour == kRed)
        return;
    if (IsRed(x))
    {
        x->colour = kBlack;
        return;
    }
    // Paths through x are one black node short. x can be null, so its parent is kept in p.
    while (p != header)
    {
        bool xLeft = p->left == x;
        // w is not null: its side has at least one more black node than x's.
        fRBNode* w = xLeft ? p->right : p->left;
        if (IsRed(w))
        {
            p->colour = kRed;
            w->colour = kBlack;
            if (xLeft)
                RotateLeft(header, p);
            else
                RotateRight(header, p);
            w = xLeft ? p->right : p->left;
        }
        if (!IsRed(w->left) && !IsRed(w->right))
        {
            if (p->colour == kRed)
            {
                w->colour = kRed;
                p->colour = kBlack;
                return;
            }
            // Both sides are now one short, so the gap moves up; at the root it ends, as all paths
            // lost one alike.
            w->colour = kRed;
            x = p;
            p = p->parent;
            continue;
        }
        // Turns a red near child into a red far child, which the last step needs.
        if (xLeft && IsRed(w->left) && !IsRed(w->right))
        {
            w->colour = kRed;
            w->left->colour = kBlack;
            RotateRight(header, w);
            w = p->right;
        }
        else if (!xLeft && IsRed(w->right) && !IsRed(w->left))
        {
            w->colour = kRed;
            w->right->colour = kBlack;
            RotateLeft(header, w);
            w = p->left;
        }
        // w takes p's place and colour, p adds the missing black on x's side, and the far child
        // turned black stands in for w on the other.
        w->colour = p->colour;
        p->colour = kBlack;
        if (xLeft)
        {
            w->right->colour = kBlack;
            RotateLeft(header, p);
        }
        else
        {
            w->left->colour = kBlack;
            RotateRight(header, p);
        }
        return;
    }
}

fRBNode* RedBlackTree::First(const fRBNode* header)
{
    fRBNode* n = const_cast<fRBNode*>(header);
    while (n->left)
        n = n->left;
    return n;
}

fRBNode* RedBlackTree::Next(const fRBNode* node)
{
    fRBNode* n = const_cast<fRBNode*>(node);
    if (n->right)
    {
        n = n->right;
        while (n->left)
            n = n->left;
        return n;
    }
    // Climbs until n is a left child; from the last node this ends at the header, whose left link
    // is the root.
    fRBNode* p = n->parent;
    while (p->left != n && p->parent)
    {
        n = p;
        p = p->parent;
    }
    return p;
}

// From the header it steps to the last node; from the first node, or in an empty tree, it gives
// the header.
fRBNode* RedBlackTree::Prev(const fRBNode* header, const fRBNode* node)
{
    fRBNode* n = const_cast<fRBNode*>(node);
    if (n == header)
        return header->left ? Rightmost(header->left) : n;
    if (n->left)
        return Rightmost(n->left);
    fRBNode* p = n->parent;
    while (p != header && p->left == n)
    {
        n = p;
        p = p->parent;
    }
    return p;
}
