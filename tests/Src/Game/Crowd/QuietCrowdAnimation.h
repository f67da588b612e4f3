// A guest animation face that plays nothing: instances are the visuals' ids, nothing is playing
// and nothing is queued. Test fakes derive from it and record only the calls they check.
#pragma once

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"

struct QuietCrowdAnimation : Game::Crowd::CrowdAnimationFace
{
    uint32_t AnimationInstance(EntityID visuals) override { return uint32_t(visuals); }
    uint32_t BakedAnimationInstance(EntityID visuals) override { return uint32_t(visuals); }
    void SetBaseAnimation(uint32_t, const SymbolHandle&, float, bool, float, uint32_t) override {}
    void QueueOneShotAnimation(uint32_t, const SymbolHandle&, float, bool, float) override {}
    bool IsOneShotPlaying(uint32_t) override { return false; }
    uint32_t QueuedOneShotCount(uint32_t) override { return 0; }
    float OneShotProportion(uint32_t) override { return 0.0f; }
    bool HasPendingBaseChange(uint32_t) override { return false; }
    uint64_t CompletedLoopCount(uint32_t) override { return 0; }
    void ClearOneShotQueue(uint32_t) override {}
    void ForceStopOneShot(uint32_t) override {}
    bool IsBakedPlaying(uint32_t) override { return true; }
    float BakedDuration(uint32_t) override { return 1.0f; }
    void SetBakedTime(uint32_t, float) override {}
    void SetBakedPlaybackRate(uint32_t, float) override {}
    bool IsBakedBlending(uint32_t) override { return false; }
};
