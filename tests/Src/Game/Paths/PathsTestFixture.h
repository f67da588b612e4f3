// The global symbol table that path types intern their names in, for the length of one test.
#pragma once

#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

namespace PathsTest
{
class PathsFixture : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};
} // namespace PathsTest
