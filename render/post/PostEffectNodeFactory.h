// The post-processing layer's chain effects: the sky composite, bloom, sun and lens flares, clouds, tone map
// and selection highlight; the kinds it does not build yet stay the base factory's recording effects.
#pragma once

#include "render/views/system/PostProcessChain.h"

class PostEffectNodeFactory final : public PostEffectFactory
{
public:
    PostEffectNode* Create(PostEffectKind kind, const PostEffectSetup& setup) override;
};
