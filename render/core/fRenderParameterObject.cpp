// Parameter objects: registration, applying groups and the parameter dump.
#include "render/core/fRenderParameterObject.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/files/fFileIO.h"

#include <cstring>
#include <new>

namespace
{
// Adapts the plain function pointer of a callback to the virtual OnParameterChanged. The target
// must have been stored as an fRenderParameterObject pointer, as AddParameter does, for the cast
// from void to be valid.
void CallOnParameterChanged(void* target, fRenderParameter& parameter)
{
    static_cast<fRenderParameterObject*>(target)->OnParameterChanged(parameter);
}

constexpr uint64_t kParameterDumpBlock = 65536;
} // namespace

fRenderParameterObject::fRenderParameterObject(uint32_t slotCount)
    : m_slotCount(slotCount), m_slots(slotCount ? new SymbolHandle[slotCount] : nullptr)
{
}

fRenderParameterObject::~fRenderParameterObject()
{
    // The slots hold names only, while the map owns the parameters, so each parameter is deleted
    // once, below. With no slots the array is null and the loop does not run.
    for (uint32_t i = m_slotCount; i > 0; --i)
        m_slots[i - 1].Release();
    delete[] m_slots;
    for (auto& node : m_parameters)
        delete node.value;
    m_parameters.Clear();
}

// Takes ownership whether or not it succeeds: a duplicate is deleted and the first parameter
// stays. The callback stores this object's address, so a parameter or clone carrying it must not
// notify after the object is gone.
bool fRenderParameterObject::AddParameter(fRenderParameter* parameter)
{
    if (!parameter)
        return false;
    auto result = m_parameters.Insert(parameter->GetName(), parameter);
    if (!result.inserted)
    {
        delete parameter;
        return false;
    }
    parameter->SetOnChanged({&CallOnParameterChanged, this});
    return true;
}

bool fRenderParameterObject::HasParameter(const SymbolHandle& name) const
{
    return m_parameters.Size() != 0 && m_parameters.Contains(name);
}

fRenderParameter* fRenderParameterObject::FindParameter(const SymbolHandle& name) const
{
    fRenderParameter* const* found = m_parameters.Find(name);
    return found ? *found : nullptr;
}

fRenderParameter* fRenderParameterObject::FindParameter(uint32_t slot) const
{
    return slot < m_slotCount ? FindParameter(m_slots[slot]) : nullptr;
}

// A child is matched by its full dotted name whatever its depth in the source. A group without a
// match is not counted itself but searched in turn: one holding a known and an unknown parameter
// returns 1.
uint32_t fRenderParameterObject::ApplyParameters(const fRenderParameterGroup& group)
{
    uint32_t skipped = 0;
    for (auto& node : group.GetChildren())
    {
        fRenderParameter* child = node.value;
        if (fRenderParameter* mine = FindParameter(child->GetName()))
        {
            mine->CopyFrom(*child);
            continue;
        }
        if (child->GetKind() == kRenderParameterGroup)
        {
            skipped += ApplyParameters(static_cast<const fRenderParameterGroup&>(*child));
            continue;
        }
        // Each miss overwrites the message, so after the call it names the last parameter skipped.
        m_lastDiagnostic = String::Format("fRenderParameterObject::ApplyParameters: Could not find parameter \"%s\"",
                                  child->GetName().GetText());
        ++skipped;
    }
    return skipped;
}

fStringA fRenderParameterObject::DumpText() const
{
    // The root has no name, so the text starts directly with its opening brace. It owns what is
    // added to it, which is why clones go in: the originals belong to m_parameters and must
    // survive the root's destruction.
    fRenderParameterGroup root("");
    for (auto& node : m_parameters)
    {
        const char* name = node.value->GetName().GetText();
        fRenderParameterGroup* current = &root;
        // Makes or finds one group for each dot. "Atmospherics.Clouds.Depth" passes through
        // "Atmospherics" and "Atmospherics.Clouds", and its clone goes into the second. Groups are
        // keyed by the whole prefix because children are looked up by full name.
        for (const char* dot = std::strchr(name, '.'); dot; dot = std::strchr(dot + 1, '.'))
        {
            fStringA prefix = fStringA::FromChars(name, uint64_t(dot - name));
            SymbolHandle handle(prefix.CStr());
            fRenderParameter* child = current->FindChild(handle);
            if (!child || child->GetKind() != kRenderParameterGroup)
            {
                // A leaf already holding this prefix's name cannot take children: the parameter
                // goes beside it, in the group that holds it.
                if (child)
                    break;
                auto* group = new fRenderParameterGroup(prefix.CStr());
                current->AddChild(group);
                child = group;
            }
            current = static_cast<fRenderParameterGroup*>(child);
        }
        current->AddChild(node.value->Clone());
    }
    return root.ToString();
}

bool fRenderParameterObject::WriteParameterDump() const
{
    fStringA text = DumpText();
    if (!fFileIO::FileExists(fStringA("ParameterDump")))
        fFileIO::CreateParameterDumpDirectory();
    fStringA path = String::Format("ParameterDump/%s.lua", m_name.CStr());
    fFile file(path, FileOpenWrite | FileOpenCreate, kParameterDumpBlock);
    if (!file.IsOpen())
        return false;
    // A partial write counts as a failure too.
    const bool written = file.Write(text.CStr(), text.Length()) == int64_t(text.Length());
    // Close comes first in the condition so that it runs even when the write failed.
    return file.Close() && written;
}
