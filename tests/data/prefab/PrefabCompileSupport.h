// Specifications of the engine's Transform and EntityName and a few test components, and
// compilation of prefab definitions written as script tables against them.
#pragma once

#include "../spec/SpecTestSupport.h"

#include "data/prefab/EngineSpecDefs.h"
#include "data/prefab/PrefabCompileContext.h"
#include "data/prefab/PrefabImage.h"
#include "data/prefab/PublicProperties.h"

class PrefabCompileFixture : public SpecFixture
{
protected:
    void SetUp() override
    {
        SpecFixture::SetUp();
        lookup.specs["Transform"] = CompileChunk(kTransformSpecDefSource);
        lookup.specs["EntityName"] = CompileChunk(kEntityNameSpecDefSource);
        lookup.specs["Mover"] = Compile("{Properties = {{Name = 'speed', Type = 'float'}}}");
        lookup.specs["Light"] = Compile("{Properties = {{Name = 'level', Type = 'int32', Default = 1}}}");
        lookup.specs["Brain"] = Compile("{IsLuaComponent = true, Properties = {{Name = 'mood', Type = 'string', Optional = true}}}");
        lookup.specs["Tag"] = Compile("{Properties = {}}");
        lookup.specs["Link"] = Compile("{Properties = {{Name = 'target', Type = 'entity', Optional = true}}}");
    }
    void TearDown() override
    {
        for (Kestro::PrefabRes::Prefab* p : images)
            MemFree(p);
        images.clear();
        SpecFixture::TearDown();
    }
    const ComponentSpec* CompileChunk(const char* source)
    {
        std::string chunk(source);
        return Compile("(function() " + chunk + " end)()");
    }
    // Compiles the table held by the global `name`; the image lives as long as the fixture.
    const Kestro::PrefabRes::Prefab* CompileDefinition(const LuaRef& table, const char* rootPath, std::string* error)
    {
        fStringA text;
        PrefabCompileContext context(lookup, types, properties, table, fStringA(rootPath));
        Kestro::PrefabRes::Prefab* image = context.Compile(text, nullptr);
        if (error)
            *error = text.CStr();
        if (image)
            images.push_back(image);
        return image;
    }
    // Compiles and registers a base prefab under its name, with its flattened table.
    const Kestro::PrefabRes::Prefab* AddBase(const char* name, const std::string& definition)
    {
        const LuaRef table = Eval(definition);
        std::string error;
        const Kestro::PrefabRes::Prefab* image = CompileDefinition(table, name, &error);
        EXPECT_NE(image, nullptr) << error;
        lookup.prefabs[name] = image;
        lookup.tables[name] = table;
        return image;
    }
    PublicPropertyCompiler properties{compilers};
    std::vector<Kestro::PrefabRes::Prefab*> images;
};
