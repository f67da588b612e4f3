// Capture targets, probes, cube-face passes and the update queue of the cube-map pass node.
#include "render/views/system/CubeMapPassNode.h"

#include "render/core/scene/fRenderView.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <algorithm>
#include <cmath>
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
    m_binders[0].reset(new (std::nothrow) fTextureParameterBinder(firstName, nullptr));
    m_binders[1].reset(new (std::nothrow) fTextureParameterBinder(secondName, nullptr));
}

void CubeFacePass::AssignCamera(const frCamera& camera)
{
    if (m_view && m_view->Context())
        m_view->Context()->SetCamera(camera);
    if (m_camera)
        m_camera->Assign(camera);
}

void CubeFacePass::SetEnvironment(fRenderTexture* texture)
{
    for (auto& b : m_binders)
        if (b)
            b->texture = texture;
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
    m_pool = std::make_unique<EnvironmentCubePool>(nullptr, m_description.size);
}

void CubeMapPassNode::SetDevice(f3dDevice* device)
{
    m_device = device;
    // Before the first capture: the pool holds no cube yet.
    if (m_pool->InUseCount() + m_pool->FreeCount() == 0)
        m_pool = std::make_unique<EnvironmentCubePool>(device, m_description.size);
}

CubeMapPassNode::~CubeMapPassNode()
{
    for (CubeFacePass* p : m_passes)
        delete p;
    for (const PendingPrefilter& p : m_prefilters)
        m_pool->Release(p.workingCube);
    m_prefilters.Clear();
    for (CubeCaptureTarget* t : m_targets)
    {
        m_pool->Release(t->workingCube);
        delete t;
    }
}

void CubeMapPassNode::Execute(fRenderContext*) { ++executions; }

frCamera CubeMapPassNode::FaceCamera(const float position[4], int32_t face, float zNear, float zFar)
{
    // Forward and up of each face: +X, -X, +Y, -Y, +Z, -Z.
    static const float kAxes[6][2][3] = {
        {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
    };
    const float* forward = kAxes[std::clamp(face, 0, 5)][0];
    const float* up0 = kAxes[std::clamp(face, 0, 5)][1];
    // right = normalize(up x forward), up = forward x right.
    float right[3] = {up0[1] * forward[2] - up0[2] * forward[1], up0[2] * forward[0] - up0[0] * forward[2],
                      up0[0] * forward[1] - up0[1] * forward[0]};
    const float length = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    for (float& v : right)
        v /= length;
    const float up[3] = {forward[1] * right[2] - forward[2] * right[1], forward[2] * right[0] - forward[0] * right[2],
                         forward[0] * right[1] - forward[1] * right[0]};
    frCamera camera;
    camera.FOVY = 1.5707964f;
    camera.AspectRatio = 1.0f;
    camera.ZNear = zNear;
    camera.ZFar = zFar;
    camera.ProjectionKind = frCamera::Perspective;
    fMatrix44& m = camera.Transform;
    for (int c = 0; c < 3; ++c)
    {
        m.row[0][c] = right[c];
        m.row[1][c] = up[c];
        m.row[2][c] = forward[c];
        m.row[3][c] = position[c];
    }
    m.row[0][3] = m.row[1][3] = m.row[2][3] = 0.0f;
    m.row[3][3] = 1.0f;
    camera.DirtyFlags = frCamera::DirtyAll;
    return camera;
}

void CubeMapPassNode::OnBeginRender()
{
    // Every capture view's root off; those given a face below run this frame.
    for (CubeFacePass* pass : m_passes)
        if (pass->Root())
            pass->Root()->Disable();
    m_assignments.Clear();
    // Lower priority values first; equal ones keep their queue order.
    for (uint64_t i = 1; i < m_updates.Count(); ++i)
        for (uint64_t j = i; j > 0 && m_updates[j]->priority < m_updates[j - 1]->priority; --j)
            std::swap(m_updates[j], m_updates[j - 1]);
    uint64_t next = 0;
    uint32_t taken = 0;
    for (CubeFacePass* pass : m_passes)
    {
        if (next >= m_updates.Count())
            break;
        CubeCaptureTarget* target = m_updates[next];
        // The face: a new cycle latches the capture position.
        if (target->face == -1 || target->face == 5)
        {
            target->face = 0;
            std::copy(target->position, target->position + 4, target->capturePosition);
        }
        else
            ++target->face;
        m_assignments.PushBack({pass, target, target->face});
        // The face's view: its root on, the face camera, and the source's cube as its environment
        // (the further nodes run only then).
        if (pass->Root())
            pass->Root()->Enable();
        const frCamera* own = pass->Camera();
        pass->AssignCamera(FaceCamera(target->capturePosition, target->face, own ? own->ZNear : m_description.zNear,
                                      own ? own->ZFar : m_description.zFar));
        // Only a target of this node is a source (a probe's payload may carry another pointer).
        const CubeCaptureTarget* source = nullptr;
        for (const CubeCaptureTarget* t : m_targets)
            if (target->source && t == target->source)
                source = t;
        for (fRenderNode* node : pass->Nodes())
            if (source)
                node->Enable();
            else
                node->Disable();
        pass->SetEnvironment(source ? const_cast<fRenderTexture*>(&source->texture) : nullptr);
        if (target->face == 5)
        {
            // Its last face: the target leaves the queue (its flag clears when the face is in).
            m_updates.Erase(m_updates.Data() + next, m_updates.Data() + next + 1);
            taken = 0;
        }
        else if (++taken >= std::max(target->facesPerFrame, 1u))
        {
            ++next;
            taken = 0;
        }
    }
}

void CubeMapPassNode::Finish(fRenderContext*)
{
    f3dContext* context = m_device ? m_device->ImmediateContext() : nullptr;
    for (const Assignment& a : m_assignments)
    {
        // A pass that renders into nothing copies nothing, and face 5 then does not complete:
        // the target leaves the queue with its working cube kept, so that its owner queues it
        // again and the next cycle starts over (left queued-but-unlisted it would never capture).
        if (!a.pass->Texture())
        {
            if (a.face == 5)
                a.target->updateRequested = 0;
            continue;
        }
        // Passes whose views do not draw (their owner says so) copy nothing: a box filter of
        // every face of whatever their textures hold would cost the software driver for nothing.
        if (m_gpu && a.target->workingCube && facesRendered)
        {
            m_gpu->CopyFace(a.pass->Texture(), a.target->workingCube, uint32_t(a.face), context);
            deviceFaces.fetch_add(1, std::memory_order_relaxed);
        }
        facesCopied.fetch_add(1, std::memory_order_relaxed);
        if (a.face == 5)
        {
            m_prefilters.PushBack({a.target, a.target->workingCube, 0});
            a.target->updateRequested = 0;
            a.target->workingCube = nullptr;
        }
    }
    m_assignments.Clear();
    // One face of every pending prefilter a frame; a missing cube still advances the face.
    for (uint64_t i = 0; i < m_prefilters.Count();)
    {
        PendingPrefilter& p = m_prefilters[i];
        if (m_gpu)
        {
            // Like the copy, the filter waits for views that draw: until then it would filter cubes
            // nothing drew into. The BRDF table is made either way.
            if (facesRendered)
            {
                m_gpu->Prefilter(p.workingCube, p.target->texture.Texture(), uint32_t(p.face), context);
                devicePrefilterFaces.fetch_add(1, std::memory_order_relaxed);
            }
            else
                m_gpu->BuildTables(context);
            m_brdfBuilt.store(m_gpu->BrdfTableBuilt(), std::memory_order_relaxed);
        }
        prefilterFaces.fetch_add(1, std::memory_order_relaxed);
        if (++p.face < 6)
        {
            ++i;
            continue;
        }
        m_pool->Release(p.workingCube);
        if (!p.target->ready)
            readyTargets.fetch_add(1, std::memory_order_relaxed);
        p.target->ready = 1;
        ++p.target->capturesCompleted;
        captures.fetch_add(1, std::memory_order_relaxed);
        m_prefilters.Erase(m_prefilters.Data() + i, m_prefilters.Data() + i + 1);
    }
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
    // A target of the pool's edge takes its own cube from the pool (the full mip chain the
    // prefilter fills) and keeps it until it goes; another size makes a cube of its own.
    if (f3dTexture* cube = m_device && size && size == m_pool->Edge() ? m_pool->Acquire() : nullptr)
        t->texture.Wrap(cube);
    else if (m_device && size)
        if (f3dTexture* made = m_device->CreateTextureCube(description.format, uint16_t(size), kCubeCaptureMips, kCubeCaptureFlags))
        {
            t->texture.Wrap(made);
            made->Release();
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
    for (uint64_t i = m_assignments.Count(); i-- > 0;)
        if (m_assignments[i].target == target)
            m_assignments.Erase(m_assignments.Data() + i, m_assignments.Data() + i + 1);
    for (uint64_t i = m_prefilters.Count(); i-- > 0;)
        if (m_prefilters[i].target == target)
        {
            m_pool->Release(m_prefilters[i].workingCube);
            m_prefilters.Erase(m_prefilters.Data() + i, m_prefilters.Data() + i + 1);
        }
    m_pool->Release(target->workingCube);
    m_pool->Release(target->texture.Texture());
    if (target->ready)
        readyTargets.fetch_sub(1, std::memory_order_relaxed);
    delete target;
}

void CubeMapPassNode::RequestUpdate(CubeCaptureTarget* target)
{
    if (!target || target->updateRequested)
        return;
    target->updateRequested = 1;
    m_updates.PushBack(target);
    if (!target->workingCube)
        target->workingCube = m_pool->Acquire();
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
