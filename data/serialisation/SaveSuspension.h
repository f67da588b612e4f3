// What holds saves back: sources the save system asks, in order, before a timed save or an
// autosave. The save system owns the list; sources append themselves when they are made and
// remove themselves when they go.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

// A player as the saves see it: counted by its owner, the player manager, and compared by
// address. Game thread only.
class SaveUser
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    ~SaveUser() = default;
};

enum class AutosaveSuspension : int32_t
{
    Allow = 0,    // the timer advances and fires
    Disallow = 1, // it advances; when it would fire it restarts at 0 instead
    Wait = 2,     // it advances but does not fire
    Freeze = 3,   // it does not advance
};

class SaveSuspensionSource
{
public:
    virtual AutosaveSuspension GetAutosaveSuspension(const SaveUser* user, int32_t saveType) = 0;
    virtual bool IsSaveSuspended(const SaveUser* user, int32_t saveType) = 0;

protected:
    ~SaveSuspensionSource() = default;
};

class SaveSuspensionList
{
public:
    void Add(SaveSuspensionSource* source) { m_sources.PushBack(source); }
    void Remove(SaveSuspensionSource* source) { m_sources.RemoveAll(source); }

    // The first answer other than Allow, asking the sources in order.
    AutosaveSuspension GetAutosaveSuspension(const SaveUser* user, int32_t saveType) const
    {
        for (SaveSuspensionSource* s : m_sources)
            if (const AutosaveSuspension a = s->GetAutosaveSuspension(user, saveType); a != AutosaveSuspension::Allow)
                return a;
        return AutosaveSuspension::Allow;
    }
    bool IsSaveSuspended(const SaveUser* user, int32_t saveType) const
    {
        for (SaveSuspensionSource* s : m_sources)
            if (s->IsSaveSuspended(user, saveType))
                return true;
        return false;
    }
    uint64_t Count() const { return m_sources.Count(); }

private:
    fArray<SaveSuspensionSource*> m_sources;
};
