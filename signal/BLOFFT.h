#pragma once

// The steps of the block transform, for Block's members and for tests that check a step on its
// own. A real block of N samples is transformed as a complex transform of N/2 points of the
// packed even/odd samples followed by a split step; the twiddles come from tables that each
// thread builds for one block size and one direction and keeps until either changes.

// M with 2^M == N; a size that is not a power of two is a programming error and ends the
// program.
int ExactLog2(int N);

// Fills entries 0 .. T-1 of both tables by a rotation recurrence: CosTable[i] = cos(2 pi i / T),
// SinTable[i] = -sin(2 pi i / T).
void MakeTables(int T, double* SinTable, double* CosTable);

// The bit-reversal permutation of n entries of both arrays.
void BitReverse(int n, double* re, double* im);

// In-place complex transform of n = 2^M points, normalised by 1/sqrt(n); the inverse has the
// opposite exponent sign. The tables are those MakeTables builds with T = n.
void ComplexFft(int M, int n, bool bInverse, double* re, double* im, const double* SinTable,
                const double* CosTable);

// Turns the h-point transform Z of z[m] = x[2m] + i x[2m+1] in re/im (entries 0 .. h-1) into
// the spectrum of the 2h real samples, in the block's packed scale 2/sqrt(2h) for bins 1 .. h-1;
// re[0] and re[h] receive half of bin 0's and of the Nyquist bin's value, which the caller
// finishes. Writes entries 0 .. h of re and im. SplitCos/SplitSin hold cos(pi k / h) and
// -sin(pi k / h) for k = 0 .. h-1; the dummies are scratch of h + 1 entries each.
void RealSplit(int h, const double* SplitCos, const double* SplitSin, double* re, double* im,
               double* RealDummy, double* ImagDummy);

// Releases the calling thread's tables; the next transform builds them again.
void FreeTables();

// Releases the transform tables of the thread it lives on when it is destroyed: one is kept
// beside each thread's tables, so they go when the thread (for the main thread: the program)
// ends.
class CTablesKiller
{
public:
    CTablesKiller() = default;
    CTablesKiller(const CTablesKiller&) = delete;
    CTablesKiller& operator=(const CTablesKiller&) = delete;
    ~CTablesKiller();
};
