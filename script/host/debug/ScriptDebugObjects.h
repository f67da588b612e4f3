// The debug interface's registry of the engine objects that scripts hold by handle (screen
// builders and commands). A script's box holds an id and a generation, never the object's
// address, so a handle to a destroyed object, or one of another kind, resolves to null.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class ScriptDebugObject
{
public:
    enum class Kind : uint8_t
    {
        ScreenBuilder,
        ConsoleCommand,
        ShellCommand,
    };
    explicit ScriptDebugObject(Kind kind) : m_kind(kind) {}
    virtual ~ScriptDebugObject() = default;
    Kind GetKind() const { return m_kind; }

    // Destroys the object now, or when the outermost call running it returns.
    static void Destroy(ScriptDebugObject* object);

    // Marks the object as running for its lifetime; a destruction asked for meanwhile happens
    // when the last scope closes.
    class RunScope
    {
    public:
        explicit RunScope(ScriptDebugObject* object) : m_object(object) { ++object->m_running; }
        ~RunScope();
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        ScriptDebugObject* m_object;
    };

private:
    Kind m_kind;
    uint32_t m_running = 0;
    bool m_destroyPending = false;
};

class ScriptDebugObjects
{
public:
    ScriptDebugObjects() = default;
    // Whatever scripts did not destroy dies with the registry.
    ~ScriptDebugObjects();
    ScriptDebugObjects(const ScriptDebugObjects&) = delete;
    ScriptDebugObjects& operator=(const ScriptDebugObjects&) = delete;

    // Takes ownership; the handle is never null.
    void* Add(ScriptDebugObject* object);
    ScriptDebugObject* Find(const void* handle, ScriptDebugObject::Kind kind) const;
    // Removes the entry and hands the object back (null when the handle is stale).
    ScriptDebugObject* Remove(const void* handle, ScriptDebugObject::Kind kind);
    uint32_t LiveCount() const;

private:
    struct Slot
    {
        ScriptDebugObject* object;
        uint32_t generation;
    };
    bool Decode(const void* handle, uint32_t& index) const;
    fArray<Slot> m_slots;
    fArray<uint32_t> m_free;
};
