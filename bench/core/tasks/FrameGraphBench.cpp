// A steady park frame's task graph on the scheduler against the same graph on oneTBB's
// task_group, in processor time per frame (every thread of the process) and in wall time. The graph copies the
// shape of the world's and the game's frame tasks: the same tasks, their waits on and releases of
// the frame's counting gates in their order, the main-thread tasks they hand over and the groups
// they run and wait for, with a short piece of work where a task does its own work (about 0.1 ms
// a frame in all, as in a running park). oneTBB cannot park a waiting task, so its side runs the
// graph the way a task_group user would: a task that meets a closed gate leaves a continuation on
// it and returns, and the task that opens the gate runs the continuations. No thread serves a
// main queue there: its main-thread tasks run wherever oneTBB puts them. Ours must run them on the
// main thread, so the same graph with oneTBB's main thread serving them (a queue that the other
// threads hand them to, which it polls) is measured beside it by wall time. Its processor time is
// left out: the polling main thread's share would flatter ours.
#include "common/PairedRatio.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <tbb/concurrent_queue.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace frame_graph_bench
{
// ---- the graph ----
// Counters: the world's 0-39, the frame's gates 0-12 at 40, the game's gates 0-11 at 53.
constexpr uint16_t W(int i) { return uint16_t(i); }
constexpr uint16_t F(int i) { return uint16_t(40 + i); }
constexpr uint16_t G(int i) { return uint16_t(53 + i); }
constexpr uint32_t kCounters = 65;

enum class Kind : uint8_t
{
    Wait,   // wait until the counter reaches 0
    Lower,  // lower the counter by one
    Work,   // the task's own work, in units of about a microsecond
    Start,  // queue child tasks on the task's group (one by one, as the code does)
    Batch,  // the same as one batch
    Join,   // wait for the task's group
};

struct Prog;
struct Op
{
    Kind kind;
    uint16_t arg = 0;
    std::shared_ptr<std::vector<Prog>> kids;
};

struct Prog
{
    bool main = false;  // main-thread affinity
    std::vector<Op> ops;
};

Op Wt(uint16_t c) { return {Kind::Wait, c, nullptr}; }
Op Lw(uint16_t c) { return {Kind::Lower, c, nullptr}; }
Op Wk(uint16_t units = 1) { return {Kind::Work, units, nullptr}; }
Op Join() { return {Kind::Join, 0, nullptr}; }
Op Start(std::vector<Prog> kids) { return {Kind::Start, 0, std::make_shared<std::vector<Prog>>(std::move(kids))}; }
Op Batch(std::vector<Prog> kids) { return {Kind::Batch, 0, std::make_shared<std::vector<Prog>>(std::move(kids))}; }
Prog T(std::vector<Op> ops) { return {false, std::move(ops)}; }
Prog M(std::vector<Op> ops) { return {true, std::move(ops)}; }
// A task handed to the main thread (or the general queue) and waited for.
Op RunMain(std::vector<Op> ops) { return Start({M(std::move(ops))}); }
Op RunAny(std::vector<Op> ops) { return Start({T(std::move(ops))}); }

// The game's half of an active world's frame.
Prog GameFrame()
{
    Prog flatRidesLua = M({Wk(), Lw(W(37)), Lw(W(38)), Wt(W(15)), Wk()});
    std::vector<Prog> game = {
        // flat rides
        T({Wk(), Start({flatRidesLua}), Join(), Wt(W(15)), Wk(), Lw(G(3))}),
        // guest on-ride reactions
        T({Wt(G(4)), Wt(G(5)), Wt(G(7)), Wt(G(8)), Wt(W(1)), Wk(), Start({T({Wk()}), T({Wk()})}), Join()}),
        // tracked rides
        T({Wk(), Lw(G(7)), Lw(G(8)), Wt(W(26)), Wk(), Lw(G(6)), Lw(W(33)), Wk()}),
        // guest simulation
        T({Wt(G(11)), Wt(G(3)), RunMain({Wk()}), Join(), RunMain({Wk()}), Join(),
           Start({T({Wk()}), T({Wk()}), T({Wk()}), T({Wk()})}), Join(), RunAny({Wk()}), Join(), RunAny({Wk()}), Join(),
           Lw(W(33)), RunAny({Wk()}), Join(), RunAny({Wk(2)}), Join()}),
        // path system
        T({Wt(G(0)), Wk(), Lw(W(36)), Lw(W(33)), Wk()}),
        // placement parts
        T({Wt(G(0)), Wk(), Lw(W(33))}),
        // scenery neighbours
        T({Wt(W(18)), Wk(), Lw(G(9)), Lw(W(33)), Wt(G(0)), Wk()}),
        // undo
        T({Wt(W(29)), Wk()}),
        // support update
        T({Wt(W(8)), Wt(W(13)), Wk(), Lw(W(32))}),
        // crowd
        T({Wt(W(29)), Wt(W(4)), Wk(2), Lw(W(14)), Wk(), Lw(G(1)), Wt(W(1)), Wk(), Wt(W(15)), Wk(), Lw(G(2)), Lw(W(33)),
           Lw(G(11))}),
        // animated scenery audio
        T({Wt(W(14)), Wk()}),
        // building audio
        T({Wk(), Wt(W(8)), Wk()}),
        // tracked rides audio
        T({Wt(G(6)), Wt(G(7)), Wk()}),
        // park boundary
        T({Wk()}),
        // flat ride entrance/exit
        T({Wt(G(3)), Wt(W(23)), Wk(), Lw(G(4))}),
        // flat ride motion analysis
        T({Wt(G(3)), Wt(W(23)), Wk(), Lw(G(5))}),
        // game audio
        T({Wt(G(1)), Wk(), Lw(W(22))}),
    };
    Prog lua = M({Wt(W(4)), Wk(2), Wt(W(18)), Wt(W(4)), Wt(W(29)), Wt(G(9)), Wk(), Lw(G(0)), Wt(W(26)), Wt(G(2)),
                  Wt(G(6)), Wk(), Lw(W(33))});
    std::vector<Prog> members = {T({Wk()}), T({Wk()}), T({Wk()}), T({Wk()}), T({Wk()}), T({Wk()})};
    return T({Start({T({Wk(), Lw(W(35)), Wt(W(29)), Wt(W(13)), Wk()})}), Wt(F(6)), Batch(std::move(game)),
              Start({lua}), Batch(std::move(members)), Join()});
}

// The world's frame (the active graph, then the frame's main-thread steps and load tasks).
Prog WorldFrame()
{
    Prog subPhysics = M({Wk()});
    std::vector<Prog> first = {
        T({Wt(F(4)), Lw(W(15))}),                                      // motion graph
        T({}),                                                         // wind
        T({Lw(F(12))}),                                                // GPU key frames
        T({Wt(W(35)), Wk(), Lw(W(29)), Wk(), Wt(W(36)), Wk(), Lw(W(30))}),  // voxel terrain
        T({Wt(F(0)), Lw(W(4))}),                                       // camera
    };
    std::vector<Prog> second = {
        T({Wt(F(4)), Wt(W(15)), Wt(W(38)), Wt(W(7)), Lw(F(9)), Wt(F(5)), Lw(W(16)), Wt(W(18)), Lw(W(17))}),  // animation
        T({Wt(W(6)), Lw(W(0)), Wt(W(8)), Wt(W(28)), Wt(W(12)), Wt(W(10)), Wt(W(11)), Wt(W(9)), Lw(F(11))}),  // audio
        T({Wt(F(2)), Wt(W(2)), Wt(W(37)), Lw(W(1))}),                  // baked animation
        T({Wk(), Lw(W(2)), Wt(W(24)), Wk()}),                          // boids
        T({Wt(W(17)), Wt(W(1)), Wk(), Lw(W(26))}),                     // bone transforms
        T({Lw(W(3))}),                                                 // bounding volumes
        T({Wt(F(4)), Wk(), Lw(W(7)), Wt(W(23)), Wt(W(19)), Wt(W(21)), Lw(W(5)), Lw(W(6)), Wt(W(24)), Lw(W(8)),
           Lw(W(10)), Lw(W(11)), Lw(W(12))}),                          // messaging
        T({Wt(W(29)), Wk(), Lw(F(10))}),                               // per-world script API
        T({Wt(W(18)), Wt(W(8))}),                                      // physics objects
        T({Wt(W(16)), Wt(W(18))}),                                     // physics skeletons
        T({Wt(W(16)), Wt(W(29)), Start({subPhysics}), Join(), Lw(W(18))}),  // physics world
        T({Wt(F(2)), Wt(W(4)), Wk(), Lw(W(19)), Lw(W(20)), Wt(W(8)), Wt(F(1)), Wt(W(30)), Wt(W(32)), Wk()}),  // scene graph
        T({Wk(), Wt(W(22)), Wk()}),                                    // sound box
        T({Wt(W(4)), Lw(W(21))}),                                      // subset cull
        T({Wt(W(26)), Wt(W(3)), Wt(W(33)), Wk(), Lw(W(23)), Wt(W(5)), Wt(W(20)), Wt(W(0)), Wt(W(27)), Wk(),
           Lw(W(24))}),                                                // transforms
        T({Wk(), Wt(W(34)), RunMain({Wk()}), Join(), Lw(W(25))}),      // triggers
        T({Lw(W(27)), Wt(W(8)), Lw(W(28)), Lw(W(9))}),                 // velocity
        T({Wt(W(8)), Wk(), Wt(W(29)), Lw(W(13))}),                     // spatial database
        T({Wt(W(13))}),                                                // voxel occlusion
    };
    Prog activation = T({Start({M({Wk()}), M({Wk()}), T({Wk()}), T({Wk()}), T({Wk()})}), Join()});
    return T({Start({GameFrame()}), Batch(std::move(first)), Wt(F(6)), Batch(std::move(second)),
              Start({T({Wt(F(4)), Wt(F(5))}), M({}), M({Wk(2)})}), Join(),
              RunMain({Wk()}), Join(), Lw(F(8)), RunMain({Wk()}), Join(), RunMain({Wk()}), Join(), Wt(F(1)),
              Start({T({Wk()}), T({}), activation}), Join(), RunMain({Wk()}), Join(), RunMain({}), Join()});
}

// The main flow: the world's frame queued, the frame's gates opened in order, then the
// completion gates waited for.
Prog MainFlow()
{
    return M({Start({WorldFrame()}), Wk(), Lw(F(0)), Lw(F(1)), Lw(F(2)), Lw(F(3)), Wk(), Lw(F(4)), Lw(F(5)), Wk(),
              Lw(F(6)), Wt(F(8)), Wt(F(9)), Wt(F(10)), Wt(F(11)), Wt(F(12)), Join()});
}

// Each counter starts at the number of releases it gets in a frame; work units and tasks summed.
void Tally(const Prog& p, int32_t (&lowers)[kCounters], uint32_t& units, uint32_t& tasks)
{
    ++tasks;
    for (const Op& op : p.ops)
    {
        if (op.kind == Kind::Lower)
            ++lowers[op.arg];
        else if (op.kind == Kind::Work)
            units += op.arg;
        if (op.kids)
            for (const Prog& k : *op.kids)
                Tally(k, lowers, units, tasks);
    }
}

// ---- the work ----
uint32_t g_itersPerUnit = 1;
std::atomic<uint64_t> g_sink{0};

void DoWork(uint32_t units)
{
    uint64_t x = units * 0x9E3779B97F4A7C15ull;
    for (uint32_t i = 0, n = units * g_itersPerUnit; i < n; ++i)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    g_sink.fetch_add(x & 1, std::memory_order_relaxed);
}

void CalibrateWork()
{
    g_itersPerUnit = 1000;
    double t = Bench::Time([] { DoWork(1000); });
    // 1000 units at 1000 iterations took t seconds: a unit of 1 us has this many iterations.
    g_itersPerUnit = uint32_t(1000.0 * 1e-3 / (t > 1e-9 ? t : 1e-9));
    if (g_itersPerUnit == 0)
        g_itersPerUnit = 1;
}

double ProcessCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// ---- ours ----
struct OurFrame
{
    TaskCounter counters[kCounters];
};

struct OurCall
{
    const Prog* prog;
    OurFrame* frame;
};

void RunOurs(const Prog& p, OurFrame& f);

void OurTask(void* call)
{
    auto* c = static_cast<OurCall*>(call);
    RunOurs(*c->prog, *c->frame);
}

void RunOurs(const Prog& p, OurFrame& f)
{
    // Children's records live here until the group is waited for, as in the frame code.
    constexpr uint32_t kMaxKids = 32;
    TaskRecord records[kMaxKids];
    OurCall calls[kMaxKids];
    uint32_t used = 0;
    bool skipJoin = false;
    TaskCounter group;
    for (const Op& op : p.ops)
    {
        switch (op.kind)
        {
        case Kind::Wait:
            TaskScheduler::WaitForCounter(&f.counters[op.arg]);
            break;
        case Kind::Lower:
            TaskScheduler::DecrementCounter(&f.counters[op.arg]);
            break;
        case Kind::Work:
            DoWork(op.arg);
            break;
        case Kind::Start:
        case Kind::Batch:
        {
            const uint32_t first = used;
            for (const Prog& k : *op.kids)
            {
                calls[used] = {&k, &f};
                records[used] = TaskRecord{};
                records[used].function = &OurTask;
                records[used].userData = &calls[used];
                records[used].flags = k.main ? kTaskAffinityMain : 0;
                ++used;
            }
            // A group waited for at once is queued and waited for in one call, as the frame code
            // does.
            const bool joinNext = &op + 1 < p.ops.data() + p.ops.size() && (&op)[1].kind == Kind::Join;
            if (op.kind == Kind::Start && first == 0 && joinNext)
            {
                TaskScheduler::RunAndWait(records, used);
                used = 0;
                skipJoin = true;
            }
            else if (op.kind == Kind::Batch)
                TaskScheduler::ScheduleBatch(&records[first], used - first, &group);
            else
                for (uint32_t i = first; i < used; ++i)
                    TaskScheduler::Schedule(&records[i], &group);
            break;
        }
        case Kind::Join:
            if (skipJoin)
            {
                skipJoin = false;
                break;
            }
            TaskScheduler::WaitForCounter(&group);
            used = 0;
            break;
        }
    }
    TaskScheduler::WaitForCounter(&group);
}

// ---- oneTBB: continuations left on gates ----
struct Instance;
// A counter whose waiters are continuations; once it reaches 0 its list is closed and every
// continuation on it is run. Each gate reaches 0 once, so it is never reopened.
struct Gate
{
    std::atomic<int32_t> value{0};
    std::atomic<Instance*> waiters{nullptr};
};
Instance* const kClosed = reinterpret_cast<Instance*>(uintptr_t(1));

struct TbbFrame;
struct Instance
{
    const Prog* prog = nullptr;
    uint32_t pc = 0;
    Gate* group = nullptr;   // the running group; a fresh gate after each join
    Gate* parent = nullptr;  // the group this instance counts in
    Instance* nextWaiter = nullptr;
    TbbFrame* frame = nullptr;
};

struct TbbFrame
{
    Gate counters[kCounters];
    // Made once; a frame takes from the front (no allocation while timed).
    std::vector<Instance> instances;
    std::unique_ptr<Gate[]> groups;
    uint32_t groupCount = 0;
    std::atomic<uint32_t> nextInstance{0};
    std::atomic<uint32_t> nextGroup{0};
    tbb::task_group* tg = nullptr;
    // The shape of ours: main-thread instances go to this queue, which the main thread serves
    // until the root's end, yielding its processor while the queue is empty. (A main thread that
    // slept on the queue instead stalled the graph: the tasks it had spawned were not taken while
    // it slept.)
    bool mainOnMain = false;
    tbb::concurrent_queue<Instance*> mainQueue;
    std::atomic<bool> rootDone{false};

    Gate* NewGroup()
    {
        const uint32_t k = nextGroup.fetch_add(1, std::memory_order_relaxed);
        if (k >= groupCount)
            std::abort();  // the graph joins more often than the frame's gates were made for
        return &groups[k];
    }
};

void Step(Instance* in);

void Dispatch(TbbFrame& f, Instance* in)
{
    if (f.mainOnMain && in->prog->main)
        f.mainQueue.push(in);
    else
        f.tg->run([in] { Step(in); });
}

void Open(TbbFrame& f, Gate& g)
{
    Instance* w = g.waiters.exchange(kClosed, std::memory_order_acq_rel);
    while (w)
    {
        Instance* next = w->nextWaiter;
        Dispatch(f, w);
        w = next;
    }
}

void LowerGate(TbbFrame& f, Gate& g)
{
    if (g.value.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Open(f, g);
}

// Leaves `in` on the gate; false when the gate opened meanwhile (go on at once).
bool Park(Gate& g, Instance* in)
{
    Instance* head = g.waiters.load(std::memory_order_acquire);
    do
    {
        if (head == kClosed)
            return false;
        in->nextWaiter = head;
    } while (!g.waiters.compare_exchange_weak(head, in, std::memory_order_acq_rel, std::memory_order_acquire));
    return true;
}

// True when `in` was left on the gate (the caller returns and must not touch it again).
bool WaitGate(Gate& g, Instance* in, uint32_t resumeAt)
{
    if (g.value.load(std::memory_order_acquire) == 0)
        return false;
    in->pc = resumeAt;
    return Park(g, in);
}

// A group gate starts at 1, the running instance's own hold, so it cannot reach 0 while children
// may still be started on it (several starts before one join). The join drops the hold: when that
// brings the gate to 0, no child holds it and nobody waits on it, so the instance takes its hold
// back and goes on with the same gate; otherwise it waits for the children and goes on in a fresh
// group. True when `in` was left on the gate.
bool JoinGroup(TbbFrame& f, Instance* in, uint32_t resumeAt)
{
    Gate* group = in->group;
    if (group->value.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        group->value.store(1, std::memory_order_relaxed);
        return false;
    }
    in->group = f.NewGroup();
    in->pc = resumeAt;
    return Park(*group, in);
}

void Step(Instance* in)
{
    TbbFrame& f = *in->frame;
    const std::vector<Op>& ops = in->prog->ops;
    for (uint32_t i = in->pc; i < ops.size(); ++i)
    {
        const Op& op = ops[i];
        switch (op.kind)
        {
        case Kind::Wait:
            if (WaitGate(f.counters[op.arg], in, i + 1))
                return;
            break;
        case Kind::Lower:
            LowerGate(f, f.counters[op.arg]);
            break;
        case Kind::Work:
            DoWork(op.arg);
            break;
        case Kind::Start:
        case Kind::Batch:
        {
            Gate* group = in->group;
            group->value.fetch_add(int32_t(op.kids->size()), std::memory_order_relaxed);
            for (const Prog& k : *op.kids)
            {
                Instance* child = &f.instances[f.nextInstance.fetch_add(1, std::memory_order_relaxed)];
                child->prog = &k;
                child->pc = 0;
                child->group = f.NewGroup();
                child->parent = group;
                child->frame = &f;
                Dispatch(f, child);
            }
            break;
        }
        case Kind::Join:
            if (JoinGroup(f, in, i + 1))
                return;
            break;
        }
    }
    // The end waits for the group as ours does; then the instance counts itself done.
    if (JoinGroup(f, in, uint32_t(ops.size())))
        return;
    if (in->parent)
        LowerGate(f, *in->parent);
    else
        f.rootDone.store(true, std::memory_order_release);
}

// ---- the pair ----
struct Graph
{
    Prog root = MainFlow();
    int32_t lowers[kCounters] = {};
    uint32_t units = 0;
    uint32_t tasks = 0;
    Graph() { Tally(root, lowers, units, tasks); }
};

struct OursDriver
{
    const Graph* graph;
    uint32_t frames;
    double cpu = 0, wall = 0;
};

void OursFrames(void* p)
{
    auto* d = static_cast<OursDriver*>(p);
    OurFrame frame;
    const double t0 = ProcessCpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    for (uint32_t n = 0; n < d->frames; ++n)
    {
        for (uint32_t i = 0; i < kCounters; ++i)
            frame.counters[i].value.store(d->graph->lowers[i], std::memory_order_relaxed);
        RunOurs(d->graph->root, frame);
    }
    d->cpu = ProcessCpuSeconds() - t0;
    d->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    TaskScheduler::StopAffinityThread(kTaskAffinityMain);
}

// Frames on the scheduler, driven from a main-thread task as the game's loop is; the process's
// processor time over them, or their wall time.
double OursSide(const Graph& graph, uint32_t frames, bool wall = false)
{
    OursDriver driver{&graph, frames};
    TaskRecord loop;
    loop.function = &OursFrames;
    loop.userData = &driver;
    loop.flags = kTaskAffinityMain;
    TaskScheduler::Schedule(&loop, nullptr);
    TaskScheduler::RunAffinityThread(kTaskAffinityMain);
    return wall ? driver.wall : driver.cpu;
}

double TbbSide(const Graph& graph, uint32_t frames, tbb::task_arena& arena, TbbFrame& frame, bool wall = false)
{
    return arena.execute([&] {
        tbb::task_group tg;
        frame.tg = &tg;
        const double t0 = ProcessCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        for (uint32_t n = 0; n < frames; ++n)
        {
            for (uint32_t i = 0; i < kCounters; ++i)
            {
                frame.counters[i].value.store(graph.lowers[i], std::memory_order_relaxed);
                frame.counters[i].waiters.store(nullptr, std::memory_order_relaxed);
            }
            // Only the gates the last frame took need their start again.
            const uint32_t used = std::min(frame.nextGroup.load(std::memory_order_relaxed), frame.groupCount);
            for (uint32_t k = 0; k < used; ++k)
            {
                Gate& g = frame.groups[k];
                g.value.store(1, std::memory_order_relaxed);
                g.waiters.store(nullptr, std::memory_order_relaxed);
            }
            frame.nextInstance.store(1, std::memory_order_relaxed);
            frame.nextGroup.store(1, std::memory_order_relaxed);
            Instance* root = &frame.instances[0];
            root->prog = &graph.root;
            root->pc = 0;
            root->group = &frame.groups[0];
            root->parent = nullptr;
            root->frame = &frame;
            if (frame.mainOnMain)
            {
                // The main thread runs the root and every main-thread instance, taking them from
                // its queue until the root has ended.
                frame.rootDone.store(false, std::memory_order_relaxed);
                Step(root);
                while (!frame.rootDone.load(std::memory_order_acquire))
                {
                    Instance* in = nullptr;
                    if (frame.mainQueue.try_pop(in))
                        Step(in);
                    else
                        std::this_thread::yield();
                }
            }
            else
                tg.run([root] { Step(root); });
            tg.wait();
        }
        return wall ? std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count()
                    : ProcessCpuSeconds() - t0;
    });
}

// Lets the other side's threads finish spinning and fall asleep before a side is timed.
void Settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

KESTRO_BENCH_GROUP(FrameGraph)
{
    CalibrateWork();
    const Graph graph;
    const int cores = Bench::UsableCores();
    // As the game starts it: every processor but two (the main and the render thread's).
    const uint32_t workers = uint32_t(cores > 3 ? cores - 2 : 1);
    constexpr uint32_t kFrames = 100;
    TaskScheduler::Init(workers);
    {
        tbb::task_arena arena(int(workers) + 1);
        arena.initialize();
        TbbFrame tbbFrame;
        tbbFrame.instances.resize(graph.tasks + 1);
        tbbFrame.groupCount = 16 * graph.tasks + 1;
        tbbFrame.groups.reset(new Gate[tbbFrame.groupCount]);
        tbbFrame.nextGroup.store(tbbFrame.groupCount, std::memory_order_relaxed);  // the first frame starts them all
        // Cross-check: every task ran its work on both sides (the sink counts one per DoWork call
        // with an odd result, the same calls on both sides).
        g_sink.store(0);
        OursSide(graph, 1);
        const uint64_t oursSink = g_sink.exchange(0);
        TbbSide(graph, 1, arena, tbbFrame);
        const uint64_t tbbSink = g_sink.exchange(0);
        Bench::Check(oursSink == tbbSink, "frame graph: the two sides ran different work");
        Bench::Check(tbbFrame.nextInstance.load() == graph.tasks, "frame graph: oneTBB side ran a different task count");

        const std::string setting = " (" + std::to_string(graph.tasks) + " tasks, " + std::to_string(graph.units) +
                                    " us of work a frame, " + std::to_string(workers) + " workers + main on " +
                                    std::to_string(cores) + " cores)";
        double oursCpu = 0, tbbCpu = 0;
        uint32_t oursRuns = 0, tbbRuns = 0;
        const std::string pair = "steady park frame task graph, CPU per frame, vs oneTBB task_group" + setting;
        if (Bench::Pair(
                pair, 1.0,
                [&] {
                    Settle();
                    const double t = OursSide(graph, kFrames);
                    oursCpu += t;
                    ++oursRuns;
                    return t;
                },
                [&] {
                    Settle();
                    const double t = TbbSide(graph, kFrames, arena, tbbFrame);
                    tbbCpu += t;
                    ++tbbRuns;
                    return t;
                }))
        {
            const double work = graph.units * 1e-6;
            const double ours = oursCpu / (double(oursRuns) * kFrames);
            const double tbb = tbbCpu / (double(tbbRuns) * kFrames);
            printf("  processor time per frame: ours %.1f us (scheduler %.0f%%), oneTBB %.1f us (scheduler %.0f%%), "
                   "work %.1f us\n",
                   ours * 1e6, ours > work ? 100.0 * (ours - work) / ours : 0.0, tbb * 1e6,
                   tbb > work ? 100.0 * (tbb - work) / tbb : 0.0, work * 1e6);
            fflush(stdout);
        }
        // The same frames by the time they take: a frame waits for its slowest chain, so the wakes
        // between its tasks count here where the processor time leaves them out.
        const auto wallPair = [&](const std::string& peer, double target) {
            Bench::Pair("steady park frame task graph, wall time per frame, vs " + peer + setting, target,
                        [&] {
                            Settle();
                            return OursSide(graph, kFrames, true);
                        },
                        [&] {
                            Settle();
                            return TbbSide(graph, kFrames, arena, tbbFrame, true);
                        });
        };
        // oneTBB runs the graph's main-thread tasks on whichever thread takes them, which ours may
        // not: reported beside the pair with the target.
        wallPair("oneTBB task_group", 0.0);
        // The same shape on both sides: oneTBB's main-thread tasks on its main thread too.
        tbbFrame.mainOnMain = true;
        g_sink.store(0);
        TbbSide(graph, 1, arena, tbbFrame);
        Bench::Check(g_sink.exchange(0) == tbbSink, "frame graph: the main-thread shape ran different work");
        Bench::Check(tbbFrame.nextInstance.load() == graph.tasks,
                     "frame graph: the main-thread shape ran a different task count");
        wallPair("oneTBB task_group with its main-thread tasks on the main thread", 0.8);
    }
    TaskScheduler::Shutdown();
}
} // namespace frame_graph_bench
