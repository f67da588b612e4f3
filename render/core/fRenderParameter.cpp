// The parameter base and the group of parameters.
#include "render/core/fRenderParameter.h"

#include <typeinfo>

namespace
{
// "Atmospherics.Clouds.Depth" gives "Depth" and "a.b.." gives "b". A null name, an empty one or
// one made only of dots gives an empty string.
fStringA LastNamePiece(const char* name)
{
    if (!name)
        return fStringA();
    const char* end = name;
    while (*end)
        ++end;
    // Trailing dots are empty pieces and are dropped, as a split would drop them.
    while (end > name && end[-1] == '.')
        --end;
    const char* begin = end;
    while (begin > name && begin[-1] != '.')
        --begin;
    return fStringA::FromChars(begin, uint64_t(end - begin));
}
} // namespace

fRenderParameter::fRenderParameter(const char* name, bool blendable)
    : m_shortName(LastNamePiece(name)), m_name(name ? name : ""), m_blendable(blendable ? 1 : 0)
{
    // A nameless parameter holds a null handle, which the group's ToString tests to leave out its
    // heading.
    if (!name || !*name)
        m_name.Release();
}

// The copied callback keeps its target, so a clone that notifies still reaches the original's
// object until SetOnChanged replaces the callback.
fRenderParameter::fRenderParameter(const fRenderParameter& other)
    : m_onChanged(other.m_onChanged), m_shortName(other.m_shortName), m_name(other.m_name),
      m_blendable(other.m_blendable)
{
}

fRenderParameter::~fRenderParameter() = default;

fStringA fRenderParameter::NamePrefix() const
{
    fStringA text(m_shortName);
    text.AppendCString(" = ");
    return text;
}

// Groups are blendable themselves so that BlendFrom can descend into nested ones; the flags of the
// parameters inside then decide.
fRenderParameterGroup::fRenderParameterGroup(const char* name) : fRenderParameter(name, true) {}

fRenderParameterGroup::~fRenderParameterGroup()
{
    for (auto& node : m_children)
        delete node.value;
    m_children.Clear();
}

bool fRenderParameterGroup::AddChild(fRenderParameter* child)
{
    if (!child)
        return false;
    auto result = m_children.Insert(child->GetName(), child);
    if (!result.inserted)
    {
        // Ownership passed in with the call, so the caller must not use the child after a refusal
        // of a duplicate name.
        delete child;
        return false;
    }
    child->m_owner = this;
    return true;
}

fRenderParameter* fRenderParameterGroup::FindChild(const SymbolHandle& name) const
{
    fRenderParameter* const* found = m_children.Find(name);
    return found ? *found : nullptr;
}

void fRenderParameterGroup::CopyFrom(const fRenderParameter& source)
{
    // The exact type check makes the cast below valid; a source of another kind leaves this group
    // unchanged.
    if (typeid(source) != typeid(fRenderParameterGroup))
        return;
    for (auto& node : static_cast<const fRenderParameterGroup&>(source).m_children)
        if (fRenderParameter* mine = FindChild(node.key))
            mine->CopyFrom(*node.value);
}

void fRenderParameterGroup::BlendFrom(const fRenderParameter& target, float t)
{
    if (typeid(target) != typeid(fRenderParameterGroup))
        return;
    for (auto& node : static_cast<const fRenderParameterGroup&>(target).m_children)
    {
        fRenderParameter* mine = FindChild(node.key);
        if (mine && mine->IsBlendable())
            mine->BlendFrom(*node.value, t);
    }
}

// A deep copy: nested groups clone their own children, and AddChild makes the new group the owner
// of each clone.
fRenderParameter* fRenderParameterGroup::Clone() const
{
    auto* copy = new fRenderParameterGroup(GetName().GetText());
    copy->SetOnChanged(GetOnChanged());
    for (auto& node : m_children)
        copy->AddChild(node.value->Clone());
    return copy;
}

fStringA fRenderParameterGroup::ToString() const
{
    fStringA text;
    if (!GetName().IsNull())
    {
        text.Append(GetShortName());
        text.AppendCString(" = \n");
    }
    text.AppendCString("{\n");
    for (auto& node : m_children)
    {
        fStringA child = node.value->ToString();
        // Every enclosing group indents the whole text again, so a line nested three groups deep
        // ends up with three tabs.
        child.ReplaceAll("\n", "\n\t");
        text.AppendCString("\t");
        text.Append(child);
        text.AppendCString(",\n");
    }
    text.AppendCString("}");
    return text;
}
