// The samples behind the sample pointer: big-endian signed values, the null
// and out-of-range cases, and pointers that do not name a whole buffer.
#include "host/sample_buffer.h"

#include <gtest/gtest.h>

#include "address_map.h"

namespace {

alignas(4) UBYTE buffer[SAMPLE_VALUES * 2 + 8];

class SampleBufferTest : public ::testing::Test {
protected:
    void TearDown() override {
        samplePointer = 0;
        UnmapAddress(buffer);
    }
};

}  // namespace

TEST_F(SampleBufferTest, NoPointerMeansSilence) {
    EXPECT_EQ(nullptr, currentSampleBuffer());
    EXPECT_EQ(0, sampleValue(nullptr, 0));
    EXPECT_EQ(0, sampleValue(nullptr, 5));
}

TEST_F(SampleBufferTest, ValuesAreBigEndianSigned) {
    const struct {
        ULONG index;
        UWORD stored;
        WORD value;
    } cases[] = {
        {0, 0x0102, 258}, {1, 0x7FFF, 32767}, {2, 0x8000, -32768}, {3, 0xFFFF, -1}, {1023, 0xFF00, -256},
    };
    for (const auto& c : cases) PutBE16(buffer + 2 * c.index, c.stored);
    samplePointer = MapAddress(buffer, sizeof buffer);
    const SampleBuffer* samples = currentSampleBuffer();
    ASSERT_EQ(static_cast<const void*>(buffer), static_cast<const void*>(samples));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.value, sampleValue(samples, c.index));
    }
    // Past the last value: silence, whatever lies behind it.
    PutBE16(buffer + 2 * SAMPLE_VALUES, 0x1234);
    EXPECT_EQ(0, sampleValue(samples, SAMPLE_VALUES));
    EXPECT_EQ(0, sampleValue(samples, 0xFFFFFFFFu));
}

TEST_F(SampleBufferTest, APointerIsReadAfreshEachTime) {
    PutBE16(buffer, 0x0001);
    PutBE16(buffer + 4, 0x0002);
    const APTR32 base = MapAddress(buffer, sizeof buffer);
    samplePointer = base;
    EXPECT_EQ(1, sampleValue(currentSampleBuffer(), 0));
    samplePointer = base + 4;
    EXPECT_EQ(2, sampleValue(currentSampleBuffer(), 0));
}

TEST_F(SampleBufferTest, APointerThatNamesNoWholeBufferIsNone) {
    const APTR32 base = MapAddress(buffer, 100);  // mapped, but far shorter than 1024 values
    samplePointer = base;
    EXPECT_EQ(nullptr, currentSampleBuffer());
    samplePointer = 0x7FFFFFF0u;  // nothing mapped there
    EXPECT_EQ(nullptr, currentSampleBuffer());
    MapAddress(buffer, sizeof buffer);
    samplePointer = base + 1;  // odd: not on a value boundary
    EXPECT_EQ(nullptr, currentSampleBuffer());
    samplePointer = base;
    EXPECT_NE(nullptr, currentSampleBuffer());
}
