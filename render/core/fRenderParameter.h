// Named, typed render parameters: the abstract parameter, its change callback, and the group that
// holds parameters by name. A parameter's key everywhere is its interned full dotted name; the
// group owns its children, and iteration over a group is its map's bucket order.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class fRenderParameter;
class fRenderParameterGroup;

// A bound callable: a function and the object it is called on. Empty until a parameter object
// adopts the parameter.
struct fRenderParameterCallback
{
    using Function = void (*)(void* target, fRenderParameter& parameter);
    Function function = nullptr;
    void* target = nullptr;

    bool IsEmpty() const { return function == nullptr; }
    void operator()(fRenderParameter& parameter) const
    {
        if (function)
            function(target, parameter);
    }
};

enum fRenderParameterKind : uint32_t
{
    kRenderParameterValue = 0,
    kRenderParameterArray = 2,
    kRenderParameterGroup = 3,
};

using fRenderParameterMap = fHashMap<SymbolHandle, fRenderParameter*>;

class fRenderParameter
{
public:
    // Interns the dotted name; the short name is its last non-empty piece.
    fRenderParameter(const char* name, bool blendable);
    virtual ~fRenderParameter();
    fRenderParameter& operator=(const fRenderParameter&) = delete;

    virtual void CopyFrom(const fRenderParameter& source) = 0;
    virtual void BlendFrom(const fRenderParameter& target, float t) = 0;
    // A new parameter of the same class, name, flag, value, range and callback; the caller owns it.
    virtual fRenderParameter* Clone() const = 0;
    virtual fStringA ToString() const = 0;
    virtual uint32_t GetKind() const = 0;

    const SymbolHandle& GetName() const { return m_name; }
    const fStringA& GetShortName() const { return m_shortName; }
    bool IsBlendable() const { return m_blendable != 0; }
    fRenderParameterGroup* GetOwner() const { return m_owner; }
    const fRenderParameterCallback& GetOnChanged() const { return m_onChanged; }
    void SetOnChanged(const fRenderParameterCallback& callback) { m_onChanged = callback; }

protected:
    // For Clone: same name (one more reference), short name, flag and callback; no owner.
    fRenderParameter(const fRenderParameter& other);
    void NotifyChanged() { m_onChanged(*this); }
    // shortName followed by " = ".
    fStringA NamePrefix() const;

private:
    friend class fRenderParameterGroup;

    fRenderParameterCallback m_onChanged;
    fStringA m_shortName;
    SymbolHandle m_name;
    uint8_t m_blendable;
    fRenderParameterGroup* m_owner = nullptr;
};

class fRenderParameterGroup final : public fRenderParameter
{
public:
    explicit fRenderParameterGroup(const char* name);
    ~fRenderParameterGroup() override;

    // Takes ownership. A child whose name is already present is not stored and is freed (false).
    bool AddChild(fRenderParameter* child);
    fRenderParameter* FindChild(const SymbolHandle& name) const;
    const fRenderParameterMap& GetChildren() const { return m_children; }

    // Children matched by name; unmatched names are ignored. The source must be a group.
    void CopyFrom(const fRenderParameter& source) override;
    // As CopyFrom, skipping children whose blendable flag is 0.
    void BlendFrom(const fRenderParameter& target, float t) override;
    fRenderParameter* Clone() const override;
    // "name = \n{\n", each child's text indented one tab and followed by ",\n", then "}".
    fStringA ToString() const override;
    uint32_t GetKind() const override { return kRenderParameterGroup; }

private:
    fRenderParameterMap m_children;
};
