// The set of render parameters one effect node owns: registration, lookup by name handle,
// applying an incoming group by full names (sub-groups are only containers), and the dump of
// every parameter to "ParameterDump/<name>.lua".
#pragma once

#include "render/core/fRenderParameter.h"

#include <cstdint>

class fRenderParameterObject
{
public:
    explicit fRenderParameterObject(uint32_t slotCount);
    virtual ~fRenderParameterObject();
    fRenderParameterObject(const fRenderParameterObject&) = delete;
    fRenderParameterObject& operator=(const fRenderParameterObject&) = delete;

    // Each effect node creates its parameters here.
    virtual void RegisterParameters() {}
    // Called once after every change of a registered parameter's value.
    virtual void OnParameterChanged(fRenderParameter& parameter) { (void)parameter; }

    // Takes ownership and binds the parameter's callback to OnParameterChanged. A name already
    // registered keeps the first parameter; the refused one is freed (false).
    bool AddParameter(fRenderParameter* parameter);
    bool HasParameter(const SymbolHandle& name) const;
    // Null when nothing is registered under the name.
    fRenderParameter* FindParameter(const SymbolHandle& name) const;
    fRenderParameter* FindParameter(uint32_t slot) const;

    // Copies every child whose full name is registered; recurses into sub-groups otherwise.
    // Answers the number of leaves skipped because their names are not registered.
    uint32_t ApplyParameters(const fRenderParameterGroup& group);
    // The diagnostic of the last name ApplyParameters could not find (empty when none was missed).
    const fStringA& GetLastApplyDiagnostic() const { return m_lastDiagnostic; }

    // The text the dump writes: every parameter placed in groups by the pieces of its name.
    fStringA DumpText() const;
    // Writes DumpText to "ParameterDump/<name>.lua", replacing an earlier dump. False when the
    // file could not be written (nothing is reported beyond that).
    bool WriteParameterDump() const;

    uint32_t GetSlotCount() const { return m_slotCount; }
    const SymbolHandle& GetSlot(uint32_t index) const { return m_slots[index]; }
    void SetSlot(uint32_t index, const SymbolHandle& name) { m_slots[index] = name; }
    const fStringA& GetName() const { return m_name; }
    void SetName(const fStringA& name) { m_name = name; }
    const fRenderParameterMap& GetParameters() const { return m_parameters; }

private:
    uint32_t m_slotCount;
    SymbolHandle* m_slots;
    fStringA m_name;
    fRenderParameterMap m_parameters;
    fStringA m_lastDiagnostic;
};
