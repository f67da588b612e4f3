// Entity names and paths over the transform hierarchy, and components given as script tables.
#include "PrefabWorldSupport.h"

#include "data/spec/SpecScriptValues.h"

#include <cstring>
#include <string>

using namespace Prefabs;

namespace
{
// The fixture builds a small hierarchy, two siblings that share a name, and two entities without a
// transform, one of them named like a root of the hierarchy.
class EntityNames : public PrefabWorld
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because the tables below are queued into its
        // world.
        PrefabWorld::SetUp();
        park = QueueTable(R"({Components = {Transform = {}}, Children = {
            a = {Components = {Transform = {}}, Children = {x = {Components = {Transform = {}}}}},
            b = {Components = {Transform = {}}}}})", "park");
        twin1 = QueueTable("{Components = {Transform = {}}}", "twin");
        twin2 = QueueTable("{Components = {Transform = {}}}", "twin");
        loose = QueueTable("{Components = {Light = {}}}", "loose");
        shadow = QueueTable("{Components = {Light = {}}}", "park");  // no transform, named like one
        // Queued entities are found by name only after a frame has processed them, so the children
        // are looked up after this call.
        Frame();
        a = Find("park/a");
        b = Find("park/b");
        x = Find("park/a/x");
    }
    EntityID park = 0, twin1 = 0, twin2 = 0, loose = 0, shadow = 0, a = 0, b = 0, x = 0;
};
} // namespace

TEST_F(EntityNames, PathsWalkTheHierarchyFromTheGivenEntity)
{
    // If x had not been found, the cases that expect it would also pass for a lookup that finds
    // nothing.
    ASSERT_NE(x, kNoEntity);
    struct Case
    {
        EntityID from;
        const char* path;
        EntityID expected;
    };
    // A path starts at the given entity, or at the root for kNoEntity. Both slashes separate,
    // repeated separators count as one and "." stays in place. Names must match whole, so "par"
    // and "parks" find nothing, and ".x" and "..." are treated as ordinary names.
    const Case cases[] = {
        {park, ".", park},
        {park, "..", kNoEntity},  // the root has no entity
        {park, "a/x", x},
        {x, "../../b", b},
        {x, "/park/b", b},        // a leading separator ignores the from-entity
        {kNoEntity, "park//a\\x", x},
        {kNoEntity, "park/a/./x/.", x},
        {kNoEntity, "twin", twin1},  // the first of two siblings
        {kNoEntity, "park", park},   // the transform wins over the entity without one
        {kNoEntity, "loose", loose},
        {kNoEntity, "loose/./", loose},
        {kNoEntity, "loose/x", kNoEntity},
        {kNoEntity, "park/.x", kNoEntity},
        {kNoEntity, "park/...", kNoEntity},
        {kNoEntity, "par", kNoEntity},
        {kNoEntity, "parks", kNoEntity},
        {kNoEntity, "", kNoEntity},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Find(k.path, k.from), k.expected) << k.from << " " << k.path;

    EXPECT_EQ(Name(x), "x");
    EXPECT_EQ(Name(shadow), "park");
    // The path is written without a leading separator, and looking it up from the root leads back
    // to the same entity.
    EXPECT_STREQ(names->GetEntityPath(x).CStr(), "park/a/x");
    EXPECT_STREQ(names->GetEntityPath(park).CStr(), "park");
    EXPECT_STREQ(names->GetEntityPath(loose).CStr(), "loose");
    // An entity that does not exist gets the placeholder instead of an empty path.
    EXPECT_STREQ(names->GetEntityPath(999999).CStr(), "???");

    // A transform under a named parent without a name of its own.
    em.Lock();
    // The entity is created under the manager's lock; its component is then added through the
    // prefab manager and appears after the next frame.
    const EntityID bare = em.CreateEntity();
    em.Unlock();
    // The parent's id reaches the script table through a global, since the table below is given as
    // source text.
    SetGlobal("parent", Eval(std::to_string(park)));
    fStringA error;
    ASSERT_TRUE(prefabs->AddComponentsFromLuaTable(
        bare, Eval("{{name = 'Transform', tParams = {Position = vec3_const(0, 0, 0), Rotation = require('Quaternion').Identity, Parent = parent}}}"),
        kNoRequestToken, &error))
        << error.CStr();
    Frame();
    // Only the step without a name becomes the placeholder; the named parent is still written out.
    EXPECT_STREQ(names->GetEntityPath(bare).CStr(), "park/???");

    // Names go with their component; a name whose transform left first is cleared as well.
    prefabs->QueueRemoveComponent(loose, "EntityName");
    prefabs->QueueRemoveComponent(a, "Transform");
    // The frame between the two removals makes sure the transform is really gone before the name
    // is taken away, so the name has to be cleared without it.
    Frame();
    prefabs->QueueRemoveComponent(a, "EntityName");
    Frame();
    EXPECT_EQ(Find("loose"), kNoEntity);
    EXPECT_EQ(names->GetEntityName(loose), nullptr);
    EXPECT_EQ(Find("park/a"), kNoEntity);
}

TEST_F(EntityNames, PathsLongerThanAFixedBufferComeOutWhole)
{
    // Six names of 1000 characters: a path of 6005 characters.
    std::string definition = "{Components = {Transform = {}}}";
    std::string path;
    // The definition grows from the inside out: the first pass wraps the leaf named with f, and
    // the last one the child named with b, which sits directly below the root.
    for (int i = 5; i >= 1; --i)
    {
        const std::string name(1000, char('a' + i));
        definition = "{Components = {Transform = {}}, Children = {" + name + " = " + definition + "}}";
    }
    const std::string rootName(1000, 'r');
    const EntityID root = QueueTable(definition, rootName.c_str());
    Frame();
    path = rootName;
    // The path is built in the opposite direction, from b down to f: six names of 1000 characters
    // and five separators make 6005.
    for (int i = 1; i <= 5; ++i)
        path += "/" + std::string(1000, char('a' + i));
    const EntityID leaf = Find(path.c_str());
    ASSERT_NE(leaf, kNoEntity);
    EXPECT_EQ(std::string(names->GetEntityPath(leaf).CStr()), path);
    // The lookup with a leading separator must also cope with a first name of 1000 characters.
    EXPECT_EQ(Find(("/" + rootName).c_str()), root);
}

TEST_F(EntityNames, ComponentListsAreAddedWholeOrRefusedWithTheFirstFault)
{
    struct Case
    {
        const char* list;
        const char* message;
    };
    // Components are counted from 1 in the messages. An id of -1 is reported as an unsigned 32-bit
    // number, 4294967295. Names match without regard to case, so 'light' is found and the message
    // gives its registered spelling, Light.
    const Case cases[] = {
        {"{{name = 'Light', tParams = {}}, 5}", "Component #2: not a table."},
        {"{{name = 'Light', tParams = {}}, {}}", "Component #2: Needs either an integer 'id' or a string 'name'."},
        {"{{id = 200, tParams = {}}}", "Component #1: 200 is not a valid component manager ID."},
        {"{{id = -1, tParams = {}}}", "Component #1: 4294967295 is not a valid component manager ID."},
        {"{{name = 'Lamp', tParams = {}}}", "Component #1: Unknown component manager: 'Lamp'"},
        {"{{name = 'light'}}", "Component #1 (Light): Missing 'tParams' table."},
        {"{{name = 'Mover', tParams = {}}}", "Component #1 (Mover): Field speed is invalid: Non-optional property missing."},
        {"{{name = 'Mover', tParams = {speed = {__property = 'p'}}}}",
         "Component #1 (Mover): Field speed refers to missing public property 'p'."},
        {"{{name = 'Transform', tParams = {Position = vec3_const(0, 0, 0)}}}",
         "Component #1 (Transform): Expects either 'Transform' (TransformQ), or 'Position' (Vector3) and 'Rotation' "
         "(Quaternion) fields."},
        {"{{name = 'Transform', tParams = {Transform = 3}}}",
         "Component #1 (Transform): Expects either 'Transform' (TransformQ), or 'Position' (Vector3) and 'Rotation' "
         "(Quaternion) fields."},
        {"{{name = 'Transform', tParams = {Position = vec3_const(0, 0, 0), Rotation = Q, Parent = 'p'}}}",
         "Component #1 (Transform): 'Parent' property must be an EntityID or nil."},
        {"{{name = 'Transform', tParams = {Position = vec3_const(0, 0, 0), Rotation = Q, LocalSpace = 0}}}",
         "Component #1 (Transform): 'LocalSpace' property must be a boolean or nil (default is true)."},
        {"{{name = 'Transform', tParams = {Position = vec3_const(0, 0, 0), Rotation = Q, UseTransform = 'no'}}}",
         "Component #1 (Transform): 'UseTransform' property must be a boolean or nil (default is true)."},
    };
    // Q is a script global, so the cases and the accepted list below can all use it.
    ASSERT_EQ(Run("Q = require('Quaternion').Identity"), "");
    em.Lock();
    const EntityID e = em.CreateEntity();
    em.Unlock();
    // All refused lists go to the same entity under the same token, so anything added by mistake
    // would show up in the checks after the loop.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.list);
        fStringA error;
        EXPECT_FALSE(prefabs->AddComponentsFromLuaTable(e, Eval(k.list), 44, &error));
        EXPECT_STREQ(error.CStr(), k.message);
    }
    Frame();
    // A refused list leaves no request pending, so its token counts as completed.
    EXPECT_TRUE(em.HaveRequestsCompleted(44));
    EXPECT_FALSE(em.HasComponent(e, Id("Light")));  // the first element of a refused list is not added either

    fStringA error;
    // The four elements cover an id, a name in other letter case, an entity reference given as an
    // empty path and a component kept as a script value.
    ASSERT_TRUE(prefabs->AddComponentsFromLuaTable(
        e, Eval("{{id = 0.5, tParams = {Position = vec3_const(1, 2, 3), Rotation = Q, LocalSpace = false}}, "
                "{name = 'MOVER', tParams = {speed = 3}}, {name = 'Link', tParams = {target = ''}}, "
                "{name = 'Brain', tParams = {mood = 'x'}}}"),
        45, &error))
        << error.CStr();
    Frame();
    EXPECT_TRUE(em.HaveRequestsCompleted(45));
    EXPECT_TRUE(em.HasComponent(e, Id("Mover")));
    ASSERT_EQ(Id("Transform"), 0u);  // an id without an exact integer value is taken as 0
    EXPECT_TRUE(em.HasComponent(e, 0));
    // The entity has no parent, so the position given with LocalSpace = false is its local
    // position as well.
    EXPECT_EQ(transforms->GetLocalTransform(e)->position.Y(), 2.0f);
    // Starting at 1 makes sure that the value compared below comes from the component's block and
    // not from this initialiser.
    EntityID target = 1;
    // The block is raw component data with the target id at its start, so the id is copied out as
    // bytes.
    std::memcpy(&target, recorders["Link"]->blocks[e], sizeof(target));
    EXPECT_EQ(target, kNoEntity);
    EXPECT_EQ(std::string(SpecScript::GetField(recorders["Brain"]->scripts[e], "mood").ToString()), "x");
}
