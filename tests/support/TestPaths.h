// Where a test or benchmark program finds the tree's data files and the build's tools. Each path
// is a macro (KESTRO_TESTS_DIR, KESTRO_ARCHIVE_TOOL, ...) that kestro_test_paths defines for the
// programs that have it, expanding to a call of KestroTestPath.
#pragma once

// The path registered for this program under the name; stops the program when it has none.
const char* KestroTestPath(const char* name);
