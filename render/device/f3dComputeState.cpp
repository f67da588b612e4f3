// Compute states: the ordered send of the four tables' dirty ranges, dispatches, view copies and
// the end of a recording.
#include "render/device/f3dComputeState.h"

#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <new>

// Records compute work in slot tables and sends the changed ranges just before a dispatch. A state
// made for a context shares that context's platform context; one made without takes a spare
// deferred context from the device. The calls run in order: fill the tables, Dispatch, End, and
// then Execute for a state that recorded its own command list.
f3dComputeState* f3dDevice::CreateComputeState(f3dContext* context)
{
    return new (std::nothrow) f3dComputeState(this, context);
}

// Clearing a shared platform context also wipes what its f3dContext had sent; the cache there is
// brought back in line by the Reset in End.
f3dComputeState::f3dComputeState(f3dDevice* device, f3dContext* context) : m_device(device), m_owner(context)
{
    if (context)
    {
        m_context = context->Platform();
        if (m_context)
        {
            m_context->AddRef();
            m_context->ClearState();
        }
    }
    else
        m_context = device->TakeSpareContext();
}

f3dComputeState::~f3dComputeState()
{
    if (!m_owner && m_context)
    {
        GpuCommandList* pending = nullptr;
        // Closing the recording and releasing its list throws away unfinished commands, so the
        // next user of the spare context starts with an empty recording.
        if (GpuSucceeded(m_context->FinishCommandList(&pending)))
            GpuSafeRelease(pending);
        m_context->ClearState();
        m_context->AddRef();  // the spare list's own reference
        m_device->ReturnSpareContext(m_context);
    }
    constantBuffers.Clear();
    shaderResources.Clear();
    samplers.Clear();
    unorderedAccess.Clear();
    GpuSafeRelease(m_commandList);
    GpuSafeRelease(m_context);
}

void f3dComputeState::SetShaderResource(uint32_t slot, f3dView* view)
{
    // A view without a resource binds null, so no platform view is requested from it.
    shaderResources.Set(slot, view && view->Resource() ? view->ShaderResourceView() : nullptr);
}

void f3dComputeState::Flush()
{
    if (!m_context)
        return;
    // Unordered views are unbound first, so that a resource bound for reading below is never
    // still bound for writing.
    if (unorderedAccess.Dirty())
    {
        GpuUnorderedAccessView* nulls[8] = {};
        // The range is deliberately not reset here: the last step of this method needs it to bind
        // the real views.
        m_context->CSSetUnorderedAccessViews(unorderedAccess.dirtyMin, unorderedAccess.dirtyMax - unorderedAccess.dirtyMin + 1,
                                             nulls);
    }
    if (constantBuffers.Dirty())
    {
        m_context->CSSetConstantBuffers(constantBuffers.dirtyMin, constantBuffers.dirtyMax - constantBuffers.dirtyMin + 1,
                                        constantBuffers.slots + constantBuffers.dirtyMin);
        constantBuffers.ResetRange();
    }
    if (shaderResources.Dirty())
    {
        m_context->CSSetShaderResources(shaderResources.dirtyMin, shaderResources.dirtyMax - shaderResources.dirtyMin + 1,
                                        shaderResources.slots + shaderResources.dirtyMin);
        shaderResources.ResetRange();
    }
    if (samplers.Dirty())
    {
        m_context->CSSetSamplers(samplers.dirtyMin, samplers.dirtyMax - samplers.dirtyMin + 1, samplers.slots + samplers.dirtyMin);
        samplers.ResetRange();
    }
    if (unorderedAccess.Dirty())
    {
        m_context->CSSetUnorderedAccessViews(unorderedAccess.dirtyMin, unorderedAccess.dirtyMax - unorderedAccess.dirtyMin + 1,
                                             unorderedAccess.slots + unorderedAccess.dirtyMin);
        unorderedAccess.ResetRange();
    }
}

bool f3dComputeState::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    Flush();
    return m_context && f3dDevice::CheckResult(m_context->Dispatch(x, y, z), m_device->PlatformDevice());
}

void f3dComputeState::CopyView(f3dView* destination, f3dView* source)
{
    // The destination is made on demand, but a source without a resource has nothing to copy and
    // ends the call.
    if (!m_context || !destination || !source || !destination->Realise() || !source->Resource())
        return;
    GpuResource* dst = destination->Resource()->resource;
    GpuResource* src = source->Resource()->resource;
    if (!dst || !src)
        return;
    auto mips = [](f3dView* v) { return v->Texture() ? uint32_t(v->Texture()->MipCount()) : 1u; };
    // Subresources are numbered slice by slice: slice 2, mip 3 of a texture with 10 mips is 2 * 10
    // + 3 = 23. Views without a texture count as one mip.
    if (source->Texture() || destination->Texture())
        m_context->CopySubresourceRegion(dst, destination->Slice() * mips(destination) + destination->Mip(), 0, 0, 0, src,
                                         source->Slice() * mips(source) + source->Mip());
    else
        m_context->CopyResource(dst, src);
}

void f3dComputeState::End()
{
    if (m_context)
    {
        m_context->ClearState();
        // ClearState emptied the platform bindings, so the owning context must forget what it
        // believed was sent.
        if (m_owner)
            m_owner->Reset();
        else
        {
            GpuSafeRelease(m_commandList);
            if (!f3dDevice::CheckResult(m_context->FinishCommandList(&m_commandList), m_device->PlatformDevice()))
                m_commandList = nullptr;
        }
    }
    // The tables' references are dropped only after the platform context has let go of its
    // bindings.
    constantBuffers.Clear();
    shaderResources.Clear();
    samplers.Clear();
    unorderedAccess.Clear();
    m_hasCommandList = m_owner == nullptr;
}

void f3dComputeState::Execute()
{
    // A list stays held until the next End or the destructor, so it can be executed more than
    // once.
    if (m_commandList)
        m_device->PlatformContext()->ExecuteCommandList(m_commandList);
}
