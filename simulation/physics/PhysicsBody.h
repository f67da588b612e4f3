// The narrow physics interface the terrain and later shapes build on until the physics runtime
// exists: counted shapes with their slot operations, rigid bodies that carry one, and the contact
// records a pair's narrow phase writes through a sink. Invariant: a body holds one reference to
// its shape; a shape is freed by its last release.
#pragma once

#include "kestro/src/core/kestromath/fShapes.h"

#include <atomic>
#include <cstdint>

namespace fPhysics
{
enum ShapeKind : uint32_t
{
    kShapeSphere = 0,
    kShapeBox = 1,
    kShapeCapsule = 2,
    kShapeTerrain = 9,
};

// One contact of a pair: a point on the other shape's surface, the normal from the other shape
// towards the first, the penetration depth and the touched triangle part (fTriangleFeature's kind,
// edge0 and edge1 in bytes 0..2).
struct Contact
{
    fVector3 point;
    fVector3 normal;
    float depth;
    uint32_t feature;
};

class ContactBuffer;

// Where a pair's contacts go. Flush takes every contact of the buffer and empties it; Reduce may
// merge or drop contacts in place and never adds any.
class ContactSink
{
public:
    virtual ~ContactSink() = default;
    virtual void Flush(ContactBuffer& buffer) = 0;
    virtual void Reduce(ContactBuffer& buffer) = 0;
};

// A local buffer of up to 39 contacts bound to a sink: full, it is flushed; above 26 the sink may
// reduce it before the next contact goes in.
class ContactBuffer
{
public:
    static constexpr uint32_t kCapacity = 39;
    static constexpr uint32_t kReduceAbove = 26;

    explicit ContactBuffer(ContactSink& sink) : m_sink(sink) {}
    void Append(const Contact& c)
    {
        if (m_count == kCapacity)
            m_sink.Flush(*this);
        else if (m_count > kReduceAbove)
            m_sink.Reduce(*this);
        if (m_count < kCapacity)
            m_contacts[m_count++] = c;
    }
    // The buffer's last contacts, reduced, then taken.
    void Finish()
    {
        if (m_count)
        {
            m_sink.Reduce(*this);
            m_sink.Flush(*this);
        }
    }
    uint32_t Count() const { return m_count; }
    Contact* Contacts() { return m_contacts; }
    // For sinks: the buffer now holds its first n contacts.
    void SetCount(uint32_t n) { m_count = n < m_count ? n : m_count; }

private:
    ContactSink& m_sink;
    Contact m_contacts[kCapacity];
    uint32_t m_count = 0;
};

class RigidBody;

// Base fields: kind, reference count, collision mask and three words whose meaning belongs to the
// physics runtime. The operations are the shape interface's slots in order.
class Shape
{
public:
    Shape(uint32_t kind, uint32_t collisionMask) : kind(kind), collisionMask(collisionMask) {}
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    virtual bool IsConvex() const { return true; }
    virtual bool IsCompound() const { return false; }
    virtual bool CanCollide() const { return true; }
    virtual uint32_t SubShapeCount() const { return 0; }
    virtual ~Shape() = default;
    virtual fAABB LocalBounds() const = 0;
    virtual float BoundingRadius() const = 0;
    virtual bool HasVolume() const { return true; }
    // Ray against the shape in its own frame; writes 1 and the distance on a hit.
    virtual void CastRay(const fRay& ray, uint32_t& hit, float& distance) const { hit = 0; }
    // Narrow phase against another body's shape: contacts go to the sink; the count result is the
    // shape's own (0 when everything went through the sink).
    virtual void Collide(const RigidBody& other, ContactSink& sink, uint32_t& count) const { count = 0; }
    virtual void CastShape(const RigidBody& other, const fVector3& motion, uint32_t& hit) const { hit = 0; }
    virtual bool IsMutable() const { return false; }
    // The box the mass properties are taken over.
    virtual void MassBox(fVector4 out[2]) const = 0;
    virtual bool HasMass() const { return true; }
    virtual bool IsSensor() const { return false; }
    virtual uint32_t UserData0() const { return 0; }
    virtual uint32_t UserData1() const { return 0; }
    virtual uint32_t UserData2() const { return 0; }

    uint32_t kind;
    std::atomic<int32_t> refs{1};
    uint32_t collisionMask;
    uint32_t baseWords[3] = {0, 1, 1};
};

class SphereShape final : public Shape
{
public:
    explicit SphereShape(float r) : Shape(kShapeSphere, 0xFFFFFFFFu), radius(r) {}
    fAABB LocalBounds() const override { return {fVector3(-radius, -radius, -radius), fVector3(radius, radius, radius)}; }
    float BoundingRadius() const override { return radius; }
    void MassBox(fVector4 out[2]) const override;
    float radius;
};

// A box of full size `size` about the body's position.
class BoxShape final : public Shape
{
public:
    explicit BoxShape(const fVector3& s) : Shape(kShapeBox, 0xFFFFFFFFu), size(s) {}
    fAABB LocalBounds() const override;
    float BoundingRadius() const override;
    void MassBox(fVector4 out[2]) const override;
    fVector3 size;
};

// A capsule along the body's first axis (R), `length` between its end centres.
class CapsuleShape final : public Shape
{
public:
    CapsuleShape(float r, float l) : Shape(kShapeCapsule, 0xFFFFFFFFu), radius(r), length(l) {}
    fAABB LocalBounds() const override;
    float BoundingRadius() const override { return radius + length * 0.5f; }
    void MassBox(fVector4 out[2]) const override;
    float radius;
    float length;
};

// Told when a body's collision data changed (lists 0 and 1); the physics world's collector.
class BodyCollector
{
public:
    virtual ~BodyCollector() = default;
    virtual void Add(RigidBody* body, uint32_t list) = 0;
};

class RigidBody
{
public:
    static constexpr uint32_t kFlagSwept = 0x100;
    static constexpr uint32_t kFlagHasShape = 0x200;

    // Next id from a global counter; starts with the swept flag.
    RigidBody(uint32_t motionType, const fTransform& transform);
    virtual ~RigidBody();
    RigidBody(const RigidBody&) = delete;
    RigidBody& operator=(const RigidBody&) = delete;

    // Takes a reference to the shape (releasing the previous one), hands the body to its world's
    // collector when it is in one, and sets kFlagHasShape for motion types up to 2.
    virtual void SetShape(Shape* shape, const fTransform& offset);
    // The world box: recomputed from the shape when the body is swept, else the cached one.
    fAABB WorldBounds() const;
    void UpdateBounds() { m_bounds = ComputeBounds(); }
    // Hands the body to its collector's list (counted whether or not a collector is set).
    void Collect(uint32_t list);

    uint64_t Id() const { return m_id; }
    uint32_t MotionType() const { return m_motionType; }
    uint32_t Flags() const { return m_flags; }
    void AddFlags(uint32_t f) { m_flags |= f; }
    void ClearFlags(uint32_t f) { m_flags &= ~f; }
    const fTransform& Transform() const { return m_transform; }
    void SetTransform(const fTransform& t) { m_transform = t; }
    const Shape* GetShape() const { return m_shape; }
    const fTransform& ShapeOffset() const { return m_offset; }
    void SetCollector(BodyCollector* c) { m_collector = c; }
    BodyCollector* Collector() const { return m_collector; }
    uint32_t CollectCount(uint32_t list) const { return m_collected[list & 1].load(std::memory_order_relaxed); }

private:
    fAABB ComputeBounds() const;

    uint64_t m_id;
    uint32_t m_motionType;
    uint32_t m_flags = kFlagSwept;
    fTransform m_transform;
    fTransform m_offset;
    Shape* m_shape = nullptr;
    fAABB m_bounds;
    BodyCollector* m_collector = nullptr;
    std::atomic<uint32_t> m_collected[2] = {0, 0};
};
} // namespace fPhysics
