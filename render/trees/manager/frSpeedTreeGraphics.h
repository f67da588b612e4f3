// The face through which the tree render manager makes, updates and releases a base tree's
// device graphics; the recording face stands in until the tree renderer's own set-up exists.
#pragma once

#include <cstdint>

namespace TreeKit
{
class KitTree;
}
struct frSpeedTreeLodConstants;

// Called under the tree render manager's lock, on the thread that adds or removes instances or
// sets a profile.
class frSpeedTreeGraphics
{
public:
    virtual ~frSpeedTreeGraphics() = default;
    // `searchPath` is the base tree's id in decimal: texture lookups of its graphics start with it.
    virtual bool InitGfx(TreeKit::KitTree* tree, const char* searchPath, uint32_t anisotropy) = 0;
    virtual void ReleaseGfx(TreeKit::KitTree* tree) = 0;
    virtual void UpdateConstants(TreeKit::KitTree* tree, const frSpeedTreeLodConstants& lod) = 0;
    // After each wind step (a worker, under the manager's lock): the tree's wind constants follow.
    virtual void UpdateWind(TreeKit::KitTree* tree) {}
};

// Counts the calls; `failInit` makes every set-up fail.
class frSpeedTreeRecordingGraphics final : public frSpeedTreeGraphics
{
public:
    bool InitGfx(TreeKit::KitTree*, const char*, uint32_t) override
    {
        ++inits;
        return !failInit;
    }
    void ReleaseGfx(TreeKit::KitTree*) override { ++releases; }
    void UpdateConstants(TreeKit::KitTree*, const frSpeedTreeLodConstants&) override { ++constantUpdates; }
    void UpdateWind(TreeKit::KitTree*) override { ++windUpdates; }

    bool failInit = false;
    uint32_t inits = 0;
    uint32_t releases = 0;
    uint32_t constantUpdates = 0;
    uint32_t windUpdates = 0;
};
