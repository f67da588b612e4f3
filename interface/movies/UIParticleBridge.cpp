// The particle bridge: emitters over a movie's display objects, their emission and motion, and
// the script object of each emitter.
#include "interface/movies/UIParticleBridge.h"

#include "interface/kit/KitDisplayInfo.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIScriptBridgeRegistry.h"

#include <cmath>
#include <cstring>
#include <new>

namespace movies
{
// Runs particle emitters for a movie's scripts. The factory call builds a script object with a
// numeric tag, and later calls on that object use the tag to find its emitter and change its
// parameters or run it. The frame hub calls the bridge, which updates each playing emitter; an
// update emits, then moves the live particles or takes back the dead ones. A particle is in either
// its emitter's free list or its live list, and the process-wide counters follow those lists and
// the emitters.
std::atomic<int64_t> UIParticleBridge::s_emitters{0};
std::atomic<int64_t> UIParticleBridge::s_particles{0};

const char* const UIParticleBridge::kMethodNames[kMethodCount] = {
    "getParticleSystemObject", "setGravity", "setAirResistance", "setSpeedMin", "setSpeedMax", "setDirection",
    "setSpread", "setRate", "setEmitDistanceMin", "setEmitDistanceMax", "setScaleMin", "setScaleMax", "setWobbleMin",
    "setWobbleMax", "setWobbleEaseMin", "setWobbleEaseMax", "setWobbleDampingMin", "setWobbleDampingMax",
    "setUniformMode", "play", "stop", "reset", "burst", "forceAdvance"};

namespace
{
// A member that cannot be read counts as 0, so a particle lacking one of its motion members is
// still moved.
double MemberNumber(const uikit::Value& object, const char* name)
{
    uikit::Value v;
    return object.GetMember(name, &v) ? UIScriptBridge::NumberOf(v) : 0.0;
}

void SetMemberNumber(const uikit::Value& object, const char* name, double value)
{
    uikit::Value v;
    v.SetNumber(value);
    object.SetMember(name, v);
}
}  // namespace

UIParticleEmitter::UIParticleEmitter(MovieInstance* instance, const uikit::Value& clip, const uikit::Value& container,
                                     fRandomState& random)
    : m_instance(instance), m_clip(clip), m_container(container), m_random(random)
{
    // The clip is only hidden, not dropped: Emit reads its position each time as the origin of the
    // new particle.
    Hide(m_clip);
    uikit::Value count;
    const uint32_t type = m_container.GetMember("numChildren", &count) ? count.Type() : uikit::kValueUndefined;
    // A container without a numeric child count yields no particles, and the emitter then stays
    // idle.
    const bool counted = type == uikit::kValueInt || type == uikit::kValueUInt || type == uikit::kValueNumber;
    const int32_t n = counted && instance ? UIScriptBridge::IntOf(count) : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        uikit::Value index, child, name;
        index.SetInt(i);
        instance->InvokeMethod(m_container, "getChildAt", &child, &index, 1);
        // The clip the script placed among the particles is not one of them.
        if (child.GetMember("name", &name) && name.Type() == uikit::kValueString && name.GetString() &&
            std::strcmp(name.GetString(), "emitter") == 0)
            continue;
        Hide(child);
        m_free.PushBack(child);
        m_total += 1.0;
    }
    // With no children this is infinite, but Emit returns on the empty free list before using it.
    m_reciprocal = 1.0 / m_total;
}

UIParticleEmitter::~UIParticleEmitter()
{
    // Particles still live at destruction leave the process-wide count here, since no later update
    // will take them back.
    UIParticleBridge::s_particles.fetch_sub(int64_t(m_live.Count()), std::memory_order_relaxed);
}

void UIParticleEmitter::Hide(const uikit::Value& object)
{
    uikit::DisplayInfo info;
    if (!uikit::GetDisplayInfo(object, &info))
        return;
    info.visible = false;
    // Only the visibility bit is set, so the write asks for no change of position or scale.
    info.flags = uikit::DisplayInfo::kVisible;
    uikit::SetDisplayInfo(object, info);
}

void UIParticleEmitter::Emit()
{
    if (m_free.Count() == 0)
        return;
    // The value is copied before the erase removes its slot. Taking from the front while returned
    // particles join the back means the one free the longest is reused first.
    const uikit::Value q = m_free[0];
    m_free.Erase(uint64_t(0));
    uikit::DisplayInfo e, p;
    uikit::GetDisplayInfo(m_clip, &e);
    uikit::GetDisplayInfo(q, &p);
    const Parameters& k = m_params;
    double b;
    if (k.uniform)
    {
        const double r = Draw();
        // Each emission gets its own slice of 0 to 1, jittered by up to half a slice. With 4
        // particles, index 2 and a draw of 0.75, b is 0.5 + 0.25 * 0.25 = 0.5625. At index 0 a low
        // draw goes below 0, hence the clamp.
        b = m_uniformIndex / m_total + (r - 0.5) * m_reciprocal;
        b = b < 0.0 ? 0.0 : b > 1.0 ? 1.0 : b;
        m_uniformIndex += 1.0;
        if (m_uniformIndex >= m_total)
            m_uniformIndex = 0.0;
    }
    else
        b = Draw();
    m_lastFraction = b;
    const double degrees = double(0.017453292f);
    // The spread is centred on the direction: with direction 0 and spread 45, b = 0 gives -22.5
    // degrees and b = 1 gives 22.5.
    const double a1 = ((b - 0.5) * k.spread + k.direction) * degrees;
    // The same b also picks the starting point around the clip and its distance, so those follow
    // the launch angle; speed and scale take fresh draws. With b = 0.25 the particle starts a
    // quarter turn round, and distances 0 to 20 give 5.
    const double a2 = b * 3.1415927410125732 * 2.0;
    const double distance = (k.emitDistanceMax - k.emitDistanceMin) * b + k.emitDistanceMin;
    const double speed = (k.speedMax - k.speedMin) * double(Draw()) + k.speedMin;
    const double scale = (k.scaleMax - k.scaleMin) * double(Draw()) + k.scaleMin;
    SetMemberNumber(q, "vx", std::cos(a1) * speed);
    SetMemberNumber(q, "vy", std::sin(a1) * speed);
    SetMemberNumber(q, "vz", 0.0);
    uikit::Value dead;
    // A reused particle still carries the script's mark from its last life; unless cleared, the
    // next pass of Update would take it back at once.
    dead.SetBoolean(false);
    q.SetMember("dead", dead);
    // The wobble builds up over updates, so what the last life left is wiped.
    SetMemberNumber(q, "wobbleTargetX", 0.0);
    SetMemberNumber(q, "wobbleTargetY", 0.0);
    SetMemberNumber(q, "wobbleEase", (k.wobbleEaseMax - k.wobbleEaseMin) * double(Draw()) + k.wobbleEaseMin);
    SetMemberNumber(q, "wobbleDamping", (k.wobbleDampingMax - k.wobbleDampingMin) * double(Draw()) + k.wobbleDampingMin);
    p.x = std::cos(a2) * distance + e.x;
    p.y = std::sin(a2) * distance + e.y;
    p.z = e.z;
    p.xscale = p.yscale = scale;
    p.visible = true;
    p.flags = uikit::DisplayInfo::kX | uikit::DisplayInfo::kY | uikit::DisplayInfo::kZ | uikit::DisplayInfo::kXScale |
              uikit::DisplayInfo::kYScale | uikit::DisplayInfo::kVisible;
    uikit::SetDisplayInfo(q, p);
    // A sprite plays on from its frame 2 (the kit's go-to-and-play); other objects have no
    // timeline to send.
    if (m_instance)
    {
        uikit::Value frame, result;
        frame.SetInt(2);
        m_instance->InvokeMethod(q, "gotoAndPlay", &result, &frame, 1);
    }
    m_live.PushBack(q);
    UIParticleBridge::s_particles.fetch_add(1, std::memory_order_relaxed);
}

// Emission comes before motion, so a new particle already moves in the update that emits it. With
// the default rate 0.5 the accumulator goes 0.5, then 1.0, so one particle is emitted every second
// update.
void UIParticleEmitter::Update()
{
    m_accumulator += m_params.rate;
    const double whole = std::floor(m_accumulator);
    for (double i = 0.0; i < whole; i += 1.0)
        Emit();
    // The whole part is spent even when no particle was free, so missed emissions are not made up
    // later.
    m_accumulator -= whole;
    const Parameters& k = m_params;
    // The index advances only after a particle has moved; an erase brings the next one into the
    // same slot.
    for (uint64_t i = 0; i < m_live.Count();)
    {
        const uikit::Value p = m_live[i];
        uikit::Value dead;
        // Only a boolean true counts as dead; a number such as 1 leaves the particle live.
        if (p.GetMember("dead", &dead) && dead.Type() == uikit::kValueBoolean && dead.GetBoolean())
        {
            Hide(p);
            m_live.Erase(i);
            m_free.PushBack(p);
            UIParticleBridge::s_particles.fetch_sub(1, std::memory_order_relaxed);
            continue;
        }
        const double ease = MemberNumber(p, "wobbleEase"), damping = MemberNumber(p, "wobbleDamping");
        const double tx0 = MemberNumber(p, "wobbleTargetX"), ty0 = MemberNumber(p, "wobbleTargetY");
        const double vx = MemberNumber(p, "vx"), vy = MemberNumber(p, "vy"), vz = MemberNumber(p, "vz");
        const double r1 = Draw(), r2 = Draw(), w = k.wobbleMax - k.wobbleMin;
        // Each axis adds a fresh draw between wobbleMin and wobbleMax to the wobble left from the
        // last update. With limits -1 and 1, a draw of 0.75 adds 0.5.
        const double tx = r1 * w + tx0 + k.wobbleMin, ty = r2 * w + ty0 + k.wobbleMin;
        const double nx = (vx + tx * ease) * k.airResistance;
        // Air resistance is the factor of velocity kept, so 1 means no loss, and it applies to
        // this update's gravity too: from rest, gravity 0.2 with 0.99 gives 0.198.
        const double ny = (vy + k.gravity + ty * ease) * k.airResistance;
        const double nz = vz * k.airResistance;
        uikit::DisplayInfo info;
        uikit::GetDisplayInfo(p, &info);
        info.x += nx, info.y += ny, info.z += nz;
        info.flags = uikit::DisplayInfo::kX | uikit::DisplayInfo::kY | uikit::DisplayInfo::kZ;
        uikit::SetDisplayInfo(p, info);
        SetMemberNumber(p, "vx", nx);
        SetMemberNumber(p, "vy", ny);
        SetMemberNumber(p, "vz", nz);
        // The damped wobble is stored for the next update, so it fades unless new draws feed it.
        SetMemberNumber(p, "wobbleTargetX", tx * damping);
        SetMemberNumber(p, "wobbleTargetY", ty * damping);
        ++i;
    }
}

// Leaves the parameters, the accumulated emission fraction and the playing state alone, so a
// playing emitter goes on emitting at the next frame.
void UIParticleEmitter::Reset()
{
    for (const uikit::Value& p : m_live)
    {
        Hide(p);
        m_free.PushBack(p);
    }
    // The count must be taken before the list is cleared, or nothing would be subtracted.
    UIParticleBridge::s_particles.fetch_sub(int64_t(m_live.Count()), std::memory_order_relaxed);
    m_live.Clear();
    m_uniformIndex = 0.0;
}

UIParticleBridge::UIParticleBridge(UIScriptBridgeRegistry& registry) : UIScriptBridge(registry)
{
    m_package = fStringA("core.dynamics");
    m_className = fStringA("ParticleSystem");
    m_factoryIndex = kFactory;
}

UIParticleBridge::~UIParticleBridge()
{
    // The hub lets go of the bridge first, so it holds no callback to a bridge that is being
    // destroyed.
    if (UIEnterFrameHub* hub = Registry().Hub())
        hub->RemoveCallback(this);
    DestroyAll();
}

bool UIParticleBridge::Register()
{
    if (UIEnterFrameHub* hub = Registry().Hub())
        hub->AddCallback(this);
    return UIScriptBridge::Register();
}

void UIParticleBridge::DestroyAll()
{
    // The playing set holds the same pointers as the map, which owns them, so it is emptied before
    // they are deleted.
    m_playing.Clear();
    for (auto& entry : m_emitters)
    {
        delete entry.Value();
        s_emitters.fetch_sub(1, std::memory_order_relaxed);
    }
    m_emitters.Clear();
}

void UIParticleBridge::Shutdown()
{
    DestroyAll();
    // Numbering can start again because no emitter is left to clash with a reused tag.
    m_nextTag = 0;
}

bool UIParticleBridge::OnFrame()
{
    for (auto& entry : m_playing)
        entry.Key()->Update();
    return true;
}

UIParticleEmitter* UIParticleBridge::Emitter(int32_t tag) const
{
    UIParticleEmitter* const* found = m_emitters.FindValue(tag);
    return found ? *found : nullptr;
}

void UIParticleBridge::Call(const uikit::FunctionCall& call)
{
    MovieInstance* instance = Instance();
    if (!instance)
        return;
    const uint32_t method = MethodIndex(call);
    if (method == kFactory)
    {
        // getParticleSystemObject(clip, container), called on the factory's instance with "."
        // or ":".
        const uint32_t first = call.argCount > 2 ? call.argCount - 2 : 0;
        if (!instance->CreateObjectValue(call.result, nullptr, nullptr, 0))
            return;
        uikit::Value tag;
        tag.SetNumber(double(m_nextTag));
        instance->SetMember(*call.result, "tag", tag);
        static const uikit::Value kNone{};
        // The last two arguments count: with three given, first is 1 and the clip is args[1]. A
        // missing one becomes an empty value.
        const uikit::Value& clip = call.argCount > first ? call.args[first] : kNone;
        const uikit::Value& container = call.argCount > first + 1 ? call.args[first + 1] : kNone;
        if (UIParticleEmitter* emitter = new (std::nothrow) UIParticleEmitter(instance, clip, container, m_random))
        {
            m_emitters.FindOrAdd(m_nextTag) = emitter;
            s_emitters.fetch_add(1, std::memory_order_relaxed);
        }
        // The tag advances even if the emitter could not be allocated; the object's tag then finds
        // no emitter and its calls do nothing.
        ++m_nextTag;
        // Each method is registered under its enum value, so kMethodNames must keep the enum's
        // order.
        for (uint32_t i = kSetGravity; i < kMethodCount; ++i)
            AddNativeMethod(*call.result, kMethodNames[i], i);
        return;
    }
    const MethodCall m = AsMethod(call);
    uikit::Value tagValue;
    const int32_t tag = m.self && m.self->GetMember("tag", &tagValue) ? IntOf(tagValue) : 0;
    // A tag without an emitter (another movie's object, or one a script changed) does nothing.
    UIParticleEmitter* emitter = Emitter(tag);
    if (!emitter)
        return;
    UIParticleEmitter::Parameters& k = emitter->Params();
    const double number = NumberOf(Arg(m, 0));
    // The order must match the enum from kSetGravity to kSetWobbleDampingMax, as the method number
    // is the index: setSpread is 6, so entry 5, the spread.
    double* const setters[] = {&k.gravity,         &k.airResistance,   &k.speedMin,      &k.speedMax,
                               &k.direction,       &k.spread,          &k.rate,          &k.emitDistanceMin,
                               &k.emitDistanceMax, &k.scaleMin,        &k.scaleMax,      &k.wobbleMin,
                               &k.wobbleMax,       &k.wobbleEaseMin,   &k.wobbleEaseMax, &k.wobbleDampingMin,
                               &k.wobbleDampingMax};
    if (method >= kSetGravity && method <= kSetWobbleDampingMax)
    {
        *setters[method - kSetGravity] = number;
        return;
    }
    switch (method)
    {
    case kSetUniformMode:
        k.uniform = TruthOf(Arg(m, 0));
        break;
    case kPlay:
        // The set holds an emitter once, so a repeated play does not make it run twice per frame.
        m_playing.Insert(emitter);
        break;
    case kStop:
        // Live particles stay visible where they are, as frames no longer move them; play resumes
        // them.
        m_playing.EraseKey(emitter);
        break;
    case kReset:
        emitter->Reset();
        break;
    case kBurst:
    case kForceAdvance:
        // A burst stops once no particle is free: the rest would emit nothing.
        for (int32_t i = 0, n = IntOf(Arg(m, 0)); i < n && (method != kBurst || emitter->FreeCount()); ++i)
            if (method == kBurst)
                emitter->Emit();
            else
                emitter->Update();
        break;
    default:
        break;
    }
}
}  // namespace movies
