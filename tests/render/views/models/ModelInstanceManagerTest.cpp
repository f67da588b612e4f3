// Model instances: batches by model, context and layout, shared and unique material bindings,
// the move to another layout when a stream is enabled (elements kept), swap-removal against a
// brute force, emptied batches freed at the next draw issue, and no batch for a model whose
// material set cannot be made.
#include "render/core/material/fMaterial.h"
#include "render/models/frModelResources.h"
#include "tests/render/views/models/ModelSideTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A hand-built model: raw bytes in the model layout, whose material and level pointers lead back
// into this object's own members. A copy would still point at the source's levels, so a test must
// keep the object at one address for as long as an instance uses it.
struct InstanceTestModel
{
    // Passing 0 for the override takes the count from the names. Any other value claims that many
    // materials without supplying names.
    explicit InstanceTestModel(std::vector<const char*> names, uint32_t countOverride = 0)
    {
        for (const char* name : names)
        {
            const uint16_t symbol = SymbolTable::Global()->Intern(name, SymbolTable::Global()->Hash(name), true);
            entries.push_back(uint32_t(symbol));
        }
        frModelLayout::Write<uint16_t>(bytes.data(), frModelLayout::kModelMaterialCount,
                                       uint16_t(countOverride ? countOverride : names.size()));
        // An overridden count comes with a null name list, so a model built that way must be
        // refused before its names are read.
        frModelLayout::SetPointer(bytes.data(), frModelLayout::kModelMaterials, countOverride ? nullptr : entries.data());
        frModelLayout::Write<float>(bytes.data(), frModelLayout::kModelRadius, 2.0f);
        frModelLayout::Write<uint16_t>(bytes.data(), frModelLayout::kModelLodCount, 3);
        // The squares of 10, 20 and 30 give the levels limits of 100, 400 and 900, in the squared
        // units that LodLevelForDistance is asked in.
        for (uint32_t i = 0; i < 3; ++i)
            frModelLayout::Write<float>(lods.data(), i * frModelLayout::kLevelBytes, float((i + 1) * (i + 1)) * 100.0f);
        frModelLayout::SetPointer(bytes.data(), frModelLayout::kModelLods, lods.data());
    }
    std::vector<uint32_t> entries;
    alignas(16) std::array<uint8_t, 48> lods{};
    alignas(16) std::array<uint8_t, frModelLayout::kModelBytes> bytes{};
    const uint8_t* Get() const { return bytes.data(); }
};

// Stands in for the draw side: IssueDraws calls it and it keeps the arguments the tests compare.
// Stream, pass-state and binding arrays are dropped.
struct InstanceTestSink final : ModelDrawSink
{
    void AddInstances(const frAtlasStreamSet* layout, const uint8_t* model, fMaterialSet* materials,
                      const frAtlasPassState* const*, const void* const*, uint32_t count, const frAtlasShaderBindings*,
                      const uint32_t*, uint32_t flags, f3dTexture* texture) override
    {
        submissions.push_back({layout, model, materials, count, flags, texture});
    }
    struct Submission
    {
        // The pointers are kept for comparison. The batch's material set may be freed by a later
        // draw issue, so they must not be followed after that.
        const frAtlasStreamSet* layout;
        const uint8_t* model;
        fMaterialSet* materials;
        uint32_t count;
        uint32_t flags;
        f3dTexture* texture;
    };
    // Grows over successive draw issues, so a test that counts one issue's submissions clears it
    // first.
    std::vector<Submission> submissions;
};

class ModelInstances : public ::testing::Test
{
protected:
    // The address of an int serves as a context's identity, with i from 0 to 2. No
    // ResourceProvider lives there, so a call through the pointer would be undefined.
    ResourceProvider* Context(int i) { return reinterpret_cast<ResourceProvider*>(&contexts[i]); }

    int contexts[3] = {};
    // As a fixture member it outlives the instances held in a test's body, whose destructors still
    // need the manager.
    ModelSideRig rig;
    // Refers to the rig's own pointer, so it has to be declared after the rig. The rig keeps
    // ownership.
    std::unique_ptr<ModelInstanceManager>& manager = rig.instances;
    InstanceTestSink sink;
};

// Reads the x of the position given to SetTransform, which the tests use as an instance's tag. It
// gives -1 when there is no transform element; the tags used are positive, so a lost element can't
// match one.
float TransformTag(const ModelInstance& instance)
{
    const auto* element = static_cast<const float*>(instance.StreamData(kModelStreamTransform));
    return element ? element[0] : -1.0f;
}
} // namespace

TEST_F(ModelInstances, LayoutsAndBatchesFollowModelContextLayoutAndUniqueness)
{
    EXPECT_EQ(manager->Layout(0), nullptr);
    ASSERT_NE(manager->Layout(25), nullptr);
    EXPECT_EQ(manager->StreamPosition(25, 4), 2) << "bits 0, 3, 4 in order";
    // 29 is binary 11101: bit 2 now comes before bit 4 and pushes it from position 2 to 3. A
    // position therefore holds for one mask and can't be carried over to another.
    EXPECT_EQ(manager->StreamPosition(29, 4), 3);
    EXPECT_EQ(manager->StreamPosition(25, 2), -1);

    const InstanceTestModel rock({"rock", "moss"}), rockAgain({"ROCK", "moss"});
    std::unique_ptr<ModelInstance> a(manager->CreateInstance(25, rock.Get(), Context(0), false));
    std::unique_ptr<ModelInstance> b(manager->CreateInstance(25, rock.Get(), Context(0), false));
    std::unique_ptr<ModelInstance> c(manager->CreateInstance(29, rock.Get(), Context(0), false));
    // The same materials but other model bytes: this instance shares the binding and still needs a
    // batch of its own.
    std::unique_ptr<ModelInstance> d(manager->CreateInstance(25, rockAgain.Get(), Context(0), false));
    std::unique_ptr<ModelInstance> e(manager->CreateInstance(25, rock.Get(), Context(1), false));
    std::unique_ptr<ModelInstance> u(manager->CreateInstance(25, rock.Get(), Context(0), true));
    std::unique_ptr<ModelInstance> v(manager->CreateInstance(25, rock.Get(), Context(0), true));
    std::unique_ptr<ModelInstance> none(manager->CreateInstance(25, rock.Get(), nullptr, false));
    EXPECT_EQ(a->Slot().batch, b->Slot().batch);
    EXPECT_EQ(b->Slot().index, 1);
    EXPECT_NE(c->Slot().batch, a->Slot().batch) << "another layout";
    EXPECT_EQ(c->Slot().batch->binding, a->Slot().batch->binding) << "one binding for the model in its context";
    EXPECT_EQ(d->Slot().batch->binding, a->Slot().batch->binding) << "same names, compared without case";
    EXPECT_NE(e->Slot().batch->binding, a->Slot().batch->binding) << "another context";
    EXPECT_NE(u->Slot().batch, v->Slot().batch) << "unique materials: a batch each";
    EXPECT_NE(u->Slot().batch->binding, v->Slot().batch->binding);
    EXPECT_EQ(none->Slot().batch, nullptr) << "no context, no batch";
    EXPECT_EQ(none->GetFlags(), ~0u);
    // One binding for a, b, c and d, one for e in the other context, and one each for u and v.
    EXPECT_EQ(manager->Bindings().Count(), 4u);
    // Batches are counted, not instances: a and b share one, c and d have one each, so four
    // instances make three references.
    EXPECT_EQ(a->Slot().batch->binding->refCount, 3u);
    EXPECT_STREQ(a->MaterialName(1), "moss");

    // The instance interface over its batch.
    float centre[3], radius = 0;
    EXPECT_TRUE(a->GetLocalBounds(centre, &radius));
    EXPECT_EQ(radius, 2.0f);
    EXPECT_FALSE(none->GetLocalBounds(centre, &radius));
    // A limit belongs to its own level, so 100 gives level 0 and 101 gives level 1. Past the last
    // limit the result is 3, equal to the level count, so it must not index the levels unchecked.
    for (const auto& [d2, level] : std::vector<std::pair<float, uint32_t>>{{50, 0}, {100, 0}, {101, 1}, {899, 2}, {901, 3}})
        EXPECT_EQ(a->LodLevelForDistance(d2), level) << d2;
    a->SetFlags(0x1234);
    EXPECT_EQ(a->GetFlags(), 0x1234u);
    EXPECT_EQ(a->GetVisibleViews(), ~0u);
    a->SetVisibleViews(6);
    EXPECT_EQ(a->GetVisibleViews(), 6u);
    EXPECT_EQ(a->StreamData(kModelStreamSkinning), nullptr) << "not in the mask";

    manager->IssueDraws(sink, nullptr, nullptr);
    // The six are a with b, then c, d, e, u and v. The instance without a context adds none.
    EXPECT_EQ(sink.submissions.size(), 6u) << "one per batch with instances";
    for (const auto& s : sink.submissions)
        EXPECT_EQ(s.flags, 0x1BFu);

    // Emptied batches go at the next draw issue, their bindings with them.
    ModelInstanceBatch* emptied = e->Slot().batch;
    e.reset();
    EXPECT_EQ(emptied->Count(), 0u);
    EXPECT_EQ(manager->Batches().Count(), 6u) << "not at once";
    sink.submissions.clear();
    manager->IssueDraws(sink, nullptr, nullptr);
    EXPECT_EQ(manager->Batches().Count(), 5u);
    // The freed batch was the sole user of the second context's binding, so the count falls from 4
    // to 3.
    EXPECT_EQ(manager->Bindings().Count(), 3u);
    EXPECT_EQ(sink.submissions.size(), 5u);
    a.reset(), b.reset(), c.reset(), d.reset(), u.reset(), v.reset(), none.reset();
}

// A unique instance made first still leaves the shared ones a batch of their own: the batch key
// holds the unique byte, so a shared instance never draws with another's material set.
TEST_F(ModelInstances, ASharedInstanceAfterAUniqueOneGetsItsOwnBatch)
{
    const InstanceTestModel rock({"rock"});
    std::unique_ptr<ModelInstance> u(manager->CreateInstance(25, rock.Get(), Context(0), true));
    std::unique_ptr<ModelInstance> a(manager->CreateInstance(25, rock.Get(), Context(0), false));
    std::unique_ptr<ModelInstance> b(manager->CreateInstance(25, rock.Get(), Context(0), false));
    ASSERT_NE(u->Slot().batch, nullptr);
    EXPECT_NE(a->Slot().batch, u->Slot().batch);
    EXPECT_EQ(a->Slot().batch, b->Slot().batch);
    EXPECT_FALSE(a->Slot().batch->unique);
    EXPECT_NE(a->Slot().batch->binding, u->Slot().batch->binding);
    EXPECT_EQ(u->Slot().batch->Count(), 1u);
    // The shared batch stays findable once the unique one is gone.
    u.reset();
    // This draw issue frees the emptied unique batch. Without it the next creation would be looked
    // up while that batch was still listed, and the case would go untested.
    manager->IssueDraws(sink, nullptr, nullptr);
    std::unique_ptr<ModelInstance> c(manager->CreateInstance(25, rock.Get(), Context(0), false));
    EXPECT_EQ(c->Slot().batch, a->Slot().batch);
}

TEST_F(ModelInstances, EnablingTheAnimationStreamMovesToLayout29KeepingTheElements)
{
    const InstanceTestModel rock({"rock"});
    std::unique_ptr<ModelInstance> stay(manager->CreateInstance(25, rock.Get(), Context(0), false));
    // Created between two others so that it sits at index 1 of 3. Leaving from the middle forces
    // the old batch to move its last element.
    std::unique_ptr<ModelInstance> moving(manager->CreateInstance(25, rock.Get(), Context(0), false));
    std::unique_ptr<ModelInstance> last(manager->CreateInstance(25, rock.Get(), Context(0), false));
    const float position[3] = {4, 5, 6}, orientation[4] = {0, 0, 0, 1};
    moving->SetTransform(position, orientation);
    moving->SetFlags(0xABC);
    const uint32_t slots[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    moving->WriteStream(kModelStreamMaterialSlots, slots);
    const float lastPosition[3] = {9, 9, 9};
    last->SetTransform(lastPosition, orientation);
    // Still valid after the move, since two instances remain in it and no draw issue runs in this
    // test.
    ModelInstanceBatch* old = moving->Slot().batch;

    moving->EnableStream(kModelStreamSkinning, true);
    // Enabling the stream adds 4 to the mask, 25 + 4 = 29.
    EXPECT_EQ(moving->Mask(), 29u);
    ASSERT_NE(moving->Slot().batch, old);
    EXPECT_EQ(moving->Slot().batch->layout, manager->Layout(29));
    EXPECT_EQ(TransformTag(*moving), 4.0f);
    EXPECT_EQ(moving->GetFlags(), 0xABCu);
    // The last of the eight slots is checked, so a copy that stopped short of the element's end
    // would show.
    EXPECT_EQ(static_cast<const uint32_t*>(moving->StreamData(kModelStreamMaterialSlots))[7], 8u);
    EXPECT_EQ(moving->GetVisibleViews(), ~0u);
    // The old batch closed the gap with its last instance.
    EXPECT_EQ(old->Count(), 2u);
    // Index 2 moved into the hole at 1, and the instance's own slot had to be told. A stale index
    // would make it read past the two elements left.
    EXPECT_EQ(last->Slot().index, 1);
    EXPECT_EQ(TransformTag(*last), 9.0f);
    moving->EnableStream(kModelStreamSkinning, true);
    EXPECT_EQ(moving->Mask(), 29u) << "no change, no move";
    moving->EnableStream(kModelStreamSkinning, false);
    // The mask is 25 again, so the key matches the batch it left, and the instance rejoins that
    // one instead of getting a new batch.
    EXPECT_EQ(moving->Slot().batch, old);
    EXPECT_EQ(TransformTag(*moving), 4.0f);
}

TEST_F(ModelInstances, RandomCreationRemovalAndMovesKeepEveryInstanceOnItsOwnElements)
{
    const InstanceTestModel models[] = {InstanceTestModel({"a"}), InstanceTestModel({"b", "c"})};
    // The fixed seed repeats the run for one build. Several draws sit in the arguments of one
    // call, whose evaluation order is unspecified, so another compiler may take a different path.
    std::mt19937 random(99);
    std::map<ModelInstance*, float> tags;
    std::vector<std::unique_ptr<ModelInstance>> live;
    float next = 1.0f;
    for (int step = 0; step < 2000; ++step)
    {
        // 0 and 1 create, 2 removes, 3 enables the stream and 4 disables it. Creation is twice as
        // likely as removal, so the population grows.
        const uint32_t op = random() % 5;
        if (op < 2 || live.empty())
        {
            live.emplace_back(manager->CreateInstance(random() % 2 ? 25 : 29, models[random() % 2].Get(),
                                                      Context(int(random() % 2)), random() % 8 == 0));
            const float position[3] = {next, 0, 0}, orientation[4] = {0, 0, 0, 1};
            live.back()->SetTransform(position, orientation);
            live.back()->SetFlags(uint32_t(next));
            // Stored as the tag before the increment, so it equals the x and the flags just set.
            // Whole numbers this small are exact as floats.
            tags[live.back().get()] = next++;
        }
        else
        {
            const size_t i = random() % live.size();
            if (op == 2)
            {
                // Has to come before the assignment, which destroys this instance and puts another
                // pointer in its place.
                tags.erase(live[i].get());
                // If i is the last entry this is a self-move, which leaves a unique_ptr holding
                // its object; the pop then destroys it.
                live[i] = std::move(live.back());
                live.pop_back();
            }
            else
                live[i]->EnableStream(kModelStreamSkinning, op == 3);
        }
        // Draw issues in between free emptied batches, so later creations and moves also run
        // against a list that has shrunk.
        if (step % 97 == 0)
            manager->IssueDraws(sink, nullptr, nullptr);
    }
    for (const std::unique_ptr<ModelInstance>& instance : live)
    {
        const ModelBatchSlot& slot = instance->Slot();
        ASSERT_NE(slot.batch, nullptr);
        // The link runs both ways: the batch's entry at the instance's index must point back at
        // that same slot. A swap that updated one side alone fails here.
        EXPECT_EQ(slot.batch->slots[uint32_t(slot.index)], &slot);
        EXPECT_EQ(slot.batch->layout, manager->Layout(instance->Mask()));
        EXPECT_EQ(TransformTag(*instance), tags[instance.get()]);
        EXPECT_EQ(instance->GetFlags(), uint32_t(tags[instance.get()]));
    }
    live.clear();
    manager->IssueDraws(sink, nullptr, nullptr);
    EXPECT_TRUE(manager->Batches().IsEmpty());
    EXPECT_TRUE(manager->Bindings().IsEmpty());
}

TEST_F(ModelInstances, AModelWhoseMaterialSetCannotBeMadeGetsNoBatch)
{
    // Above the set's 8,191 materials.
    const InstanceTestModel huge({}, 8192);
    std::unique_ptr<ModelInstance> instance(manager->CreateInstance(25, huge.Get(), Context(0), false));
    EXPECT_EQ(instance->Slot().batch, nullptr);
    // The failed creation must leave nothing behind, neither an empty batch nor a binding without
    // a set.
    EXPECT_TRUE(manager->Batches().IsEmpty());
    EXPECT_TRUE(manager->Bindings().IsEmpty());
    // Without a batch there is no place to keep flags: the write is dropped and the read gives all
    // bits set.
    instance->SetFlags(5);
    EXPECT_EQ(instance->GetFlags(), ~0u);
    instance->EnableStream(kModelStreamSkinning, true);
    EXPECT_EQ(instance->Slot().batch, nullptr);
    manager->IssueDraws(sink, nullptr, nullptr);
    EXPECT_TRUE(sink.submissions.empty());
}

TEST_F(ModelInstances, OnlyUniqueMaterialBindingsTakeAMaterialSource)
{
    // Starts at 0 and not at 1, so the count shows exactly the references that bindings hold.
    struct CountedSource final : ModelMaterialSource
    {
        void AddRef() override { ++references; }
        void Release() override { --references; }
        int references = 0;
    } source;
    const InstanceTestModel rock({"rock"});
    std::unique_ptr<ModelInstance> shared(manager->CreateInstance(25, rock.Get(), Context(0), false));
    std::unique_ptr<ModelInstance> unique(manager->CreateInstance(25, rock.Get(), Context(0), true));
    shared->SetMaterialSource(&source);
    EXPECT_EQ(source.references, 0) << "shared materials have no holder: ignored";
    EXPECT_FALSE(shared->Slot().batch->binding->dirty);
    unique->SetMaterialSource(&source);
    EXPECT_EQ(source.references, 1);
    EXPECT_TRUE(unique->Slot().batch->binding->dirty) << "materials are resolved again before the next draw";
    manager->IssueDraws(sink, nullptr, nullptr);
    EXPECT_FALSE(unique->Slot().batch->binding->dirty);
    unique.reset();
    // The reference goes when the draw issue frees the binding, not when the instance is
    // destroyed. The source is a local and the manager outlives it, so this must happen before the
    // test returns.
    manager->IssueDraws(sink, nullptr, nullptr);
    EXPECT_EQ(source.references, 0) << "released with the binding";
}
