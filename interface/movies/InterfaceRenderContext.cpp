// The interface render context: the HAL's set-up and the drawing of one movie.
#include "interface/movies/InterfaceRenderContext.h"

#include "interface/movies/CommandConsumer.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/RenderHAL.h"

#include <new>

namespace movies
{
// Sets up the drawing side and then draws movies one at a time through the HAL. The consumer is
// made first because the HAL takes it; one that is not valid is deleted, and the HAL then gets
// null. The glyph cache's update area is a quarter of the texture's width and half its height, so
// a size of 1024 gives 256 by 512. Callers choose targets with SetTargets before DrawMovie.
InterfaceRenderContext::InterfaceRenderContext(const InterfaceStartDesc& desc, InterfaceMovieSystem* system)
    : m_width(desc.screenWidth), m_height(desc.screenHeight), m_valueA(desc.renderValueA), m_valueB(desc.renderValueB),
      m_system(system)
{
    m_consumer = new (std::nothrow) CommandConsumer();
    if (m_consumer && !m_consumer->Valid())
    {
        delete m_consumer;
        m_consumer = nullptr;
    }
    const MeshCacheParams meshCache;
    m_hal = new (std::nothrow) RenderHAL(desc.device, desc.effectPool, m_consumer, meshCache, desc.maskMode);
    if (!m_hal)
        return;
    const uint32_t size = desc.glyphTextureSize;
    GlyphCacheParams glyphs;
    glyphs.textureWidth = size;
    glyphs.textureHeight = size;
    glyphs.textureCount = desc.glyphTextureCount;
    glyphs.maxSlotHeight = desc.glyphMaxSlotHeight;
    glyphs.slotPadding = desc.glyphSlotPadding;
    glyphs.updateWidth = size >> 2;
    glyphs.updateHeight = size >> 1;
    glyphs.sharpeningFactor = desc.glyphSharpening;
    m_hal->SetGlyphCacheParams(glyphs);
}

InterfaceRenderContext::~InterfaceRenderContext()
{
    // The HAL is shut down and deleted before the consumer is released, because it was built with
    // a pointer to it.
    if (m_hal)
        m_hal->ShutdownHAL();
    delete m_hal;
    m_hal = nullptr;
    // The consumer runs what is left in its ring before it goes.
    if (m_consumer && m_consumer->Release() <= 0)
        delete m_consumer;
    m_consumer = nullptr;
    m_names.Clear();
}

void InterfaceRenderContext::SetTargets(void* colour, void* depth, float x, float y)
{
    if (!m_hal)
        return;
    m_hal->SetTargets(colour, depth);
    m_hal->SetOffsets(x, y);
    m_hal->SetColourMultipliers(1.0f, 1.0f, 1.0f);
}

void InterfaceRenderContext::DrawMovie(MovieInstance& movie)
{
    if (!movie.Visible() || !m_hal)
        return;
    const float scale[4] = {movie.Scale(), movie.Scale(), 1.0f, 1.0f};
    m_hal->SetScaleConstant(scale);
    // Works on a copy and writes the whole set back, so entry 1 changes per movie while the others
    // keep the system's values.
    ToleranceParams tolerances = m_hal->Tolerances();
    tolerances.values[1] = movie.Tolerance();
    m_hal->SetTolerances(tolerances);
    m_hal->Display(movie);
}
}  // namespace movies
