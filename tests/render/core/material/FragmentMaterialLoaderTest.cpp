// The fragment material loader gives back only names it interned: a chunk released before it was
// finalised (a damaged archive) holds string offsets, which must not be released as symbols.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fFragmentMaterialType.h"
#include "render/core/material/fMaterialLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(FragmentMaterialLoaderRelease, AChunkReleasedBeforeItsNamesResolvedReleasesNoSymbol)
{
    SymbolTable::CreateGlobal();
    SymbolTable* symbols = SymbolTable::Global();
    {
        const SymbolHandle probe("LoaderProbeName");
        const int32_t before = symbols->RefCount(probe.Id());
        frFragmentMaterialTexture texture{probe.Id(), 0, 0, 0};
        frFragmentMaterialConstant constant;
        std::memset(&constant, 0, sizeof constant);
        constant.name = probe.Id();
        frFragmentMaterial record;
        std::memset(&record, 0, sizeof record);
        record.textureParameterCount = 1;
        record.textureParameters = &texture;
        record.constantParameterCount = 1;
        record.constantParameters = &constant;
        record.nameSymbol = probe.Id();
        FragmentMaterialLoader loader(&record);
        loader.ReleaseChunk(0);
        EXPECT_EQ(symbols->RefCount(probe.Id()), before);
        EXPECT_EQ(texture.name, 0u);
        EXPECT_EQ(record.nameSymbol, 0u);
    }
    SymbolTable::ReleaseGlobal();
}
