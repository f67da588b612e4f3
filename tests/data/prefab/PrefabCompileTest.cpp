// Prefab definitions: the check's verdicts and messages, flattening over base prefabs, and the
// compiled node records with their shared blocks and property bindings.
#include "PrefabCompileSupport.h"

#include "data/spec/SpecScriptValues.h"

#include <cstring>

using Kestro::PrefabRes::CompiledPrefabNode;
using Kestro::PrefabRes::Prefab;
using Kestro::PrefabRes::PrefabTransformBlock;

namespace
{
// Each test starts with the prefab 'Base' registered. The helpers turn a definition's outcome into
// a string, so whole tables of cases can be compared with text.
class PrefabDefinitions : public PrefabCompileFixture
{
protected:
    void SetUp() override
    {
        PrefabCompileFixture::SetUp();
        // The property 'speed' is declared, but no component refers to it: Mover's speed is the
        // constant 5. A derived prefab can therefore bind the property while Base itself has no
        // bindings.
        AddBase("Base", R"({
            Properties = {speed = {Type = "float", Default = 2}},
            Components = {Transform = {Position = vec3_const(1, 2, 3)}, Mover = {speed = 5}, Light = {level = 4},
                          Brain = {}},
            Children = {wheel = {Components = {Transform = {}, Light = {}}},
                        arm = {Components = {Transform = {}, Mover = {speed = 1}}}}})");
    }
    // The script value of an expression over the definition held in the global `d`.
    std::string Show(const std::string& expression)
    {
        // tostring gives a missing field as "nil" and a comparison as "true" or "false", so one
        // string comparison serves every kind of result. The "?" stands for a result that is not a
        // string.
        const LuaRef v = Eval("tostring(" + expression + ")");
        return v.Type() == Kestro::Lua::LUA_TSTRING ? v.ToString() : "?";
    }
    // An empty result means that an image was produced; otherwise the compiler's message is
    // returned.
    std::string CheckDefinition(const std::string& definition)
    {
        std::string error;
        const Prefab* image = CompileDefinition(Eval(definition), "Root", &error);
        return image ? "" : error;
    }
};
} // namespace

TEST_F(PrefabDefinitions, FaultyDefinitionsAreRefusedWithTheFirstFault)
{
    struct Case
    {
        const char* definition;
        const char* message;
    };
    // The messages are compared word for word. Nodes are named by their path from the root, as in
    // Root/c, and a component follows its node after a dot, as in Root/c.Mover. Names are
    // case-sensitive: 'transform' and the type 'Float' are refused. A blank in a child's name is
    // allowed, so 'with blank' is refused only for its missing Transform.
    const Case cases[] = {
        {"{Prefab = 5}", "Node Root: 'Prefab' field should be a prefab name string (actual value: 5)."},
        {"{Prefab = 'Nope'}", "Prefab Nope not found."},
        {"{Prefab = 'Base', Components = 3}", "Node Root: 'Components' field should be a table or nil (actual value: 3)."},
        {"{Prefab = 'Base', Properties = {speed = {Type = 'int32'}}}",
         "Node Root: Public property 'speed': Type mismatch with base prefab (expected 'float', got 'int32')."},
        {"{Children = {c = {Components = {Transform = {}}}}}",
         "Node Root: A Transform component is required to be part of a prefab hierarchy."},
        {"{Components = {Transform = {}}, Children = {c = {Components = {transform = {}}}}}",
         "Node Root/c: Error looking up SpecDef transform: SpecDef transform not found."},
        {"{Components = {[1] = {}}}", "Node Root: Invalid type for component 1 (keys should be strings, values tables)."},
        {"{Components = 3}", "Node Root: Invalid type for 'Components' field (expected either table or nil)."},
        {"{Children = 'x'}", "Node Root: Invalid type for 'Children' field (expected either table or nil)."},
        {"{Components = {Transform = {}}, Children = {[2] = {}}}",
         "Node Root: Invalid type for child 2 (keys should be strings, values tables)."},
        {"{Components = {Transform = {}}, Children = {['a.b'] = {Components = {Transform = {}}}}}",
         "Node Root: Child 'a.b' contains prohibited characters: . / \\ are not allowed."},
        {"{Properties = 5}", "Node Root: Public properties are invalid: Properties def not a table."},
        {"{Properties = {[1] = {Type = 'int8'}}}", "Node Root: Public properties are invalid: Property 1 needs to have a string key."},
        {"{Properties = {p = 3}}", "Node Root: Public properties are invalid: Property p should be a table."},
        {"{Properties = {p = {Type = 'Float'}}}",
         "Node Root: Public properties are invalid: Property p has an invalid 'Type' field (Float). Valid types are: bool "
         "int8 int16 int32 int64 uint8 uint16 uint32 uint64 float string vector2 vector3 array struct entity."},
        {"{Components = {Mover = {speed = 'fast'}}}", "Component Root.Mover: Field speed is invalid: Invalid type; expected number, got string."},
        {"{Components = {Mover = {speed = {__property = 'pace'}}}}",
         "Component Root.Mover: Field speed refers to missing public property 'pace'."},
        // A missing value anywhere refuses the root unless the root allows incompleteness.
        {"{Components = {Transform = {}}, Children = {c = {Components = {Transform = {}, Mover = {}}}}}",
         "Component Root/c.Mover: Field speed is invalid: Non-optional property missing."},
        {"{Incomplete = false, Components = {Mover = {}}}", "Component Root.Mover: Field speed is invalid: Non-optional property missing."},
        {"{Components = {Transform = {}}, Children = {c = {Components = {Transform = {}}}, ['with blank'] = {}}}",
         "Node Root/with blank: A Transform component is required to be part of a prefab hierarchy."},
        // Accepted definitions.
        {"{}", ""},
        {"{Components = {Light = {}}, Children = {}}", ""},
        {"{Incomplete = true, Components = {Transform = {}}, Children = {c = {Components = {Transform = {}, Mover = {}}}}}", ""},
        {"{Prefab = 'Base', Properties = {speed = {Default = 3}}}", ""},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.definition);
        EXPECT_EQ(CheckDefinition(k.definition), k.message);
    }
}

TEST_F(PrefabDefinitions, NodesWhoseBindingsWouldOverflowTheMasksAreRefused)
{
    // 65 properties and one component referencing the last: the masks have 64 bits a word.
    std::string props = "{";
    // Generates p0 to p64. The comma after the last entry is valid in a Lua table.
    for (int i = 0; i < 65; ++i)
        props += "p" + std::to_string(i) + " = {Type = 'float', Default = 1},";
    props += "}";
    EXPECT_EQ(CheckDefinition("{Properties = " + props + ", Components = {Mover = {speed = {__property = 'p64'}}}}"),
              "Node Root: Too many public properties (65) or components (1); at most 64 of each when a node has "
              "public properties.");
    // The limit depends on there being something to bind: the same 65 properties are accepted when
    // the node has no components.
    EXPECT_EQ(CheckDefinition("{Properties = " + props + "}"), "");  // nothing to bind
}

TEST_F(PrefabDefinitions, CheckMarksIncompleteNodesAndComponents)
{
    // Kept in a global because the check writes its marks into the definition itself. Compiling
    // Eval("d") passes that same table, so Show can read the marks afterwards.
    SetGlobal("d", Eval("{Incomplete = true, Components = {Transform = {}, Mover = {}, Light = {}}, "
                        "Children = {c = {Components = {Transform = {}, Mover = {}}}, ok = {Components = {Transform = {}}}}}"));
    std::string error;
    const Prefab* image = CompileDefinition(Eval("d"), "Root", &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(Show("d.Children.c.Incomplete"), "true");
    EXPECT_EQ(Show("d.Children.c.IncompleteComponents.Mover"), "true");
    EXPECT_EQ(Show("d.Children.ok.Incomplete"), "nil");
    // The complete child still gets an IncompleteComponents table, only an empty one; next would
    // raise an error if it were nil.
    EXPECT_EQ(Show("next(d.Children.ok.IncompleteComponents)"), "nil");
    EXPECT_EQ(image->complete, 0);
    // Mover (index 0 or 1 by traversal order) lacks its speed; its bit is clear and it still has a block.
    for (uint32_t i = 0; i < image->componentCount; ++i)
    {
        const bool mover = std::strcmp(image->componentNames[i], "Mover") == 0;
        // Light is given no level either, yet it counts as complete, because its specification
        // supplies the default 1. Mover's speed has no default and is not optional.
        EXPECT_EQ((image->completeMask >> i) & 1, mover ? 0u : 1u) << i;
        EXPECT_NE(image->componentParams[i], nullptr);
    }
}

TEST_F(PrefabDefinitions, FlatteningMergesTheBaseUnderTheDerivedNode)
{
    // Base and derived definitions are held in globals so that the cases can ask whether two
    // tables are the same object, which tells taking over from copying.
    SetGlobal("b", Eval(R"({Properties = {p = {Type = "string", Default = "grim"}},
        Components = {Transform = {}, Mover = {speed = 5}, Light = {level = 3}, Brain = {mood = {__property = "p"},
                      append = {3, 4}, modify = {3, 4, 5}, none = {3, 4}, other = {3, 4}, map = {3, 4}}},
        Children = {kid = {Components = {Transform = {}, Light = {}}}, solo = {Components = {Transform = {}, Mover = {speed = 8}}},
                    own = {Components = {Transform = {}, Mover = {speed = 9}}}}})"));
    // The definition passed is the name of the global, so the table registered for B is b itself.
    // The identity checks below depend on that.
    ASSERT_NE(AddBase("B", "b"), nullptr);
    // The Brain lists try each way of merging, the child 'kid' is merged with B's, and 'own' names
    // a base of its own that competes with the child of the same name in B. The child 'solo' is
    // left out, so it must come from B.
    SetGlobal("d", Eval(R"({Prefab = "B", Properties = {},
        Components = {Mover = {}, Light = {level = 7}, Brain = {mood = "calm",
            append = {1, 2, __inheritance = "Append"}, modify = {1, 2, __inheritance = "Modify"}, none = {1, 2},
            other = {1, 2, __inheritance = "append"}, map = {__inheritance = "Append"}}},
        Children = {kid = {Components = {Mover = {speed = 2}}}, own = {Prefab = "Base", Components = {Transform = {}}}}})"));
    PrefabCompileContext context(lookup, types, properties, Eval("d"), fStringA("Root"));
    fStringA error;
    // Flattening works in place: d itself is rewritten, and no image is compiled from it here.
    ASSERT_TRUE(context.FlattenNode(Eval("d"), fStringA("Root"), error)) << error.CStr();

    struct Case
    {
        const char* expression;
        const char* value;
    };
    // Traces for the lists: "Append" puts the derived items after the base's, so {3,4} and {1,2}
    // give 3,4,1,2. "Modify" replaces by index and keeps the rest, so {3,4,5} and {1,2} give
    // 1,2,5. Without a marker the derived list stands alone, and the lower-case "append" has the
    // same effect. ComponentSources names the prefab whose compiled block can be used; nil means
    // there is none.
    const Case cases[] = {
        {"d.Prefab", "nil"},
        {"d.Properties == b.Properties", "true"},  // an empty derived table is replaced
        {"d.Components.Mover == b.Components.Mover", "true"},
        {"d.ComponentSources.Mover", "B"},
        {"d.ComponentSources.Transform", "B"},
        {"d.Components.Light.level", "7"},
        {"d.ComponentSources.Light", "nil"},  // merged, so compiled from the merged table
        {"d.Components.Brain.mood", "calm"},  // a base reference does not replace a derived value
        {"d.Children.solo == b.Children.solo", "true"},
        {"d.Children.kid.ComponentSources.Light", "B/kid"},
        {"d.Children.kid.ComponentSources.Transform", "B/kid"},
        {"d.Children.kid.Components.Mover.speed", "2"},
        {"d.Children.own.Components.Mover.speed", "5"},  // its own base, Base, was merged instead of B's child
        {"d.Children.own.ComponentSources.Mover", "Base"},
        {"table.concat(d.Components.Brain.append, ',')", "3,4,1,2"},
        {"table.concat(d.Components.Brain.modify, ',')", "1,2,5"},
        {"table.concat(d.Components.Brain.none, ',')", "1,2"},
        {"table.concat(d.Components.Brain.other, ',')", "1,2"},
        {"d.Components.Brain.other.__inheritance", "nil"},
        {"table.concat(d.Components.Brain.map, ',')", "3,4"},
        {"d.Components.Brain.map.__inheritance", "Append"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Show(k.expression), k.value) << k.expression;

    // A base that took a component over from its own base names that source, not itself.
    SetGlobal("e", Eval("{Prefab = 'Derived'}"));
    // Derived is registered with B's image but with the flattened d as its table. The sources that
    // e ends up with are read from that table.
    lookup.prefabs["Derived"] = lookup.prefabs["B"];
    lookup.tables["Derived"] = Eval("d");
    ASSERT_TRUE(context.FlattenNode(Eval("e"), fStringA("Root"), error)) << error.CStr();
    // Mover was taken over from B untouched, so the source stays B across two levels. Brain was
    // merged in d, which makes Derived its source.
    EXPECT_EQ(Show("e.ComponentSources.Mover"), "B");
    EXPECT_EQ(Show("e.Children.kid.ComponentSources.Light"), "B/kid");
    EXPECT_EQ(Show("e.ComponentSources.Brain"), "Derived");

    fArray<fStringA> names;
    PrefabCompileContext::CollectBasePrefabNames(
        Eval("{Prefab = 'A', Children = {x = {Prefab = 'C'}, y = {Prefab = 'A'}, z = 5, w = {Children = {v = {Prefab = 'C'}}}}}"),
        names);
    // Four mentions give two names: A and C are each listed once. The child that is a number is
    // passed over, and C is also found below w, which has no base itself.
    ASSERT_EQ(names.Count(), 2u);
}

TEST_F(PrefabDefinitions, CompiledNodesShareUnboundBaseBlocksAndRecordBindings)
{
    const Prefab* base = lookup.prefabs["Base"];
    ASSERT_EQ(base->componentCount, 3);  // the Transform is apart
    EXPECT_EQ(base->childCount, 2);
    EXPECT_EQ(base->origin, 0);
    EXPECT_EQ(base->complete, 1);
    EXPECT_EQ(base->instanceCounted, 1);
    EXPECT_EQ(base->marker, 0xFF);
    EXPECT_EQ(base->module, nullptr);
    const auto* t = static_cast<const PrefabTransformBlock*>(base->transform);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->position[2], 3.0f);
    EXPECT_EQ(t->useTransform, 1);
    for (uint32_t i = 0; i < base->componentCount; ++i)
    {
        // The compiler leaves the ids at -1; they are filled in later, when the component names
        // are resolved.
        EXPECT_EQ(base->componentIds[i], -1);
        // Only the script component Brain has no block; the other two must have one.
        EXPECT_EQ(base->componentParams[i] == nullptr, std::strcmp(base->componentNames[i], "Brain") == 0);
    }
    ASSERT_NE(base->properties, nullptr);
    EXPECT_EQ(base->properties->propertyCount, 1);
    // Three components and the Transform, which takes the last slot although it is not counted
    // among the components.
    EXPECT_EQ(base->properties->slotCount, 4);
    EXPECT_EQ(base->properties->boundSlots, 0u);

    // An id resolved by the builder travels with a shared block.
    for (uint32_t i = 0; i < base->componentCount; ++i)
        if (std::strcmp(base->componentNames[i], "Mover") == 0)
            base->componentIds[i] = 17;
    std::string error;
    // The derived node declares no properties, so 'speed' is Base's, with its default 2. Light is
    // the only component it touches; Mover, Brain and the Transform should come from Base
    // unchanged.
    const Prefab* derived = CompileDefinition(
        Eval("{Prefab = 'Base', Components = {Light = {level = {__property = 'speed'}}}, Children = {arm = {Components = {Light = {}}}}}"),
        "Root", &error);
    ASSERT_NE(derived, nullptr) << error;
    ASSERT_EQ(derived->componentCount, 3);
    // The very same block, compared by address: an inherited Transform that reads no property is
    // not compiled again.
    EXPECT_EQ(derived->transform, base->transform);
    for (uint32_t i = 0; i < derived->componentCount; ++i)
    {
        SCOPED_TRACE(derived->componentNames[i]);
        const char* name = derived->componentNames[i];
        uint32_t b = 0;
        // The search looks up the component by name because the two images need not list their
        // components in the same order. It has no end test and relies on the derived node having
        // only names that Base has too.
        while (std::strcmp(base->componentNames[b], name) != 0)
            ++b;
        if (std::strcmp(name, "Light") == 0)
        {
            // Merged, and fed by a property: compiled, with the property's default (2 as int32).
            EXPECT_NE(derived->componentParams[i], base->componentParams[b]);
            EXPECT_EQ(*static_cast<const int32_t*>(derived->componentParams[i]), 2);
            EXPECT_EQ(derived->componentIds[i], -1);
            // The two masks describe the same binding from both sides. The slot's mask has a bit
            // for each property it reads, here property 0, so 1. The property's mask has a bit for
            // each slot that reads it, here slot i.
            EXPECT_EQ(derived->properties->slotMasks[i], 1u);
            EXPECT_EQ(derived->properties->boundSlots, uint64_t(1) << i);
            EXPECT_EQ(derived->properties->propertyMasks[0], uint64_t(1) << i);
        }
        else
        {
            // Brain is implemented in script: no block, no id.
            EXPECT_EQ(derived->componentParams[i], base->componentParams[b]);
            // Mover shares Base's block and brings along the id 17 set above, while the recompiled
            // Light starts again at -1.
            EXPECT_EQ(derived->componentIds[i], std::strcmp(name, "Mover") == 0 ? 17 : -1);
        }
    }
    // Children: the arm merged with Base/arm, which is no prefab of its own: its blocks are compiled.
    for (uint32_t c = 0; c < derived->childCount; ++c)
    {
        const CompiledPrefabNode* child = derived->children[c];
        EXPECT_NE(child->transform, nullptr);
        if (std::strcmp(derived->childNames[c], "arm") == 0)
        {
            // Mover from Base's arm and Light from the derived one; the Transform is not counted.
            EXPECT_EQ(child->componentCount, 2);
        }
    }
}

TEST_F(PrefabDefinitions, BindingMasksFollowComponentSlots)
{
    // The expected values are for property 0: the slots that read it, then for each slot the
    // properties it reads, then the slots with a binding. Entries left out of slotMasks are zero,
    // so an extra slot is expected to be unbound.
    struct Case
    {
        const char* definition;
        uint64_t propertyMask;
        uint64_t slotMasks[3];
        uint64_t bound;
    };
    // One component apart from the Transform keeps the slot order fixed; the Transform is slot 1.
    const Case cases[] = {
        {"{Properties = {p = {Type = 'float', Default = 3}}, Components = {Mover = {speed = {__property = 'p'}}}}", 1, {1}, 1},
        {"{Properties = {p = {Type = 'float', Default = 3}}, Components = {Mover = {speed = 1}, "
         "Transform = {Rotation = {__property = 'p'}}}}",
         2, {0, 1}, 2},
        {"{Properties = {p = {Type = 'float', Default = 3}}, Components = {Mover = {speed = 1}}}", 0, {0}, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.definition);
        std::string error;
        const Prefab* image = CompileDefinition(Eval(k.definition), "Root", &error);
        // The case is recognised by its text. It yields no image, so the loop goes on to the next
        // case before anything is read through the null pointer.
        if (std::strstr(k.definition, "Rotation"))
        {
            // A float is no vector3: the reference is refused by the Transform's field check.
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr) << error;
        const auto* block = image->properties;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->propertyMasks[0], k.propertyMask);
        for (uint32_t s = 0; s < block->slotCount; ++s)
            EXPECT_EQ(block->slotMasks[s], k.slotMasks[s]);
        EXPECT_EQ(block->boundSlots, k.bound);
        // Name and kind are stored at the same index as the property's mask, even when nothing
        // reads the property, as in the last case.
        EXPECT_STREQ(block->names[0], "p");
        EXPECT_EQ(block->kinds[0], uint32_t(SpecKindFloat));
    }
    std::string error;
    // The accepted counterpart of the refused case above: with a vector3 property the reference
    // fits the Transform's Rotation.
    const Prefab* image = CompileDefinition(
        Eval("{Properties = {v = {Type = 'vector3', Default = vec3_const(0, 1, 0)}}, Components = {Light = {}, "
             "Transform = {Rotation = {__property = 'v'}}}}"),
        "Root", &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->properties->slotCount, 2);
    EXPECT_EQ(image->properties->slotMasks[0], 0u);
    EXPECT_EQ(image->properties->slotMasks[1], 1u);
    // Light takes slot 0 and the Transform slot 1, so the one property is read by slot 1, and its
    // mask is 1 << 1 = 2.
    EXPECT_EQ(image->properties->propertyMasks[0], 2u);
    // The block already contains the property's default (0, 1, 0), so it can be used as it is when
    // an instance gives no value.
    EXPECT_EQ(static_cast<const PrefabTransformBlock*>(image->transform)->rotation[1], 1.0f);

    // With a Transform alone, the component arrays and the property record are left out as null
    // pointers. Code that walks an image has to go by the counts and test the property record
    // before reading it.
    const Prefab* bare = CompileDefinition(Eval("{Components = {Transform = {}}}"), "Root", &error);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->componentCount, 0);
    EXPECT_EQ(bare->componentNames, nullptr);
    EXPECT_EQ(bare->completeMask, 0u);
    EXPECT_EQ(bare->properties, nullptr);
    EXPECT_NE(bare->transform, nullptr);
}
