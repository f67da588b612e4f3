// The binding-slot tables a device context keeps for the vertex and pixel stages: textures,
// samplers and combined binding objects, 64 slots each. They hold no references. The context of
// the calling thread publishes its tables here, so that the last release of a texture, sampler or
// combined handle can forget the object in them (other threads' tables are never touched).
#pragma once

#include "render/device/f3dObject.h"

#include <cstdint>

struct f3dSlotTables
{
    static constexpr int kStages = 2;  // vertex, pixel
    static constexpr int kSlots = 64;
    const f3dObject* textures[kStages][kSlots] = {};
    const f3dObject* samplers[kStages][kSlots] = {};
    const f3dObject* combined[kStages][kSlots] = {};
};

// The calling thread's tables (null when it has no context). Not inlined: a fiber task may
// resume on another thread.
f3dSlotTables* f3dCurrentSlotTables();
void f3dSetCurrentSlotTables(f3dSlotTables* tables);

enum class f3dSlotKind
{
    Texture,
    Sampler,
    Combined,
};

// Forgets the object in the calling thread's tables of the kind: slots set to null, nothing else.
void f3dForgetInCurrentSlots(f3dSlotKind kind, const f3dObject* object);

// A handle whose last release also forgets its object in the current context's slots of its kind
// (f3dTextureRef, f3dSamplerRef, f3dCombinedBindingRef).
template <typename T, f3dSlotKind Kind>
class f3dSlotRef
{
public:
    f3dSlotRef() = default;
    explicit f3dSlotRef(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    f3dSlotRef(const f3dSlotRef& o) : f3dSlotRef(o.m_object) {}
    f3dSlotRef& operator=(const f3dSlotRef& o)
    {
        if (this != &o)
        {
            if (o.m_object)
                o.m_object->AddRef();
            Release();
            m_object = o.m_object;
        }
        return *this;
    }
    ~f3dSlotRef() { Release(); }

    void Release()
    {
        T* o = m_object;
        if (!o)
            return;
        m_object = nullptr;
        // Only the last holder's release may leave a slot pointing at a dying object.
        if (o->RefCount() == 1)
            f3dForgetInCurrentSlots(Kind, o);
        o->Release();
    }
    T* Get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

class f3dSamplerState;
using f3dSamplerRef = f3dSlotRef<f3dSamplerState, f3dSlotKind::Sampler>;
// Textures and combined binding objects come with their kinds; their handles are these templates.
template <typename Texture>
using f3dTextureRefOf = f3dSlotRef<Texture, f3dSlotKind::Texture>;
template <typename Combined>
using f3dCombinedBindingRefOf = f3dSlotRef<Combined, f3dSlotKind::Combined>;
