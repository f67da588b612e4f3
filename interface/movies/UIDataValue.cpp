// The value kinds, their pool, the conversions from and to kit values and the deep copy.
#include "interface/movies/UIDataValue.h"

#include "interface/kit/KitValue.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fParentAllocator.h"

#include <new>
#include <vector>

namespace
{
// 64 blocks of 64 bytes and the chunk's 16-byte header a growth.
constexpr size_t kValuePoolGrowthBytes = 64 * UIDataValue::kBlockBytes + 16;
// A plain pointer without a lock: CreatePool has to run before other threads make values, and
// DestroyPool after they stop. While it is null, Make returns empty handles.
fLockFreePool* g_valuePool = nullptr;
std::atomic<int64_t> g_liveValues{0};

// Where a conversion from kit values stands: how deep it is and the objects it is inside.
struct KitWalk
{
    // Also the number of ancestors in use: slots 0 to depth - 1 hold the identities of the
    // containers being converted, outermost first.
    uint32_t depth = 0;
    const void* ancestors[UIDataValue::kMaxNesting] = {};
};
}  // namespace

// Builds values in pool blocks; the kinds below are this file's own.
class UIDataValueAccess
{
public:
    // Pops a block, builds T in it and hands out its first reference. Without a pool or a free
    // block the handle is empty and nothing is constructed, so code that goes on to fill the value
    // tests the handle first.
    template <typename T, typename... Args>
    static UIDataValueRef Make(Args&&... args)
    {
        static_assert(sizeof(T) <= UIDataValue::kBlockBytes, "a value fits its pool block");
        void* block = g_valuePool ? g_valuePool->Pop() : nullptr;
        if (!block)
            return UIDataValueRef();
        T* v = ::new (block) T(std::forward<Args>(args)...);
        // The constructor leaves the count at 0 and Adopt adds nothing, so the handle's reference
        // is stored here. Relaxed is enough, since no other thread knows the block yet.
        v->m_refs.store(1, std::memory_order_relaxed);
        g_liveValues.fetch_add(1, std::memory_order_relaxed);
        return UIDataValueRef::Adopt(v);
    }
    // Called by Release for the last reference. The destructor runs before Push because another
    // thread may pop the block as soon as it is back; for an array or object it also releases the
    // references to the elements.
    static void Destroy(UIDataValue* v)
    {
        v->~UIDataValue();
        g_valuePool->Push(v);
        g_liveValues.fetch_sub(1, std::memory_order_relaxed);
    }
    static void WriteKit(const UIDataValue& v, uikit::Value* out, uikit::ObjectStore* movie, uint32_t depth)
    {
        v.WriteKit(out, movie, depth);
    }
    static UIDataValueRef CopyAt(const UIDataValue& v, uint32_t depth) { return v.CopyAt(depth); }
    static UIDataValueRef FromKit(const uikit::Value& kit, KitWalk& walk);
    static UIDataValueRef FromKitArray(const uikit::Value& kit, KitWalk& walk);
    static UIDataValueRef FromKitObject(const uikit::Value& kit, KitWalk& walk);
};

namespace
{
// Writes a value or, for an empty handle, undefined.
void WriteKitOf(const UIDataValueRef& v, uikit::Value* out, uikit::ObjectStore* movie, uint32_t depth)
{
    // The outermost value has depth 0, so a container at depth 31 is still written but its
    // elements, at depth 32, come out undefined. The limit also ends the walk when an object was
    // made a member of itself.
    if (v && depth < UIDataValue::kMaxNesting)
        UIDataValueAccess::WriteKit(*v.Get(), out, movie, depth);
    else
        out->SetUndefined();
}

UIDataValueRef CopyOf(const UIDataValueRef& v, uint32_t depth)
{
    return v && depth < UIDataValue::kMaxNesting ? UIDataValueAccess::CopyAt(*v.Get(), depth) : UIDataValueRef();
}

// Holds both forms from the start, so neither getter converts. The forms may differ in length:
// CreateString widens byte by byte, while a kit string is decoded from UTF-8.
class StringValue final : public UIDataValue
{
public:
    StringValue(fStringA narrow, fStringW wide) : m_narrow(std::move(narrow)), m_wide(std::move(wide)) {}
    Kind GetKind() const override { return kString; }
    fStringA GetString() const override { return m_narrow; }
    fStringW GetStringW() const override { return m_wide; }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore*, uint32_t) const override
    {
        out->SetWideString(m_wide.IsEmpty() ? u"" : m_wide.CStr());
    }
    // The wide form is made again from the narrow bytes: a kit string "é" has one wide character,
    // its copy two, one for each UTF-8 byte.
    UIDataValueRef CopyAt(uint32_t) const override { return CreateStringFromStringA(m_narrow); }

private:
    fStringA m_narrow;
    fStringW m_wide;
};

class FloatValue final : public UIDataValue
{
public:
    explicit FloatValue(float v) : m_value(v) {}
    Kind GetKind() const override { return kFloat; }
    float GetFloat() const override { return m_value; }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore*, uint32_t) const override { out->SetNumber(double(m_value)); }
    UIDataValueRef CopyAt(uint32_t) const override { return CreateFloat(m_value); }

private:
    float m_value;
};

// Only GetInt is overridden: GetUInt and GetFloat of an Int 5 answer the base's 0, not 5, so a
// reader has to go by GetKind. Float, UInt and Bool are as strict.
class IntValue final : public UIDataValue
{
public:
    explicit IntValue(int32_t v) : m_value(v) {}
    Kind GetKind() const override { return kInt; }
    int32_t GetInt() const override { return m_value; }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore*, uint32_t) const override { out->SetInt(m_value); }
    UIDataValueRef CopyAt(uint32_t) const override { return CreateInt(m_value); }

private:
    int32_t m_value;
};

class UIntValue final : public UIDataValue
{
public:
    explicit UIntValue(uint32_t v) : m_value(v) {}
    Kind GetKind() const override { return kUInt; }
    uint32_t GetUInt() const override { return m_value; }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore*, uint32_t) const override { out->SetUInt(m_value); }
    UIDataValueRef CopyAt(uint32_t) const override { return CreateUInt(m_value); }

private:
    uint32_t m_value;
};

// A kit number: readable as float, as int (truncated toward zero) and as unsigned (truncated
// through 64 bits, keeping the low 32: -1.0 reads 4294967295), and writable.
class NumberValue final : public UIDataValue
{
public:
    explicit NumberValue(float v) : m_value(v) {}
    Kind GetKind() const override { return kNumber; }
    float GetFloat() const override { return m_value; }
    int32_t GetInt() const override { return int32_t(m_value); }
    uint32_t GetUInt() const override { return uint32_t(int64_t(m_value)); }
    // Held as float, so integers above 16777216 may be rounded: 16777217 reads back as 16777216.
    // The write is not atomic and belongs before the value is shared.
    bool SetUInt(uint32_t v) override { return m_value = float(v), true; }
    bool SetInt(int32_t v) override { return m_value = float(v), true; }
    bool SetFloat(float v) override { return m_value = v, true; }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore*, uint32_t) const override { out->SetNumber(double(m_value)); }
    // The copy is a Float, which overrides GetFloat alone: GetInt on it answers 0, and SetInt,
    // SetUInt and SetFloat return false.
    UIDataValueRef CopyAt(uint32_t) const override { return CreateFloat(m_value); }

private:
    float m_value;
};

class BoolValue final : public UIDataValue
{
public:
    explicit BoolValue(bool v) : m_value(v) {}
    Kind GetKind() const override { return kBool; }
    bool GetBool() const override { return m_value; }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore*, uint32_t) const override { out->SetBoolean(m_value); }
    UIDataValueRef CopyAt(uint32_t) const override { return CreateBool(m_value); }

private:
    bool m_value;
};

class NullValue final : public UIDataValue
{
public:
    Kind GetKind() const override { return kNull; }
    bool IsNull() const override { return true; }

protected:
    // A kit null is converted to this kind as well, so it goes back out as undefined.
    void WriteKit(uikit::Value* out, uikit::ObjectStore*, uint32_t) const override { out->SetUndefined(); }
    UIDataValueRef CopyAt(uint32_t) const override { return CreateNull(); }
};

class ArrayValue final : public UIDataValue
{
public:
    explicit ArrayValue(uint32_t capacity)
    {
        if (capacity)
            m_elements.Reserve(capacity);
    }
    Kind GetKind() const override { return kArray; }
    uint32_t Count() const override { return uint32_t(m_elements.Count()); }
    // Null stands for two cases, an index past the end and an element that is an empty handle;
    // Count tells them apart.
    UIDataValue* At(uint32_t i) const override { return i < m_elements.Count() ? m_elements[i].Get() : nullptr; }
    void Append(UIDataValueRef v)
    {
        // When the room cannot be had, the element is dropped, its reference goes with v and Count
        // stays as it was.
        if (m_elements.Reserve(m_elements.Count() + 1))
            m_elements.PushBack(std::move(v));
    }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore* movie, uint32_t depth) const override
    {
        // Set first so that the return below, taken without a store or when the array cannot be
        // made, leaves undefined in out.
        out->SetUndefined();
        if (!movie || !movie->CreateArray(out))
            return;
        out->SetArraySize(Count());
        uikit::Value element;
        for (uint32_t i = 0; i < Count(); ++i)
        {
            WriteKitOf(m_elements[i], &element, movie, depth + 1);
            out->SetElement(i, element);
            element.Clear();
        }
    }
    UIDataValueRef CopyAt(uint32_t depth) const override
    {
        UIDataValueRef copy = CreateArray(Count());
        // The cast holds because CreateArray makes nothing but an ArrayValue. When the pool is
        // out, the pointer is null and the empty handle is returned.
        if (auto* a = static_cast<ArrayValue*>(copy.Get()))
            for (uint32_t i = 0; i < Count(); ++i)
                a->Append(CopyOf(m_elements[i], depth + 1));
        return copy;
    }

private:
    fArray<UIDataValueRef> m_elements;
};

class ObjectValue final : public UIDataValue
{
public:
    Kind GetKind() const override { return kObject; }
    UIDataValue* Member(const SymbolHandle& name) const override
    {
        const UIDataValueRef* v = m_members.Find(name);
        return v ? v->Get() : nullptr;
    }
    uint32_t MemberCount() const override { return uint32_t(m_members.Size()); }
    void ForEachMember(MemberFn fn, void* context) const override
    {
        for (auto* n = m_members.Begin(); n; n = m_members.Next(n))
            fn(context, n->key, n->value.Get());
    }
    // The stored handle changes only when it is another value; the caller's reference goes
    // either way.
    void Set(const SymbolHandle& name, UIDataValueRef v)
    {
        auto r = m_members.Insert(name, UIDataValueRef());
        // Move assignment swaps the handles, so v leaves with the old value and releases it when
        // the call ends. Without a node nothing is stored and v releases the new value.
        if (r.node && !(r.node->value == v))
            r.node->value = std::move(v);
    }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore* movie, uint32_t depth) const override
    {
        out->SetUndefined();
        if (!movie || !movie->CreateObject(out, nullptr, nullptr, 0))
            return;
        uikit::Value member;
        for (auto* n = m_members.Begin(); n; n = m_members.Next(n))
        {
            // An empty member is written too, as undefined, so its name still reaches the kit
            // object.
            WriteKitOf(n->value, &member, movie, depth + 1);
            out->SetMember(n->key.GetText(), member);
            member.Clear();
        }
    }
    // A value held under two names is copied once for each, so the copy does not share what the
    // source shared.
    UIDataValueRef CopyAt(uint32_t depth) const override
    {
        UIDataValueRef copy = CreateObject();
        if (auto* o = static_cast<ObjectValue*>(copy.Get()))
            for (auto* n = m_members.Begin(); n; n = m_members.Next(n))
                o->Set(n->key, CopyOf(n->value, depth + 1));
        return copy;
    }

private:
    fHashMap<SymbolHandle, UIDataValueRef> m_members;
};

// Keeps a kit value unconverted; FromKit uses it for closures. It overrides none of the getters,
// so the content comes out again through ToKitValue, whichever movie is passed.
class KitValueValue final : public UIDataValue
{
public:
    explicit KitValueValue(const uikit::Value& v) : m_value(v) {}
    Kind GetKind() const override { return kKitValue; }

protected:
    void WriteKit(uikit::Value* out, uikit::ObjectStore*, uint32_t) const override { *out = m_value; }
    UIDataValueRef CopyAt(uint32_t) const override { return UIDataValueAccess::Make<KitValueValue>(m_value); }

private:
    uikit::Value m_value;
};

// The kit's members of an object, converted and stored as they are visited.
class KitMemberCollector final : public uikit::MemberVisitor
{
public:
    KitMemberCollector(const UIDataValueRef& object, KitWalk& walk) : m_object(object), m_walk(walk) {}
    void Visit(const char* name, const uikit::Value& value) override
    {
        // A member that cannot be converted is stored as an empty handle, so its name remains in
        // the object. A nested container has put the walk's depth back by the time FromKit
        // returns.
        UIDataValue::SetMember(m_object, name, UIDataValueAccess::FromKit(value, m_walk));
    }

private:
    // Both references are to the caller's variables, so a collector must not outlive the
    // VisitMembers call it is made for.
    const UIDataValueRef& m_object;
    KitWalk& m_walk;
};

// Enters an object or array for the walk: false (nothing to convert) when the walk is as deep as
// it may go or the object is one it is already inside.
bool EnterKitObject(const uikit::Value& kit, KitWalk& walk)
{
    // Tested before ancestors is written: at depth 32 every slot is taken, so a container inside
    // 32 others is refused.
    if (walk.depth >= UIDataValue::kMaxNesting || !kit.Store())
        return false;
    // Compared with the containers still open, not with finished ones. A table t with t.self = t
    // gets an empty member, while a table held by two siblings is converted twice, into two
    // values.
    const void* id = kit.Store()->Identity(kit.Handle());
    for (uint32_t i = 0; i < walk.depth; ++i)
        if (walk.ancestors[i] == id)
            return false;
    // After true the caller has to lower depth again once the container is done; false leaves the
    // walk as it was.
    walk.ancestors[walk.depth++] = id;
    return true;
}
}  // namespace

// Only objects and arrays touch the walk, so scalars are converted even inside the deepest
// container. The result is empty for a type not listed, a refused container or an exhausted pool.
UIDataValueRef UIDataValueAccess::FromKit(const uikit::Value& kit, KitWalk& walk)
{
    switch (kit.Type())
    {
    case uikit::kValueUndefined:
    case uikit::kValueNull:
        return UIDataValue::CreateNull();
    case uikit::kValueBoolean:
        return UIDataValue::CreateBool(kit.GetBoolean());
    case uikit::kValueInt:
        return UIDataValue::CreateInt(kit.GetInt());
    case uikit::kValueUInt:
        return UIDataValue::CreateUInt(kit.GetUInt());
    case uikit::kValueNumber:
        // The kit's double is narrowed to float: 16777217.0 becomes 16777216. The Int and UInt
        // cases above keep all 32 bits.
        return UIDataValue::CreateNumber(float(kit.GetNumber()));
    case uikit::kValueString:
    {
        const char* text = kit.GetString() ? kit.GetString() : "";
        fStringA narrow(text);
        // Decoded before narrow is moved into the value below, since its length is needed here.
        fStringW wide = fStringW::FromUtf8(text, narrow.Length());
        return Make<StringValue>(std::move(narrow), std::move(wide));
    }
    case uikit::kValueWideString:
    {
        const char16_t* text = kit.GetWideString() ? kit.GetWideString() : u"";
        return Make<StringValue>(fStringA::FromWide(text), fStringW::FromWideCString(text));
    }
    case uikit::kValueObject:
        return FromKitObject(kit, walk);
    case uikit::kValueArray:
        return FromKitArray(kit, walk);
    case uikit::kValueClosure:
        return Make<KitValueValue>(kit);
    default:
        return UIDataValueRef();
    }
}

UIDataValueRef UIDataValueAccess::FromKitArray(const uikit::Value& kit, KitWalk& walk)
{
    // UIDataValue::FromKitArray may pass any kind of kit value, hence the type test. It comes
    // first so that a wrong type never enters the walk.
    if (kit.Type() != uikit::kValueArray || !EnterKitObject(kit, walk))
        return UIDataValueRef();
    UIDataValueRef array = UIDataValue::CreateArray(kit.GetArraySize());
    uikit::Value element;
    // The size is asked again before every element: a converted element's script may change it.
    for (uint32_t i = 0; array && i < kit.GetArraySize(); ++i)
    {
        element.Clear();
        // An element that cannot be read or converted still takes its place: if the second of
        // three fails, the third stays at index 2.
        UIDataValue::ArrayAppend(array, kit.GetElement(i, &element) ? FromKit(element, walk) : UIDataValueRef());
    }
    // Also reached when the array could not be made, because the walk was entered before that;
    // otherwise later siblings would count one level too deep.
    --walk.depth;
    return array;
}

UIDataValueRef UIDataValueAccess::FromKitObject(const uikit::Value& kit, KitWalk& walk)
{
    if (kit.Type() != uikit::kValueObject || !EnterKitObject(kit, walk))
        return UIDataValueRef();
    UIDataValueRef object = UIDataValue::CreateObject();
    if (object)
    {
        KitMemberCollector collector(object, walk);
        kit.VisitMembers(collector);
    }
    // The identity stays in its slot but now lies past depth, so later siblings are not compared
    // with it and the next container entered overwrites it.
    --walk.depth;
    return object;
}

UIDataValueRef::UIDataValueRef(const UIDataValueRef& other) : m_value(other.m_value)
{
    if (m_value)
        m_value->AddRef();
}

UIDataValueRef& UIDataValueRef::operator=(const UIDataValueRef& other)
{
    if (other.m_value)
        other.m_value->AddRef();
    Reset();
    m_value = other.m_value;
    return *this;
}

void UIDataValueRef::Reset()
{
    // The handle is emptied before Release, which may destroy the value, so it never points at a
    // block already given back.
    UIDataValue* v = m_value;
    m_value = nullptr;
    if (v)
        v->Release();
}

void UIDataValue::Release()
{
    // fetch_sub returns the count before the drop, so 1 means this was the last reference. acq_rel
    // makes what other threads did before their releases visible to the thread that destroys the
    // value.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        UIDataValueAccess::Destroy(this);
}

bool UIDataValue::CreatePool()
{
    if (g_valuePool)
        return true;
    g_valuePool = new (std::nothrow) fLockFreePool(&fDefaultParentAllocator(), kBlockBytes, kValuePoolGrowthBytes);
    // The first chunk is made at once. If it cannot be had, the pool is deleted again, so a
    // non-null g_valuePool has grown at least once and a later call may retry.
    if (g_valuePool && !g_valuePool->Grow(kValuePoolGrowthBytes))
    {
        delete g_valuePool;
        g_valuePool = nullptr;
    }
    return g_valuePool != nullptr;
}

void UIDataValue::DestroyPool()
{
    // Destroy pushes blocks through g_valuePool, which is why no value may still be alive here.
    // Afterwards Make gives empty handles until CreatePool succeeds again.
    delete g_valuePool;
    g_valuePool = nullptr;
}

bool UIDataValue::HasPool()
{
    return g_valuePool != nullptr;
}

int64_t UIDataValue::LiveCount()
{
    return g_liveValues.load(std::memory_order_relaxed);
}

uint64_t UIDataValue::PoolBytes()
{
    // Counts whole chunks, however many blocks are in use: one is 64 * 64 + 16 = 4112 bytes, two
    // are 8224.
    return g_valuePool ? uint64_t(g_valuePool->ChunkCount()) * kValuePoolGrowthBytes : 0;
}

UIDataValueRef UIDataValue::CreateUInt(uint32_t value) { return UIDataValueAccess::Make<UIntValue>(value); }
UIDataValueRef UIDataValue::CreateInt(int32_t value) { return UIDataValueAccess::Make<IntValue>(value); }
UIDataValueRef UIDataValue::CreateBool(bool value) { return UIDataValueAccess::Make<BoolValue>(value); }
UIDataValueRef UIDataValue::CreateFloat(float value) { return UIDataValueAccess::Make<FloatValue>(value); }
UIDataValueRef UIDataValue::CreateNumber(float value) { return UIDataValueAccess::Make<NumberValue>(value); }
UIDataValueRef UIDataValue::CreateNull() { return UIDataValueAccess::Make<NullValue>(); }
UIDataValueRef UIDataValue::CreateArray(uint32_t capacity) { return UIDataValueAccess::Make<ArrayValue>(capacity); }
UIDataValueRef UIDataValue::CreateObject() { return UIDataValueAccess::Make<ObjectValue>(); }

UIDataValueRef UIDataValue::CreateString(const char* text)
{
    return UIDataValueAccess::Make<StringValue>(fStringA::FromCString(text ? text : ""),
                                                fStringW::FromCString(text ? text : ""));
}

UIDataValueRef UIDataValue::CreateStringFromStringA(const fStringA& text)
{
    return UIDataValueAccess::Make<StringValue>(text, fStringW::FromStringA(text));
}

UIDataValueRef UIDataValue::CreateStringFromWide(const char16_t* text)
{
    if (!text)
        text = u"";
    return UIDataValueAccess::Make<StringValue>(fStringA::FromWide(text), fStringW::FromWideCString(text));
}

UIDataValueRef UIDataValue::GetArray()
{
    if (GetKind() != kArray)
        return UIDataValueRef();
    // Adopt counts nothing, so the new handle's reference is added first.
    AddRef();
    return UIDataValueRef::Adopt(this);
}

UIDataValueRef UIDataValue::GetObject()
{
    if (GetKind() != kObject)
        return UIDataValueRef();
    AddRef();
    return UIDataValueRef::Adopt(this);
}

void UIDataValue::ArrayAppend(const UIDataValueRef& array, UIDataValueRef value)
{
    // The cast rests on the kind, as ArrayValue alone answers kArray. For another kind or an empty
    // array handle nothing is appended, and value's reference is released on return.
    if (array && array->GetKind() == kArray)
        static_cast<ArrayValue*>(array.Get())->Append(std::move(value));
}

void UIDataValue::SetMember(const UIDataValueRef& object, const char* name, UIDataValueRef value)
{
    SetMemberSymbol(object, SymbolHandle(name ? name : ""), std::move(value));
}

void UIDataValue::SetMemberSymbol(const UIDataValueRef& object, const SymbolHandle& name, UIDataValueRef value)
{
    if (object && object->GetKind() == kObject)
        static_cast<ObjectValue*>(object.Get())->Set(name, std::move(value));
}

UIDataValueRef UIDataValue::FromKitValue(const uikit::Value& kit)
{
    KitWalk walk;
    return UIDataValueAccess::FromKit(kit, walk);
}

UIDataValueRef UIDataValue::FromKitArray(const uikit::Value& kit)
{
    KitWalk walk;
    return UIDataValueAccess::FromKitArray(kit, walk);
}

UIDataValueRef UIDataValue::FromKitObject(const uikit::Value& kit)
{
    KitWalk walk;
    return UIDataValueAccess::FromKitObject(kit, walk);
}

UIDataValueRef UIDataValue::FromKitValues(uint32_t count, const uikit::Value* values)
{
    UIDataValueRef array = CreateArray(count);
    // Each value gets a walk of its own, so the outer array uses up none of the 32 levels. One
    // that cannot be converted becomes an empty element, which keeps the positions.
    for (uint32_t i = 0; array && i < count; ++i)
        ArrayAppend(array, FromKitValue(values[i]));
    return array;
}

UIDataValueRef UIDataValue::Copy(const UIDataValueRef& value)
{
    return CopyOf(value, 0);
}

void UIDataValue::ToKitValue(const UIDataValueRef& value, uikit::Value* out, uikit::ObjectStore* movie)
{
    out->SetUndefined();
    // An empty handle and a Null both end as undefined, so the kit value no longer tells them
    // apart.
    WriteKitOf(value, out, movie, 0);
}
