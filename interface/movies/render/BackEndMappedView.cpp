// The mapped views' pool and the locking of a texture's planes and levels.
#include "interface/movies/render/BackEndMappedView.h"

#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/device/f3dTexture.h"

#include <algorithm>

namespace movies
{
// The fixed pool: its views and the lock over their in-use flags, made at first use.
struct BackEndMappedViewPool
{
    // The number of views is fixed: when all are in use, Acquire returns null instead of waiting
    // or allocating.
    BackEndMappedView views[BackEndMappedView::kPoolSize];
    fCriticalSection lock;
    static BackEndMappedViewPool& Get()
    {
        static BackEndMappedViewPool pool;
        return pool;
    }
};

// A view that is not null must go back through Release, even if m_failed is set, because its other
// entries may be locked and its pool slot is taken.
BackEndMappedView* BackEndMappedView::Acquire(BackEndTexture& texture, uint32_t firstLevel, uint32_t levelCount)
{
    const uint32_t planes = std::min(texture.PlaneCount(), kMaxPlanes);
    f3dTexture* first = texture.Plane(0);
    if (planes == 0 || !first)
        return nullptr;
    const uint32_t chain = std::max<uint32_t>(first->MipCount(), 1u);
    if (firstLevel >= chain)
        return nullptr;
    // With a chain of 10 levels, a first level of 8 and a count of 4, no more than 2 levels are
    // mapped.
    const uint32_t levels = std::min({levelCount, chain - firstLevel, kMaxLevels});
    BackEndMappedView* view = nullptr;
    {
        BackEndMappedViewPool& pool = BackEndMappedViewPool::Get();
        // The lock covers only the claim. Once m_inUse is set, no other Acquire picks this view,
        // so the textures are locked outside it.
        fScopedLock lock(pool.lock);
        for (BackEndMappedView& v : pool.views)
            if (!v.m_inUse)
            {
                v.m_inUse = true;
                view = &v;
                break;
            }
    }
    if (!view)
        return nullptr;
    view->m_planes = planes;
    view->m_levels = levels;
    view->m_first = firstLevel;
    view->m_failed = false;
    for (uint32_t plane = 0; plane < planes; ++plane)
        for (uint32_t level = 0; level < levels; ++level)
        {
            // Entries are packed by the actual level count: with 3 levels, plane 1 level 2 sits at
            // 5. Unlock walks the same packing.
            const uint32_t at = plane * levels + level;
            f3dTexture* t = texture.Plane(plane);
            const uint32_t mip = firstLevel + level;
            // The range was checked against plane 0 only, so a plane with a shorter chain is
            // caught here.
            f3dView* v = t && mip < t->MipCount() ? t->GetRenderTargetView(0, uint8_t(mip)) : nullptr;
            const f3dLockedRect rect = v ? v->Lock(1) : f3dLockedRect();
            if (!rect.data)
            {
                // There is no lock to undo, only the reference to give back. The null entry then
                // makes Unlock pass over it.
                if (v)
                    v->Release();
                view->m_views[at] = nullptr;
                view->m_mapped[at] = {};
                view->m_failed = true;
                continue;
            }
            view->m_views[at] = v;
            view->m_mapped[at] = {v->Width(), v->Height(), rect.rowPitch, static_cast<uint8_t*>(rect.data)};
        }
    return view;
}

// Entries are cleared as they are undone, so Release can call this again after an explicit Unlock
// without effect.
void BackEndMappedView::Unlock()
{
    for (uint32_t at = 0; at < m_planes * m_levels; ++at)
        if (m_views[at])
        {
            m_views[at]->Unlock();
            m_views[at]->Release();
            m_views[at] = nullptr;
            m_mapped[at] = {};
        }
}

void BackEndMappedView::Release()
{
    Unlock();
    // The fields must be reset before the flag is cleared; afterwards another thread may claim the
    // view, and its values would be wiped.
    m_planes = m_levels = m_first = 0;
    fScopedLock lock(BackEndMappedViewPool::Get().lock);
    m_inUse = false;
}

uint32_t BackEndMappedView::InUseCount()
{
    BackEndMappedViewPool& pool = BackEndMappedViewPool::Get();
    fScopedLock lock(pool.lock);
    uint32_t n = 0;
    for (const BackEndMappedView& v : pool.views)
        n += v.m_inUse ? 1u : 0u;
    return n;
}
}  // namespace movies
