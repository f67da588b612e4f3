// GridMessage ('sglg'): a placement guide for the render side's scene graph to start, update or
// stop drawing (a local grid region or a vertical line). Line messages point at their drawer's
// line vector; the vector is a counted block, and every posted line message holds a reference
// until its delivery is over, so the render side never reads a vector its drawer already freed.
#pragma once

#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

struct fTransformQ;
namespace Messaging
{
class Manager;
}

// The four floats of a vertical line (the first is the negated height while drawing), shared
// between a drawer and its messages in flight. Counted atomically: messages die on the render side.
class SharedLineVector
{
public:
    static SharedLineVector* Create();
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t RefCount() const { return m_refs.load(std::memory_order_acquire); }

    float values[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    SharedLineVector() = default;
    std::atomic<int32_t> m_refs{1};
};

enum GridCommand : uint32_t
{
    kGridCommand_StartGrid = 0,
    kGridCommand_UpdateGrid = 1,
    kGridCommand_StartLine = 2,
    kGridCommand_UpdateLine = 3,
    kGridCommand_Stop = 4,
};

// Plain float fields: message blocks are only 8-byte aligned.
class GridMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("sglg");

    explicit GridMessage(const MessageTypeInfo& type) : Message(type) {}
    ~GridMessage() override;
    GridMessage(const GridMessage&) = delete;
    GridMessage& operator=(const GridMessage&) = delete;

    // The message keeps a reference to the vector it points at (released with the message).
    void PointAtLineVector(SharedLineVector* vector);
    // The message keeps a reference to the block its line arrays point into (released with it).
    void KeepBlock(const fRefCounted* block);

    uint32_t command = kGridCommand_Stop;
    int32_t drawingID = -1;
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float position[3] = {0.0f, 0.0f, 0.0f};
    float unused[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // carried by the format, not written by these senders
    float cellSize[3] = {0.0f, 0.0f, 0.0f};
    float height = 0.0f;
    int32_t cellsZ = 0;
    int32_t cellsX = 0;
    uint8_t flag = 0;
    float lineThickness = 0.0f;
    const float* lineRotation = nullptr;  // the shared identity quaternion
    const float* lineVectors = nullptr;   // four floats per line
    uint64_t lineCount = 0;

private:
    SharedLineVector* m_keptLineVector = nullptr;
    const fRefCounted* m_keptBlock = nullptr;
};

// The scene graph's face towards the senders: its drawing id counter and its GridMessage queue.
// The render side registers its receiver on the world's queue for the type.
class GridMessageChannel
{
public:
    explicit GridMessageChannel(Messaging::Manager* messaging) : m_messaging(messaging) {}
    // The counter's value, then incremented: one id per start command.
    int32_t TakeDrawingID() { return m_nextDrawingID.fetch_add(1, std::memory_order_relaxed); }
    // A message from the type's pool, or null when there is no queue or no block.
    GridMessage* Create();
    void Post(GridMessage* message);
    // Posts the stop command for a drawing (identity rotation, zero position).
    void SendStop(int32_t drawingID);

    // The grid commands: a grid of p3 values in each of the arrays p1 and p2 (four floats a value),
    // which must stay valid until the message is delivered (the view copies them). AddGrid takes
    // the next id (also when no message could be made) and returns it.
    int32_t AddGrid(const fTransformQ& transform, float size, const float* p1, const float* p2, uint64_t p3);
    // The same with the arrays inside a counted block that the message keeps until it is released,
    // so the sender may let go of them at once.
    int32_t AddGrid(const fTransformQ& transform, float size, const float* p1, const float* p2, uint64_t p3,
                    const fRefCounted* keep);
    // One value: p1 the shared (0, 0, 0, 1), p2 the caller's four floats.
    void UpdateGrid(int32_t id, const fTransformQ& transform, float size, const float* value);
    // The remove command.
    void SendGridMessage(int32_t id) { SendStop(id); }

private:
    Messaging::Manager* m_messaging;
    std::atomic<int32_t> m_nextDrawingID{0};
};

// The shared identity quaternion that line messages point at.
extern const float kLineIdentityRotation[4];
