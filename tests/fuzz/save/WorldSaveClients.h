// The save clients of the world save fuzz target and its seed writer: names, versions and the
// values each writes, so that seeds reach every client's reads.
#pragma once

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/kestromath/fRotation.h"

// Gives a world save clients that write one sequence of values and read it back. Load takes the
// values in the order Save writes them, so a change to one needs the same change in the other.
// FuzzWorld holds the clients, the entity source and the world, and its constructor connects them.
class FuzzClient final : public Serialisation::WorldSerialisationClient
{
public:
    explicit FuzzClient(int kind) : m_kind(kind) {}
    void Save(Serialisation::Writer& w) override
    {
        w.WriteStringRef(fStringA("a name shared by clients"));
        w.WriteUInt(w.GetEntityIDTable()->SaveEntityID(EntityID(500 + m_kind)), 32);
        // Entity 100 is common to the three clients, while the id above differs: 501, 502 and 503.
        w.WriteUInt(w.GetEntityIDTable()->SaveEntityID(EntityID(100)), 32);
        w.WriteFloat(1.5f * float(m_kind));
        w.WriteWStringRef(fStringW::FromCString("wide text"));
        w.WriteTransformQ(fTransformQ{fQuaternion(0, 0, 0, 1), fVector3(1, 2, 3, 0)});
        w.WriteInt(-m_kind);
    }
    // Beta, registered at version 3, accepts 1 but refuses 2.
    bool AcceptsOlderVersion(uint32_t v) override { return v == 1; }
    void Load(Serialisation::Reader& r, uint32_t) override
    {
        fStringA s;
        fStringW w;
        fTransformQ t;
        r.ReadStringRef(s);
        for (int i = 0; i < 2; ++i)
            if (r.GetEntityIDs())
                (void)r.GetEntityIDs()->LoadEntityID(r.ReadUInt(32));
        (void)r.ReadFloat();
        r.ReadWStringRef(w);
        r.ReadTransformQ(t);
        (void)r.ReadInt();
        (void)r.AtEnd();
    }

private:
    int m_kind;
};

class FuzzEntities final : public Serialisation::EntityIDSource
{
public:
    // Increments before returning, so the first id handed out is 1, not 0.
    EntityID CreateEntity() override { return ++next; }
    EntityID next = 0;
};

// A world with the three clients "alpha" (version 2), "beta" (3) and "gamma" (1).
struct FuzzWorld
{
    FuzzClient alpha{1}, beta{2}, gamma{3};
    FuzzEntities entities;
    // Declared last, so it is destroyed first, while the clients and entities it was given by
    // address still exist.
    Serialisation::WorldSerialisation world;
    FuzzWorld()
    {
        world.Initialise(&entities, nullptr, "Fuzz");
        world.RegisterClient("alpha", 2, &alpha);
        world.RegisterClient("beta", 3, &beta);
        world.RegisterClient("gamma", 1, &gamma);
    }
};
