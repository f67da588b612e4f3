// Capture targets, probes, cube-face passes and the update queue of the cube-map pass node.
#include "render/views/system/CubeMapPassNode.h"

#include "render/core/scene/fRenderView.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <new>

namespace
{
constexpr uint8_t kCubeCaptureMips = 1;
constexpr uint16_t kCubeCaptureFlags = 128;  // unordered access, as the environment maps

template <typename T>
bool CubeMapEraseAll(fArray<T*>& list, T* item)
{
    bool found = false;
    for (uint64_t i = list.Count(); i-- > 0;)
        if (list[i] == item)
        {
            list.Erase(i);
            found = true;
        }
    return found;
}
}  // namespace

CubeFacePass::CubeFacePass(fRenderView* view, fRenderNode* root, const char* firstName, const char* secondName)
    : m_view(view), m_root(root)
{
    m_binders[0].reset(new (std::nothrow) fTextureParameterBinder(firstName, &m_texture));
    m_binders[1].reset(new (std::nothrow) fTextureParameterBinder(secondName, &m_texture));
}

void CubeFacePass::SetTexture(f3dTexture* texture)
{
    if (texture)
        m_texture.Wrap(texture);
    else
        m_texture.Release();
}

void CubeFacePass::ClearBinderTextures()
{
    for (auto& b : m_binders)
        if (b)
            b->texture = nullptr;
}

void CubeFacePass::Start()
{
    if (m_started || !m_view)
        return;
    m_started = true;
    for (auto& b : m_binders)
        if (b)
            m_view->shaderBinders.PushBack(b.get());
}

CubeMapPassNode::CubeMapPassNode(const fArray<float>& parameters)
{
    if (parameters.Count() > 0)
        m_viewCount = uint32_t(parameters[0]);
    if (parameters.Count() > 1)
        m_description.size = uint32_t(parameters[1]);
    if (parameters.Count() > 2)
        m_description.zNear = parameters[2];
    if (parameters.Count() > 3)
        m_description.zFar = parameters[3];
    if (parameters.Count() > 4)
        m_level = int32_t(parameters[4]);
}

CubeMapPassNode::~CubeMapPassNode()
{
    for (CubeFacePass* p : m_passes)
        delete p;
    for (CubeCaptureTarget* t : m_targets)
        delete t;
}

void CubeMapPassNode::Execute(fRenderContext*)
{
    ++executions;
    for (CubeCaptureTarget* t : m_updates)
        t->updateRequested = 0;
    m_updates.Clear();
}

CubeCaptureTarget* CubeMapPassNode::CreateTarget(const CubeCaptureDescription& description, uint32_t size,
                                                 CubeCaptureTarget* source, uint8_t drivesGlobal)
{
    auto* t = new (std::nothrow) CubeCaptureTarget();
    if (!t)
        return nullptr;
    t->description = description;
    t->size = size;
    t->source = source;
    t->drivesGlobal = drivesGlobal;
    if (m_device && size)
        if (f3dTexture* cube = m_device->CreateTextureCube(description.format, uint16_t(size), kCubeCaptureMips, kCubeCaptureFlags))
        {
            t->texture.Wrap(cube);
            cube->Release();
        }
    m_targets.PushBack(t);
    return t;
}

CubeCaptureTarget* CubeMapPassNode::CreateProbe(const CubeCaptureProbePayload& payload)
{
    // Probes only mark capture points; their faces are rendered into the targets.
    CubeCaptureTarget* t = CreateTarget(m_description, 0, nullptr, payload.drivesGlobalCapture);
    if (t)
    {
        t->source = payload.source;
        m_probes.PushBack(t);
    }
    return t;
}

void CubeMapPassNode::DestroyTarget(CubeCaptureTarget* target)
{
    if (!target || !CubeMapEraseAll(m_targets, target))
        return;
    CubeMapEraseAll(m_probes, target);
    CubeMapEraseAll(m_updates, target);
    delete target;
}

void CubeMapPassNode::RequestUpdate(CubeCaptureTarget* target)
{
    if (!target || target->updateRequested)
        return;
    target->updateRequested = 1;
    m_updates.PushBack(target);
}

CubeFacePass* CubeMapPassNode::CreateCubeFacePass(fRenderView* view, fRenderNode* root, const fParameterBinderBase& first,
                                                  const fParameterBinderBase& second)
{
    auto* pass = new (std::nothrow) CubeFacePass(view, root, first.Name(), second.Name());
    if (!pass)
        return nullptr;
    m_passes.PushBack(pass);
    if (root)
        root->Disable();
    return pass;
}

void CubeMapPassNode::RemovePass(CubeFacePass* pass)
{
    if (pass && CubeMapEraseAll(m_passes, pass))
        delete pass;
}
