// The readers of loaded resource data, run over every datum a fuzzed archive linked: world
// descriptions, language pack maps, splines, asset packages, stream manager specifications,
// prepared statements, merge details, SpecDefs and component specifications, name lists, prefab
// images, models' physics descriptions and the park's rating settings. Each reader runs as the program runs it, on data the
// archive accepted: whatever it follows must be the archive's own bytes.
#pragma once

#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/PreparedStatement.h"
#include "data/prefab/PrefabImage.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecNameList.h"
#include "data/spec/SpecValueTypeSet.h"
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/core/worlds/WorldDescription.h"
#include "simulation/physics/ModelPhysicsResource.h"

#include <cstring>

namespace FuzzLoadedData
{
// Bytes read are summed into a sink the optimiser cannot drop.
inline volatile uint64_t g_sink = 0;

// strlen walks to the terminating zero, so a text that lacks one is read past its end here, where
// the run can notice it. The length goes into the volatile sink to keep the walk from being
// optimised away. Null is accepted because many of the records' texts are optional.
inline void Touch(const char* text)
{
    if (text)
        g_sink = g_sink + std::strlen(text);
}

// A null array counts as empty whatever its count says, and a null entry is passed over by Touch.
// The array pointer is tested on each turn, before the element is read.
inline void TouchAll(const char* const* names, uint32_t count)
{
    for (uint32_t i = 0; names && i < count; ++i)
        Touch(names[i]);
}

inline void ReadWorld(const void* data)
{
    // Decode fills d from the raw record. When it refuses the data, d is left alone and nothing
    // more is read.
    WorldLoadDescription d;
    if (!WorldDescription::Decode(data, d))
        return;
    TouchAll(d.archives, d.archiveCount);
    TouchAll(d.assetPackages, d.assetPackageCount);
    TouchAll(d.entitiesA, d.entityCountA);
    TouchAll(d.entitiesB, d.entityCountB);
    // Each conditional entry carries its own archive list and count, so the lists are walked one
    // by one inside the outer loop.
    for (uint32_t i = 0; i < d.conditionalArchiveCount; ++i)
    {
        Touch(d.conditionalArchives[i].contentPath);
        TouchAll(d.conditionalArchives[i].archives, d.conditionalArchives[i].archiveCount);
    }
    for (uint32_t i = 0; i < d.gameplayDataCount; ++i)
        Touch(d.gameplayData[i].name);
    Touch(d.scriptModule);
    Touch(d.lodParamsName);
}

inline void ReadLanguages(const void* data)
{
    const auto* map = static_cast<const LanguagePackMap*>(data);
    // The bound is inclusive, so the lookup also runs with the unknown language, and each language
    // is tried with two plain locales and the unknown one. That covers exact matches, fallbacks
    // and misses in Find.
    for (LanguageId language = 0; language <= kLanguageIdUnknown; ++language)
        for (LocaleId locale : {LocaleId(0), LocaleId(5), kLocaleIdUnknown})
        {
            bool exact = false;
            // Find gives null when nothing matches. The exact flag is asked for so that the lookup
            // fills it, but its value is not used.
            if (const LanguagePackEntry* entry = LanguagePackMap::Find(map, language, locale, &exact))
            {
                // A content folder takes the language and region names as texts.
                const fStringA language(entry->languageName), region(entry->regionName);
                // Here language is the string built just above, which hides the loop's language id
                // inside this block.
                g_sink = g_sink + language.Length() + region.Length();
                for (const char* text : {entry->name, entry->text24, entry->text40, entry->text56, entry->text64,
                                         entry->text72})
                    Touch(text);
            }
        }
}

inline void ReadSpline(const void* data)
{
    // The record is used in place, without a copy. Each segment overwrites the same curve and the
    // result is dropped: the reads GetSegment makes are what matters.
    const auto& res = *static_cast<const SplineRes*>(data);
    fBezierCurve curve;
    for (uint32_t i = 0; i < res.SegmentCount(); ++i)
        SplineRes::GetSegment(res, i, curve);
}

inline void ReadStatement(const PreparedStatementDesc* desc)
{
    // The statement builds its default parameter values from the record as it is made.
    PreparedStatement statement(nullptr, desc);
    // desc must not be null. ReadAll passes either a datum it has tested or the address of an
    // element in a collection's array.
    Touch(desc->name);
    Touch(desc->sql);
}

inline void ReadSpec(const SpecValueTypeSet& types, const ComponentSpec* spec)
{
    // Working out the layout walks the specification's properties with the shared value types; the
    // resulting size only feeds the sink.
    g_sink = g_sink + GetStructLayout(types, spec).size;
    TouchAll(spec->names, spec->propertyCount);
    // features and featureCounts run in parallel: list l holds featureCounts[l] names.
    for (uint32_t l = 0; l < ComponentSpec::FeatureListCount; ++l)
        TouchAll(spec->features[l], spec->featureCounts[l]);
}

// Reads the node's own arrays first, then calls itself for each child, so a whole prefab is
// covered from its root. The node must not be null; transform, module and properties may be.
inline void ReadPrefabNode(const SpecValueTypeSet& types, const Kestro::PrefabRes::CompiledPrefabNode* node)
{
    TouchAll(node->componentNames, node->componentCount);
    // Names, ids and parameter blocks are parallel arrays that share componentCount. A parameter
    // pointer is only compared with null here, as its size depends on the component's
    // specification, which this walk does not look up.
    for (uint32_t i = 0; i < node->componentCount; ++i)
        g_sink = g_sink + uint32_t(node->componentIds[i]) + (node->componentParams[i] != nullptr);
    if (node->transform)
        g_sink = g_sink + static_cast<const Kestro::PrefabRes::PrefabTransformBlock*>(node->transform)->useTransform;
    if (node->module)
        Touch(node->module->name);
    if (const Kestro::PrefabRes::PublicPropertyBlock* block = node->properties)
        for (uint32_t i = 0; i < block->propertyCount; ++i)
        {
            Touch(block->names[i]);
            // The property's kind selects a value type, and that type reads the field data to give
            // its storage layout. The masks are read only when the block has slots, so a block
            // with slotCount 0 may come without a mask array.
            g_sink = g_sink + types.Get(int32_t(block->kinds[i])).GetStorageLayout(block->fieldData[i], 8).size +
                     (block->slotCount ? block->propertyMasks[i] : 0);
        }
    TouchAll(node->childNames, node->childCount);
    for (uint32_t i = 0; i < node->childCount; ++i)
        ReadPrefabNode(types, node->children[i]);
}

// The mesh path builder's walk: every triangle-mesh vertex and index of every body.
inline void ReadModel(const void* data)
{
    // A record without a physics description is valid: the null test in the loop below then ends
    // it before the first body.
    const fPhysics::PhysicsDescription* physics = static_cast<const ModelPhysicsRecord*>(data)->physics;
    for (uint32_t b = 0; physics && b < physics->bodyCount; ++b)
    {
        const fPhysics::PhysicsShapeList& list = physics->bodies[b].shapeList;
        for (uint32_t s = 0; s < list.count; ++s)
        {
            const fPhysics::PhysicsShapeRecord& shape = list.shapes[s];
            // Vertices are stored as three floats each, so 4 vertices mean 12 reads. Comparing
            // with zero turns each float into 0 or 1, because converting a NaN or a very large
            // float straight to an integer is undefined.
            for (uint32_t v = 0; shape.meshVertices && v < shape.meshVertexCount * 3; ++v)
                g_sink = g_sink + uint64_t(shape.meshVertices[v] != 0.0f);
            // An index counts vertices, not floats: index 5 reads meshVertices[15], the first
            // float of that vertex. Two triangles give 6 indices to follow.
            for (uint32_t i = 0; shape.meshIndices && i < shape.meshTriangleCount * 3; ++i)
                g_sink = g_sink + uint64_t(shape.meshVertices[3 * shape.meshIndices[i]] != 0.0f);
        }
    }
}

// Runs the reader of each linked datum's type.
inline void ReadAll(ResourcePackedArchive* archive)
{
    // Built at the first call and shared by all later inputs, so it must hold nothing that points
    // into an archive.
    static SpecValueTypeSet types;
    for (uint32_t e = 0; e < archive->EntryCount(); ++e)
    {
        const void* data = archive->Entry(e)->Data();
        const ResourceTypeDesc* type = archive->EntryType(e);
        // An entry can lack data or a type; both are needed below, since the type's name picks the
        // reader and the readers dereference the data.
        if (!data || !type)
            continue;
        // The name decides how the untyped data is cast, so each string below must stay paired
        // with the struct its loader accepts. A type not listed is passed over.
        const char* name = type->Name().CStr();
        if (!std::strcmp(name, "WorldDesc"))
            ReadWorld(data);
        else if (!std::strcmp(name, "LanguagePackMap"))
            ReadLanguages(data);
        else if (!std::strcmp(name, "SplineRes"))
            ReadSpline(data);
        else if (!std::strcmp(name, "AssetPackageRes"))
            Touch(static_cast<const Resource::AssetPackageResData*>(data)->path);
        else if (!std::strcmp(name, "StreamManagerSpec"))
        {
            // A new manager for each specification, destroyed at the end of this block, so one
            // entry's groups do not carry over to the next.
            Resource::StreamManager streams;
            streams.ConfigureGroups(static_cast<const Resource::StreamManagerSpecData*>(data), uint64_t(1) << 30);
        }
        else if (!std::strcmp(name, "PreparedStatement"))
            ReadStatement(static_cast<const PreparedStatementDesc*>(data));
        else if (!std::strcmp(name, "PreparedStatementCollection"))
        {
            // The statements lie in the collection as one array of records, not of pointers, hence
            // the address of each element.
            const auto* collection = static_cast<const PreparedStatementCollectionDesc*>(data);
            for (uint32_t i = 0; i < collection->count; ++i)
                ReadStatement(&collection->statements[i]);
        }
        else if (!std::strcmp(name, "MergeDetails"))
        {
            // Three name lists, each with its own count, and an alias that may be null.
            const auto* details = static_cast<const MergeDetailsDesc*>(data);
            TouchAll(details->tables, details->tableCount);
            TouchAll(details->views, details->viewCount);
            TouchAll(details->statements, details->statementCount);
            Touch(details->alias);
        }
        else if (!std::strcmp(name, "SpecDef") || !std::strcmp(name, "ComponentSpec"))
            ReadSpec(types, static_cast<const ComponentSpec*>(data));
        else if (!std::strcmp(name, "EnumNamer"))
        {
            // Whether the name is found does not matter; the search is run for the names it
            // compares on the way, and the index is dropped.
            uint32_t index = 0;
            FindNameIndex(static_cast<const SpecNameList*>(data), "Default", &index);
        }
        else if (!std::strcmp(name, "Prefab"))
            ReadPrefabNode(types, static_cast<const Kestro::PrefabRes::CompiledPrefabNode*>(data));
        else if (!std::strcmp(name, ModelPhysicsResourceType::kTypeName))
            ReadModel(data);
        else if (!std::strcmp(name, "ParkRatingSettings"))
            g_sink = g_sink + static_cast<const Game::Park::ParkRatingSettings*>(data)->RatingLimit;
    }
}
} // namespace FuzzLoadedData
