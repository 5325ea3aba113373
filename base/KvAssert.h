#pragma once

// Preconditions of the block library. A broken one is a programming error: the program prints
// "Assertion failed: <condition>, file <file>, line <line>" and ends.

[[noreturn]] void KvAssertFailed(const char* pszCondition, const char* pszFile, int iLine);

#define KV_ASSERT(cond) ((cond) ? (void)0 : KvAssertFailed(#cond, __FILE__, __LINE__))
