#include "sound/SampleBuffer.h"

#include <gtest/gtest.h>

#include <new>

namespace
{

// A 1 GiB 8-bit source gives 2^30 frames; two channels of them are more values than a buffer
// counts. That is refused like memory that is not there, with no overflow on the way.
TEST(NewSampleBuffer, MoreValuesThanTheCountHoldsAreRefusedAsAnAllocationFailure)
{
    EXPECT_THROW(NewSampleBuffer(1 << 30, 2, 44100), std::bad_alloc);
    EXPECT_THROW(NewSampleBuffer(-1, 2, 44100), std::bad_alloc);
    const TSampleBuffer buffer = NewSampleBuffer(3, 2, 8000);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer.iCount, 6);
    EXPECT_EQ(buffer.iChannels, 2);
    EXPECT_EQ(buffer.iRate, 8000);
}

} // namespace
