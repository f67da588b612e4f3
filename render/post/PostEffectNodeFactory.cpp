/*
 * Turns an effect kind into a newly allocated node, handing each constructor just the parts of the
 * setup it takes. A kind without its own case falls through to the base factory, so adding a node
 * class here means adding its case as well. Allocation in these cases does not throw: when memory
 * runs out the result is null, and the caller has to test for it.
 */
#include "render/post/PostEffectNodeFactory.h"

#include "render/atmosphere/fRenderAtmosphericsNode.h"

#include "render/post/Bloom/fRenderBloomNode.h"
#include "render/post/Clouds/fRenderCloudsNode.h"
#include "render/post/Highlight/fRenderHighlightNode.h"
#include "render/post/LensFlare/fRenderLensFlareNode.h"
#include "render/post/SunFlare/fRenderSunFlareNode.h"
#include "render/post/ToneMap/fRenderToneMapNode.h"

#include <new>

PostEffectNode* PostEffectNodeFactory::Create(PostEffectKind kind, const PostEffectSetup& setup)
{
    switch (kind)
    {
    case PostEffectKind::kBloom:
        return new (std::nothrow) fRenderBloomNode(setup.pipeline, setup.pool, setup.camera);
    case PostEffectKind::kSunFlare:
        // The cast gives null when the setup's atmospherics node is absent or of another class,
        // and the flare node is still created with that null.
        return new (std::nothrow) fRenderSunFlareNode(setup.pipeline, setup.pool, setup.camera, setup.lights,
                                                      dynamic_cast<fRenderAtmosphericsNode*>(setup.atmospherics));
    case PostEffectKind::kLensFlare:
        return new (std::nothrow) fRenderLensFlareNode(setup.pipeline, setup.pool);
    case PostEffectKind::kClouds:
        return new (std::nothrow) fRenderCloudsNode(setup.pipeline, setup.pool, setup.camera, setup.lights,
                                                    dynamic_cast<fRenderAtmosphericsNode*>(setup.atmospherics));
    case PostEffectKind::kToneMap:
        return new (std::nothrow) fRenderToneMapNode(setup.pipeline, setup.pool, setup.camera);
    case PostEffectKind::kHighlight:
        return new (std::nothrow) fRenderHighlightNode(setup.pipeline, setup.pool);
    default:
        return PostEffectFactory::Create(kind, setup);
    }
}
