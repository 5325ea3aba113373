#pragma once

#include "synthesis/Lagrange.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/Routers.h"

#include <cstddef>
#include <cstdint>

// The inner loops of the fast renderers. Each computes several frames at once, one frame per
// SIMD lane, with the instruction set the processor offers (chosen at run time). A lane does
// exactly the operations of the scalar renderers in their order and never fuses a multiply with
// an add, so every value comes out bit for bit as the scalar code gives it; the functions that
// have no exact vector form (atan2, cos, sin) are called per lane. The kernels work on one run
// of frames and are called for disjoint runs from several threads at once. Each kernel is a unit
// of its own (FastRoutedKernel.cpp, FastManualKernel.cpp, ...), compiled once per instruction
// set, over the lane code they share in FastLanes-inl.h.

// One channel of a source, read through ReadFractional's interpolation.
struct TFastChannel
{
    const LagrangeWeights* pWeights;
    const std::int16_t* pSamples;
    std::int32_t iCount;
};

// pOut[k] = ReadFractional(channel, pX[k]) for k < iSize.
void ReadFractionalMany(const TFastChannel& channel, const double* pX, double* pOut,
                        std::size_t iSize);

// Everything a routed pass's frames read and where they go.
struct TFastRoutedPass
{
    TFastChannel channel;
    // Where the route reports a piece (a line, a segment of a path: TRouter::GetLinearPiece,
    // GetCurvePiece), the positions are computed in lanes with the piece's own operations;
    // elsewhere the route is asked frame by frame.
    const TRouter* pRouter;
    TRoutedGeometry geometry;
    // The frames' values before the pass-wide scale; both null when they are not kept.
    double* pLeft;
    double* pRight;
    // The frame pLeft and pRight hold first: a pass in pieces keeps only the piece at hand.
    std::int32_t iValuesFirst = 0;
    // The manual delay curve's points, written at every frame that is a multiple of iStep;
    // iStep 0 writes none.
    double* pDelays;
    std::int32_t iStep;
    // When not null, receives the frames times dOutScale as interleaved 16-bit values: at a
    // scale of 1 the pass's result whenever its scale comes out as 1, at the pass's scale its
    // result in any case.
    std::int16_t* pOut;
    double dOutScale;
};

// The largest magnitude and the smallest limited distance met by a run of frames, each only
// replaced by a strictly larger (smaller) value, as the scalar pass keeps them.
struct TFastExtremes
{
    double dPeak;
    double dNearest;
};

void RoutedFrames(const TFastRoutedPass& pass, std::int32_t iFrom, std::int32_t iTo,
                  TFastExtremes& extremes);

// A manual pass: the left channel is the first channel, the right one the delayed channel read
// at the curve's delay.
struct TFastManualPass
{
    TFastChannel delayed;
    const std::int16_t* pFirst;
    const double* pCurve; // the manual delay curve's points, at least two
    std::int32_t iCurvePoints;
    double dRate;
    double* pLeft;
    double* pRight;
    std::int32_t iValuesFirst = 0; // as for the routed pass
    std::int16_t* pOut;            // as for the routed pass
};

void ManualFrames(const TFastManualPass& pass, std::int32_t iFrom, std::int32_t iTo, double& dPeak);

// An up-and-down pass over one channel: each output sample mixes the channel's late copy with
// its direct sample by the level curve.
struct TFastUpDownPass
{
    TFastChannel channel;
    const double* pCurve; // the level curve's points, at least two
    std::int32_t iCurvePoints;
    std::int32_t iOutput; // output samples
    double dRate;
    double dLag; // seconds
    double* pOut;
    // The output sample pOut holds first, as the routed pass's iValuesFirst.
    std::int32_t iOutFirst = 0;
};

void UpDownFrames(const TFastUpDownPass& pass, std::int32_t iFrom, std::int32_t iTo, double& dPeak);

// The last step of a pass: the frames iFrom .. iTo - 1 of pLeft (and pRight) multiplied by
// dScale in place and written truncated to 16 bits (ToSample16), interleaved when there are two
// channels.
void ScaleStereoFrames(double* pLeft, double* pRight, std::int16_t* pOut, std::int32_t iFrom,
                       std::int32_t iTo, double dScale);
void ScaleMonoFrames(double* pValues, std::int16_t* pOut, std::int32_t iFrom, std::int32_t iTo,
                     double dScale);

// As ScaleStereoFrames, but pLeft and pRight are only read: the scaled values go to pOut alone.
void PackStereoFrames(const double* pLeft, const double* pRight, std::int16_t* pOut,
                      std::int32_t iFrom, std::int32_t iTo, double dScale);

// The largest magnitude among the values iFrom .. iTo - 1 of pValues merged into dPeak (which
// only grows), and bNaN set when one of them is not a number.
void PeakMagnitude(const double* pValues, std::int32_t iFrom, std::int32_t iTo, double& dPeak,
                   bool& bNaN);

// The number of frames the kernels compute at once with the instruction set now in use.
std::size_t FastKernelLanes();

// The instruction sets the kernels run on: base/SimdTargets.h.
