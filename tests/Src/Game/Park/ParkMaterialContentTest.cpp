// The shipped content's materials as its descriptions give them: the path surfaces' and decals'
// materials are real ones, and every mesh drawn through an extrusion manager (the paths' kerbs,
// railings, posts and end pieces, the coaster track's parts, the tube support set's tubes and
// pieces) draws with a material of the extrusion program whose image is a patterned texture of its
// own, kept in the main archive.
#include "tests/support/TestPaths.h"
#include "tools/kestro_archive/MaterialContentWriter.h"
#include "tools/kestro_archive/Model2SetWriter.h"
#include "tools/kestro_archive/SupportSetContentWriter.h"

#include <gtest/gtest.h>
#include <yajl/yajl_tree.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string ContentMaterialText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A parsed JSON file, freed with the holder.
struct ContentMaterialJson
{
    explicit ContentMaterialJson(const std::string& path)
    {
        const std::string text = ContentMaterialText(path);
        char error[256] = {};
        root = yajl_tree_parse(text.c_str(), error, sizeof(error));
        why = error;
    }
    ~ContentMaterialJson() { yajl_tree_free(root); }
    ContentMaterialJson(const ContentMaterialJson&) = delete;
    ContentMaterialJson& operator=(const ContentMaterialJson&) = delete;
    yajl_val Get(yajl_val at, const char* key) const
    {
        const char* path[] = {key, nullptr};
        return at ? yajl_tree_get(at, path, yajl_t_any) : nullptr;
    }
    yajl_val root = nullptr;
    std::string why;
};

std::vector<std::string> ContentMaterialStrings(yajl_val list)
{
    std::vector<std::string> out;
    if (YAJL_IS_ARRAY(list))
        for (size_t i = 0; i < list->u.array.len; ++i)
            if (YAJL_IS_STRING(list->u.array.values[i]))
                out.push_back(YAJL_GET_STRING(list->u.array.values[i]));
    return out;
}

// The start-up description's materials, resident textures, the names its blocks of an entry type
// point at, and the models of its model sets by name with their materials.
struct StartupMaterialContent
{
    std::map<std::string, MaterialContentWriter::NamedMaterial> materials;
    std::set<std::string> residentTextures;
    std::map<std::string, std::vector<std::string>> modelMaterials;

    void Read(const std::string& descriptionPath)
    {
        ContentMaterialJson description(descriptionPath);
        ASSERT_NE(description.root, nullptr) << descriptionPath << ": " << description.why;
        for (const std::string& text : ContentMaterialStrings(description.Get(description.root, "fragmentMaterials")))
        {
            MaterialContentWriter::NamedMaterial m;
            ASSERT_TRUE(MaterialContentWriter::ParseMaterial(text, m)) << text;
            EXPECT_TRUE(materials.emplace(m.name, m).second) << "named twice: " << m.name;
        }
        for (const std::string& text : ContentMaterialStrings(description.Get(description.root, "residentTextures")))
            residentTextures.insert(text.substr(0, text.find('=')));
        const std::string folder = descriptionPath.substr(0, descriptionPath.find_last_of('/') + 1);
        for (const std::string& file : ContentMaterialStrings(description.Get(description.root, "models2")))
            ReadModels(folder + file);
        // The entries of each type, then the strings their blocks point at.
        const yajl_val entries = description.Get(description.root, "entries");
        ASSERT_TRUE(YAJL_IS_ARRAY(entries));
        std::map<std::string, std::string> typeOfEntry;
        for (size_t i = 0; i < entries->u.array.len; ++i)
        {
            const yajl_val e = entries->u.array.values[i];
            const yajl_val id = description.Get(e, "id"), type = description.Get(e, "type");
            if (YAJL_IS_STRING(id) && YAJL_IS_STRING(type))
                typeOfEntry[YAJL_GET_STRING(id)] = YAJL_GET_STRING(type);
        }
        const yajl_val parts = description.Get(description.root, "parts");
        ASSERT_TRUE(YAJL_IS_ARRAY(parts));
        for (size_t p = 0; p < parts->u.array.len; ++p)
        {
            const yajl_val blocks = description.Get(parts->u.array.values[p], "blocks");
            for (size_t b = 0; YAJL_IS_ARRAY(blocks) && b < blocks->u.array.len; ++b)
            {
                const yajl_val block = blocks->u.array.values[b];
                const yajl_val entry = description.Get(block, "entry"), data = description.Get(block, "data");
                if (!YAJL_IS_STRING(entry) || !YAJL_IS_ARRAY(data))
                    continue;
                std::vector<std::string>& names = pointedAt[typeOfEntry[YAJL_GET_STRING(entry)]];
                for (size_t d = 0; d < data->u.array.len; ++d)
                {
                    const yajl_val s = description.Get(data->u.array.values[d], "stringPointer");
                    if (YAJL_IS_STRING(s))
                        names.push_back(YAJL_GET_STRING(s));
                }
            }
        }
    }

    void ReadModels(const std::string& path)
    {
        ContentMaterialJson models(path);
        ASSERT_NE(models.root, nullptr) << path << ": " << models.why;
        std::vector<std::pair<std::string, Model2SetWriter::Description>> sets;
        std::vector<std::pair<std::string, Model2SetWriter::BufferSet>> streams;
        std::string error;
        ASSERT_TRUE(Model2SetWriter::ParseModels(models.root, sets, streams, error)) << path << ": " << error;
        for (const auto& [set, d] : sets)
            for (const Model2SetWriter::Model& model : d.models)
            {
                std::vector<std::string>& names = modelMaterials[model.name];
                EXPECT_TRUE(names.empty()) << "model named twice: " << model.name;
                for (const Model2SetWriter::Material& m : model.materials)
                    names.push_back(m.name);
            }
    }

    std::map<std::string, std::vector<std::string>> pointedAt;
};

// Each model is in the content's sets, and draws with materials of the extrusion program whose
// image is a resident texture no other material draws with; the number of images they use.
template <typename Names>
size_t ExpectExtrusionMaterials(const StartupMaterialContent& content, const Names& models)
{
    std::map<std::string, std::string> textureOwners;
    for (const std::string& model : models)
    {
        SCOPED_TRACE(model);
        const auto materials = content.modelMaterials.find(model);
        if (materials == content.modelMaterials.end() || materials->second.empty())
        {
            ADD_FAILURE() << "no model of the content's sets, or one without materials";
            continue;
        }
        for (const std::string& name : materials->second)
        {
            SCOPED_TRACE(name);
            const auto it = content.materials.find(name);
            if (it == content.materials.end())
            {
                ADD_FAILURE() << "no such material";
                continue;
            }
            EXPECT_EQ(it->second.material.effect, "Extrusion");
            if (it->second.slotTextures.size() != 1 || it->second.material.textures.size() != 1)
            {
                ADD_FAILURE() << "not one patterned image";
                continue;
            }
            const std::string& texture = it->second.slotTextures[0];
            EXPECT_EQ(it->second.material.textures[0].name, "t_image");
            EXPECT_TRUE(content.residentTextures.count(texture)) << texture << " is not kept in the main archive";
            const auto [owner, fresh] = textureOwners.emplace(texture, name);
            EXPECT_TRUE(fresh || owner->second == name) << texture << " is " << owner->second << "'s image too";
        }
    }
    return textureOwners.size();
}

TEST(ParkMaterialContent, PathSurfacesAndDecalsDrawWithRealMaterials)
{
    StartupMaterialContent content;
    ASSERT_NO_FATAL_FAILURE(content.Read(KESTRO_GAME_STARTUP_DESCRIPTION));
    const std::vector<std::string>& names = content.pointedAt["pmat"];
    // Two path materials: surface, preview, refused, three decals, underside, fascia each.
    ASSERT_EQ(names.size(), 16u);
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        const auto it = content.materials.find(name);
        ASSERT_NE(it, content.materials.end()) << "the fallback would stand in";
        EXPECT_NE(it->second.material.effect, "Fallback");
        EXPECT_FALSE(it->second.material.textures.empty()) << "no image";
    }
}

TEST(ParkMaterialContent, PathExtrusionMeshesDrawWithPatternedMaterialsOfTheExtrusionProgram)
{
    StartupMaterialContent content;
    ASSERT_NO_FATAL_FAILURE(content.Read(KESTRO_GAME_STARTUP_DESCRIPTION));
    const std::vector<std::string>& meshes = content.pointedAt["pext"];
    // The kerb's and the railing's edge, post and end meshes.
    ASSERT_EQ(meshes.size(), 6u);
    EXPECT_EQ(ExpectExtrusionMaterials(content, meshes), 6u) << "a material each for the edges, posts and end pieces";
}

// The park's own model sets: the track's parts (the track mesh's drawn parts: every part but the
// marker, the supports it stands on and the profile they are solved against) and the support
// set's tubes and pieces, all drawn through extrusion managers, with materials of their own.
TEST(ParkMaterialContent, TheTracksAndSupportsMeshesDrawWithPatternedMaterialsOfTheExtrusionProgram)
{
    StartupMaterialContent content;
    ASSERT_NO_FATAL_FAILURE(content.Read(KESTRO_GAME_STARTUP_DESCRIPTION));
    const std::string track = std::string(KESTRO_GAME_PREFABS) + "/../track/";
    ASSERT_NO_FATAL_FAILURE(content.ReadModels(track + "CoasterTrackParts.json"));
    ASSERT_NO_FATAL_FAILURE(content.ReadModels(track + "SupportTubeParts.json"));
    std::set<std::string> drawn;
    std::istringstream mesh(ContentMaterialText(track + "Coaster.trackmesh"));
    std::string line;
    while (std::getline(mesh, line))
    {
        std::istringstream words(line);
        std::string keyword, name, model;
        int kind = 0;
        if (words >> keyword >> name >> model >> kind && keyword == "part" && model != "-" && kind != 12 && kind != 13)
            drawn.insert(model);
    }
    EXPECT_EQ(drawn.size(), 8u) << "rail strips, spine, sleepers, chain, brake fins, booster tyres, end caps, post";
    const SupportSetContentWriter::Set set = SupportSetContentWriter::ParkSet();
    for (const auto& c : set.columnTypes)
        drawn.insert({c.tube, c.capModel1, c.capModel2});
    for (const auto& f : set.footerTypes)
        drawn.insert({f.model, f.foundationTube});
    for (const auto& b : set.braceTypes)
        drawn.insert({b.levelTube, b.jointModel, b.slantedTube, b.slantedEndModel});
    for (const auto& b : set.bendPieces)
        drawn.insert(b.model);
    for (const auto& p : set.pieceTypes)
        drawn.insert(p.model);
    drawn.erase("");
    EXPECT_EQ(drawn.size(), 22u) << "and the support set's five tubes and nine pieces";
    // With the paths' meshes: no two materials of all three share an image.
    const std::vector<std::string>& paths = content.pointedAt["pext"];
    drawn.insert(paths.begin(), paths.end());
    EXPECT_EQ(ExpectExtrusionMaterials(content, drawn), 11u)
        << "the paths' six, the track's steel, sleepers and fittings, the supports' steel and footings";
}
} // namespace
