// The tweening bridge: its factory, addTween and removeAllTweens, and the frame's step.
#include "interface/movies/UITweenerBridge.h"

#include "interface/kit/KitDisplayInfo.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIScriptBridgeRegistry.h"

#include <cstring>
#include <new>

namespace movies
{
// Animates script values in fixed steps. The factory gives each script object a tag, addTween
// fills a record under that tag, and each frame's Step waits out the delay, writes eased values
// and at last the end values, then frees the record. No live tween may carry tag 0, which marks a
// record in m_tweens as free for reuse. The two static counters are shared by the bridges of all
// movies, hence atomic; relaxed order is enough, as they guard no other data.
std::atomic<int64_t> UITweenerBridge::s_live{0};
std::atomic<uint64_t> UITweenerBridge::s_finished{0};

namespace
{
// The nine display-information names after "_", in kind order, and their fields and flags.
constexpr const char* kDisplayNames[9] = {"x", "y", "z", "alpha", "xscale", "yscale", "rotation", "xrotation", "yrotation"};
// Indexed by kind like the names and flags: the three tables must keep one order, or a write would
// set one field and flag another.
constexpr double uikit::DisplayInfo::*kDisplayFields[9] = {
    &uikit::DisplayInfo::x,      &uikit::DisplayInfo::y,      &uikit::DisplayInfo::z,
    &uikit::DisplayInfo::alpha,  &uikit::DisplayInfo::xscale, &uikit::DisplayInfo::yscale,
    &uikit::DisplayInfo::rotation, &uikit::DisplayInfo::xrotation, &uikit::DisplayInfo::yrotation};
constexpr uint32_t kDisplayFlags[9] = {uikit::DisplayInfo::kX,        uikit::DisplayInfo::kY,         uikit::DisplayInfo::kZ,
                                       uikit::DisplayInfo::kAlpha,    uikit::DisplayInfo::kXScale,    uikit::DisplayInfo::kYScale,
                                       uikit::DisplayInfo::kRotation, uikit::DisplayInfo::kXRotation, uikit::DisplayInfo::kYRotation};
// One past the tables' last index, so code that indexes them has to handle this kind first.
constexpr uint32_t kMemberKind = 9;
}  // namespace

UITweenerBridge::UITweenerBridge(UIScriptBridgeRegistry& registry) : UIScriptBridge(registry)
{
    m_package = fStringA("core.tweening");
    m_className = fStringA("Tweener");
    m_factoryIndex = kFactory;
}

UITweenerBridge::~UITweenerBridge()
{
    // A bridge given up after a failed registration leaves the hub it joined.
    if (UIEnterFrameHub* hub = Registry().Hub())
        hub->RemoveCallback(this);
    FreeAll();
}

// Until the base class has registered, m_registered is false and a frame's Step frees every record
// instead of moving it.
bool UITweenerBridge::Register()
{
    if (UIEnterFrameHub* hub = Registry().Hub())
        hub->AddCallback(this);
    m_registered = UIScriptBridge::Register();
    return m_registered;
}

void UITweenerBridge::Shutdown()
{
    FreeAll();
    m_tweens.Clear();
}

bool UITweenerBridge::OnFrame()
{
    Step();
    return true;
}

uint32_t UITweenerBridge::RunningCount() const
{
    uint32_t n = 0;
    for (const Tween* t : m_tweens)
        n += t->tag != 0 ? 1 : 0;
    return n;
}

// "_xscale" gives 4; "_foo" and a plain "x" give 9 and are treated as ordinary members under their
// full name.
uint32_t UITweenerBridge::KindOf(const char* name)
{
    if (!name || name[0] != '_')
        return kMemberKind;
    for (uint32_t k = 0; k < 9; ++k)
        if (std::strcmp(name + 1, kDisplayNames[k]) == 0)
            return k;
    return kMemberKind;
}

// A member that cannot be read counts as 0, so its tween starts from 0.
float UITweenerBridge::Read(const Property& p)
{
    if (p.kind == kMemberKind)
    {
        uikit::Value v;
        return p.target.GetMember(p.name.CStr(), &v) ? float(NumberOf(v)) : 0.0f;
    }
    uikit::DisplayInfo info;
    uikit::GetDisplayInfo(p.target, &info);
    return float(info.*kDisplayFields[p.kind]);
}

void UITweenerBridge::Write(const Property& p, float value)
{
    if (p.kind == kMemberKind)
    {
        uikit::Value v;
        v.SetNumber(double(value));
        p.target.SetMember(p.name.CStr(), v);
        return;
    }
    uikit::DisplayInfo info;
    uikit::GetDisplayInfo(p.target, &info);
    info.*kDisplayFields[p.kind] = double(value);
    // The flags name the one changed field, though the struct carries all the values just read.
    info.flags = kDisplayFlags[p.kind];
    uikit::SetDisplayInfo(p.target, info);
}

void UITweenerBridge::Free(Tween& tween)
{
    // FreeAll also passes records that are already free; the test keeps s_live from dropping twice
    // for one tween.
    if (tween.tag != 0)
        s_live.fetch_sub(1, std::memory_order_relaxed);
    tween.tag = 0;
    tween.duration = tween.delay = tween.elapsed = 0.0f;
    tween.completion.Clear();
    tween.properties.Clear();
}

void UITweenerBridge::FreeAll()
{
    for (Tween* t : m_tweens)
    {
        Free(*t);
        delete t;
    }
    m_tweens.Clear();
}

void UITweenerBridge::Call(const uikit::FunctionCall& call)
{
    MovieInstance* instance = Instance();
    if (!instance)
        return;
    const uint32_t method = MethodIndex(call);
    if (method == kFactory)
    {
        if (!instance->CreateObjectValue(call.result, nullptr, nullptr, 0))
            return;
        uikit::Value tag;
        tag.SetNumber(double(m_nextTag));
        instance->SetMember(*call.result, "tag", tag);
        // Skips 0 on wrap, since that tag means a free record.
        m_nextTag = m_nextTag == 0xFFFFFFFFu ? 1 : m_nextTag + 1;
        AddNativeMethod(*call.result, "addTween", kAddTween);
        AddNativeMethod(*call.result, "removeAllTweens", kRemoveAllTweens);
        return;
    }
    const MethodCall m = AsMethod(call);
    uikit::Value tagValue;
    // The tag limits removeAllTweens to the receiver's own tweens; they stop at their current
    // values and their completions are not run.
    const int32_t tag = m.self && m.self->GetMember("tag", &tagValue) ? IntOf(tagValue) : 0;
    if (method == kAddTween)
        AddTween(tag, m);
    else if (method == kRemoveAllTweens)
        for (Tween* t : m_tweens)
            if (t->tag == tag && tag != 0)
                Free(*t);
}

void UITweenerBridge::AddTween(int32_t tag, const MethodCall& call)
{
    // addTween(target, duration, properties[, transition[, delay[, completion]]]).
    const uint32_t n = call.count;
    // A receiver without a tag would make a free record: nothing is added.
    if (n < 3 || tag == 0)
        return;
    const float duration = float(NumberOf(call.args[1]));
    const uikit::Value& transition = Arg(call, 3);
    const uint32_t type = transition.Type();
    // A transition that is missing or not a number falls back to easing 0.
    const int32_t easing =
        n >= 4 && (type == uikit::kValueInt || type == uikit::kValueUInt || type == uikit::kValueNumber) ? IntOf(transition) : 0;
    const float delay = n >= 5 ? float(NumberOf(call.args[4])) : 0.0f;
    Tween* tween = nullptr;
    for (Tween* t : m_tweens)
        if (t->tag == 0)
        {
            tween = t;
            break;
        }
    if (!tween)
    {
        tween = new (std::nothrow) Tween;
        if (!tween)
            return;
        m_tweens.PushBack(tween);
    }
    tween->tag = tag;
    s_live.fetch_add(1, std::memory_order_relaxed);
    tween->easing = UIEasing::Get(easing);
    tween->duration = duration;
    tween->delay = delay;
    tween->elapsed = 0.0f;
    tween->completion.Clear();
    tween->properties.Clear();
    if (n > 5)
        tween->completion = call.args[5];
    struct Collect final : uikit::MemberVisitor
    {
        void Visit(const char* name, const uikit::Value& value) override
        {
            Property p;
            p.target = *target;
            p.name = fStringA(name);
            p.kind = KindOf(name);
            p.end = float(NumberOf(value));
            tween->properties.PushBack(p);
        }
        const uikit::Value* target;
        Tween* tween;
    } collect;
    collect.target = &call.args[0];
    collect.tween = tween;
    call.args[2].VisitMembers(collect);
}

void UITweenerBridge::Step()
{
    if (!m_registered)
    {
        FreeAll();
        return;
    }
    // Run only after the loop: a completion may call addTween, which can grow m_tweens while it is
    // being walked.
    fArray<uikit::Value> completions;
    for (Tween* t : m_tweens)
    {
        if (t->tag == 0)
            continue;
        if (t->delay > 0.0f)
        {
            // Clamped at 0: a delay of 0.05 becomes about 0.0167, then 0, and the third step is
            // the first to animate.
            t->delay = t->delay - kStep > 0.0f ? t->delay - kStep : 0.0f;
            continue;
        }
        const auto start = [](Property& p) {
            if (p.hasStart)
                return;
            p.start = Read(p);
            p.change = p.end - p.start;
            p.hasStart = true;
        };
        // Duration 0.05 gives elapsed about 0.0333, then 0.05 by the clamp; the next step finds
        // them equal and finishes. The comparison can be exact because the clamp copies duration
        // itself. With duration 0 the first animated step goes straight to the end values, without
        // easing.
        if (t->elapsed != t->duration)
        {
            t->elapsed = t->duration <= t->elapsed + kStep ? t->duration : t->elapsed + kStep;
            for (Property& p : t->properties)
            {
                start(p);
                Write(p, t->easing(t->elapsed, p.start, p.change, t->duration));
            }
            continue;
        }
        for (Property& p : t->properties)
        {
            // Needed for a tween that never eased, such as one of duration 0; otherwise start and
            // change would still be 0 and 0 would be written.
            start(p);
            Write(p, p.start + p.change);
        }
        const uint32_t type = t->completion.Type();
        // Queued before Free, which clears the record's completion; once free, the record can be
        // reused by an addTween from that very completion.
        if (type != uikit::kValueUndefined && type != uikit::kValueNull)
            completions.PushBack(t->completion);
        Free(*t);
        ++m_completed;
        s_finished.fetch_add(1, std::memory_order_relaxed);
    }
    MovieInstance* instance = Instance();
    for (uint64_t i = completions.Count(); i-- > 0;)
        if (instance)
            instance->InvokeFunction(completions[i], nullptr, 0);
}
}  // namespace movies
