// Effects: one drawable configuration of an effect definition loaded from an effect file. Values
// live in banks (the instance's, the definition's, the pool's) addressed by 16-bit locations;
// Apply commits the chosen technique variant's shaders, constants, sampler pairs, buffer views and
// pipeline states onto the calling thread's device context, rebuilding state objects and pairs
// only when a generation counter says a value feeding them changed. Every location, program and
// object slot of a definition was checked against its bank when it was loaded, and words that
// hold objects never overlap plain values, so setters and Apply never leave their banks.
#pragma once

#include "render/views/ShaderGlobalParams.h"
#include "render/views/ThreadSlot.h"

#include <atomic>
#include <cstdint>
#include <vector>

class f3dDevice;
class f3dShader;
class f3dxEffectPool;
class f3dxEffect;

// The 16-byte parameter record of effect files, also the run-time record.
struct f3dxEffectParam
{
    const char* name;
    uint16_t symbol;
    uint16_t location;
    uint8_t count;
    uint8_t elementSize;
    uint16_t flags;

    uint32_t Type() const { return flags & 15u; }
    uint32_t Rows() const { return ((flags >> 4) & 3u) + 1; }
    uint32_t Columns() const { return ((flags >> 6) & 3u) + 1; }
    bool HoldsObjects() const { return Type() >= 10 && Type() <= 12; }
};
static_assert(sizeof(f3dxEffectParam) == 16);

// A word of a bank that holds an object, with the object's kind (f3dxFormat::Kind).
struct f3dxObjectSlot
{
    uint16_t offset;
    uint8_t kind;
};

// Where Validate reports.
struct f3dxValidationFrame
{
    const void* object;
    const char* name;
    const char* typeName;
    const f3dxValidationFrame* parent;
};
class f3dxValidationReporter
{
public:
    virtual ~f3dxValidationReporter() = default;
    virtual void Report(const f3dxValidationFrame& frame, const char* message) = 0;
};

// The shared definition: the loaded definition block (techniques, variants, records, programs)
// with its run-time state. Lives while an instance holds it.
class f3dxEffectDef
{
public:
    const char* Name() const;
    const char* SourcePath() const;
    uint32_t TechniqueCount() const;
    // The name of technique i, null past the last.
    const char* TechniqueName(uint32_t i) const;
    uint32_t InstanceSize() const;
    uint32_t DefinitionSize() const;
    f3dxEffectPool* Pool() const { return m_pool; }
    ShaderGlobalParams* Bank() const { return m_bank; }
    uint32_t ParameterCount() const { return uint32_t(m_params.size()); }
    f3dxEffectParam* ParameterAt(uint32_t i) const { return m_params[i]; }
    f3dxEffectParam* FindParameter(uint16_t symbol) const;
    f3dShader* Shader(uint32_t index) const;
    uint32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

private:
    friend class f3dxEffect;
    friend class f3dxEffectPool;
    friend struct f3dxEffectBuilder;
    f3dxEffectDef() = default;
    ~f3dxEffectDef();
    void Release();

    uint8_t* m_block = nullptr;  // the relocated definition block (MemFree)
    f3dxEffectPool* m_pool = nullptr;
    std::atomic<uint32_t> m_refs{0};
    int32_t m_stateGeneration[ThreadSlot::kSlotCount] = {};
    int32_t m_samplerGeneration[ThreadSlot::kSlotCount] = {};
    ShaderGlobalParams* m_bank = nullptr;  // null when the definition bank is empty
    std::vector<f3dxEffectParam*> m_params;  // sorted by symbol
    std::vector<f3dxObjectSlot> m_objects[2]; // object words of the instance and definition banks
    std::vector<uint8_t> m_instanceData;      // initial data of every instance bank
    std::vector<f3dShader*> m_shaders;        // one reference each, by shader-table index
};

class f3dxEffect
{
public:
    // The default instance of a definition (its load-time data) and a copy of another instance.
    f3dxEffect(f3dxEffectDef* definition, const uint8_t* instanceData);
    explicit f3dxEffect(const f3dxEffect& copy);
    f3dxEffect& operator=(const f3dxEffect&) = delete;

    virtual bool Validate(f3dxValidationReporter* reporter, const f3dxValidationFrame* parent);

    f3dxEffectParam* FindParameter(const char* name, bool withPool);
    // Setters write for the calling thread's slot; false for a parameter of the other nature
    // (plain values into object parameters or objects into plain ones).
    bool SetRawValue(const f3dxEffectParam* param, const void* source);
    // n bytes at a byte offset into the parameter's whole value (array elements); false when
    // they do not fit in count x element size.
    bool SetRawBytes(const f3dxEffectParam* param, uint32_t offset, const void* source, uint32_t n);
    bool SetMatrix(const f3dxEffectParam* param, const float* matrix);
    bool SetMatrixTransposed(const f3dxEffectParam* param, const float* matrix);
    // Objects of the parameter's kind: f3dTexture (textures), f3dxSamplerPair (samplers),
    // f3dBuffer (buffer views). n above the element count is cut to it.
    bool SetResources(const f3dxEffectParam* param, void* const* objects, uint32_t n);
    // The value of element i of an object parameter for the calling slot (null when unset).
    void* GetParameterElement(const f3dxEffectParam* param, uint32_t i);
    // The address of a value for the calling slot (null for no location).
    void* ValueAddress(uint16_t location);

    bool Apply();
    f3dShader* GetVertexShader();

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    uint32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }
    f3dxEffectDef* Definition() const { return m_def; }
    bool Interned() const { return m_interned != 0; }
    ShaderGlobalParams* const* Banks() const { return m_banks; }

protected:
    virtual ~f3dxEffect();

private:
    friend class f3dxEffectPool;
    void Link();
    void RebuildStateObjects(bool all, uint32_t slot);
    void RebuildSamplerPairs(bool all, uint32_t slot);
    // Setter preamble and write marking; the destination for the slot, or null.
    uint8_t* BeginWrite(const f3dxEffectParam* param, uint32_t slot);
    void ReleaseSlotValues(uint32_t slot);

    f3dxEffect* m_prev = nullptr;
    f3dxEffect* m_next = nullptr;
    f3dxEffect* m_internNext = nullptr;
    uint32_t m_hash = 0;
    f3dxEffectDef* m_def;
    ShaderGlobalParams* m_banks[4] = {};
    std::atomic<uint32_t> m_refs{1};
    uint32_t m_interned = 0;
    int32_t m_stateGeneration[ThreadSlot::kSlotCount] = {};
    int32_t m_samplerGeneration[ThreadSlot::kSlotCount] = {};
};

// Holds or drops one reference of an object held in a value by its kind (f3dxFormat::Kind): the
// context forgets textures, samplers and buffer views at their last release, state objects it
// holds are set back to the device's defaults.
void f3dxRetainObject(uint32_t kind, void* object);
void f3dxReleaseObject(uint32_t kind, void* object);
