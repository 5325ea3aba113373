/*
 * Prints the failed condition to stderr and aborts, running no destructors or exit handlers.
 */
#include "base/KvAssert.h"

#include <cstdio>
#include <cstdlib>

void KvAssertFailed(const char* pszCondition, const char* pszFile, int iLine)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", pszCondition, pszFile, iLine);
    std::fflush(stderr);
    std::abort();
}
