// The grid landscape and the spin, driven from hand-made sample buffers.
#include <gtest/gtest.h>

#include <array>

#include "host/sample_buffer.h"
#include "vis/audio_analysis.h"

namespace {

// A buffer of 1024 big-endian signed 16-bit values, as the host lays it out.
struct FakeSamples {
    // Aligned because buffer() views these bytes as a SampleBuffer, which a plain byte array need
    // not be aligned for. Zeroed, so a new buffer is silence.
    alignas(4) std::array<UBYTE, SAMPLE_VALUES * 2> bytes{};

    // `index` counts values, not pairs or bytes: pair k has its left value at 2k and its right one
    // at 2k + 1.
    void set(ULONG index, WORD value) { PutBE16(&bytes[index * 2], UWORD(value)); }
    void fill(WORD value) {
        for (ULONG i = 0; i < SAMPLE_VALUES; ++i) set(i, value);
    }
    // The same value in both channels of the first `pairs` pairs, silence after.
    void pairs(int count, WORD value) {
        fill(0);
        for (int k = 0; k < count; ++k) {
            set(ULONG(2 * k), value);
            set(ULONG(2 * k + 1), value);
        }
    }
    const SampleBuffer* buffer() const { return reinterpret_cast<const SampleBuffer*>(bytes.data()); }
};

class AudioAnalysis : public testing::Test {
protected:
    void SetUp() override {
        // The mesh and the motion are globals that outlive a test, so each test starts them anew:
        // speed 1, remembered energy 0, flat grid.
        gridMesh = GridMesh{};
        motionState = MotionState{0.0f, 1.0f, 0};
        initGrid();
    }
    FakeSamples samples;
};

TEST_F(AudioAnalysis, RestPositionsAreOffCentreInY) {
    // Indices run from 0 to 49 and 25 is taken off, which gives -25 to 24; the second coordinate
    // is one higher throughout, so node [25][25] rests at (0, 1).
    EXPECT_EQ(gridMesh.nodes[0][0].position[0], -25.0f);
    EXPECT_EQ(gridMesh.nodes[0][0].position[1], -24.0f);
    EXPECT_EQ(gridMesh.nodes[49][49].position[0], 24.0f);
    EXPECT_EQ(gridMesh.nodes[49][49].position[1], 25.0f);
    EXPECT_EQ(gridMesh.nodes[25][25].position[0], 0.0f);
    EXPECT_EQ(gridMesh.nodes[25][25].position[1], 1.0f);
    EXPECT_EQ(gridMesh.nodes[7][3].colour[0], 0.0f);
    EXPECT_EQ(gridMesh.nodes[7][3].peak, 0.0f);
}

TEST_F(AudioAnalysis, SilenceKeepsTheGridFlatAndSpinsOneDegreeAFrame) {
    samples.fill(0);
    // Three frames are enough: 0.3 falls to 0.05, then to -0.2, and is then lifted to the height
    // 0.
    gridMesh.nodes[10][10].peak = 0.3f;  // falls to 0 and stays there
    // Silence has energy 0. That is no rise from 0, so the remembered energy drops by 2 to -2; in
    // the next frame 0 is a rise from -2 and is stored as it is. The speed is 1 either way.
    const LONG expectedEnergy[] = {-2, 0, -2, 0};
    for (int frame = 0; frame < 4; ++frame) {
        updateGrid(samples.buffer());
        updateMotion(samples.buffer(), 1);
        EXPECT_EQ(motionState.previousEnergy, expectedEnergy[frame]) << "frame " << frame;
        EXPECT_EQ(motionState.spinSpeed, 1.0f);
        EXPECT_EQ(motionState.spinAngle, float(frame + 1));
    }
    for (const auto& row : gridMesh.nodes)
        for (const GridNode& node : row) {
            EXPECT_EQ(node.colour[0], 0.0f);
            EXPECT_EQ(node.peak, 0.0f);
        }
}

TEST_F(AudioAnalysis, FullScaleInputGivesTopEnergyHeightAndGrey) {
    // The signs alternate pair by pair but the magnitude is the same everywhere, so a node's
    // result does not depend on which two neighbouring values it reads. -32767 instead of -32768
    // keeps the magnitudes equal.
    for (ULONG i = 0; i < SAMPLE_VALUES; ++i) samples.set(i, i % 4 < 2 ? 32767 : -32767);
    updateGrid(samples.buffer());
    updateMotion(samples.buffer(), 1);

    // Each sample counts 32767 / 1000 = 32, so a channel sums to 512 * 32 = 16384, and 16384 / 102
    // = 160 in whole numbers. The speed is 160 / 5 + 1 = 33.
    EXPECT_EQ(motionState.previousEnergy, 160);
    EXPECT_EQ(motionState.spinSpeed, 33.0f);
    int inside = 0;
    for (int r = 0; r < GRID_SIZE; ++r)
        for (int c = 0; c < GRID_SIZE; ++c) {
            const float dr = float(r - 25), dc = float(c - 25);
            const GridNode& node = gridMesh.nodes[r][c];
            // Squared distances are whole numbers: 626 = 25² + 1² is the largest that still reads
            // inside the buffer, 628 = 22² + 12² the first that does not.
            if (dr * dr + dc * dc < 627.0f) {
                ++inside;
                // The peak is the mean of the two magnitudes over 5000, 32767 / 5000; the grey is
                // their sum over 17000, 65534 / 17000.
                EXPECT_NEAR(node.peak, 6.5534f, 1e-4f) << r << "," << c;
                EXPECT_NEAR(node.colour[0], 3.8549f, 1e-4f) << r << "," << c;
                EXPECT_EQ(node.colour[1], node.colour[0]);
                EXPECT_EQ(node.colour[2], node.colour[0]);
            } else {
                // Beyond the buffer's last value: silence.
                EXPECT_EQ(node.peak, 0.0f) << r << "," << c;
                EXPECT_EQ(node.colour[0], 0.0f) << r << "," << c;
            }
        }
    // 1963 nodes. The whole disc has 1969 points, but the six with a row or column offset of +25
    // fall off the grid, whose offsets end at 24.
    EXPECT_EQ(inside, 2500 - 537);
}

TEST_F(AudioAnalysis, IndexEndsReadTheFirstAndLastPair) {
    // The centre reads values 0 and 1; |-32768| counts as 32768.
    samples.fill(0);
    samples.set(0, -32768);
    samples.set(1, 17000);
    updateGrid(samples.buffer());
    EXPECT_FLOAT_EQ(gridMesh.nodes[25][25].colour[0], 32768.0f / 17000.0f + 1.0f);
    EXPECT_FLOAT_EQ(gridMesh.nodes[25][25].peak, (32768.0f / 5000.0f + 17000.0f / 5000.0f) * 0.5f);
    // Only values 0 and 1 are set, so even the centre's nearest neighbour reads silence.
    EXPECT_EQ(gridMesh.nodes[25][24].colour[0], 0.0f);  // distance 1: index 40

    // Every node at distance exactly 25 reads values 1022 and 1023.
    samples.fill(0);
    samples.set(1022, 17000);
    samples.set(1023, -8500);
    // Clears the peaks of the first part, which would otherwise still be falling. initGrid() is
    // not needed again: what a node reads does not depend on the rest positions.
    gridMesh = GridMesh{};
    updateGrid(samples.buffer());
    // The opposite ends, row 50 and column 50, do not exist.
    for (auto [r, c] : {std::pair{25, 0}, std::pair{0, 25}}) {
        // 17000 / 17000 + 8500 / 17000: the negative value counts by its magnitude.
        EXPECT_FLOAT_EQ(gridMesh.nodes[r][c].colour[0], 1.5f) << r << "," << c;
        EXPECT_FLOAT_EQ(gridMesh.nodes[r][c].peak, (3.4f + 1.7f) * 0.5f) << r << "," << c;
    }

    // The corner (index 1445) lies beyond the buffer and reads silence.
    samples.fill(32767);
    gridMesh = GridMesh{};
    updateGrid(samples.buffer());
    EXPECT_EQ(gridMesh.nodes[0][0].colour[0], 0.0f);
    EXPECT_EQ(gridMesh.nodes[0][0].peak, 0.0f);
    EXPECT_GT(gridMesh.nodes[1][25].colour[0], 0.0f);  // distance 24: inside
}

TEST_F(AudioAnalysis, PeakFallsAQuarterAFrameAndIsLiftedBackToTheHeight) {
    samples.fill(0);
    samples.set(0, 30000);
    samples.set(1, 30000);  // the centre's height: exactly 6.0
    updateGrid(samples.buffer());
    ASSERT_EQ(gridMesh.nodes[25][25].peak, 6.0f);

    samples.fill(0);
    // 24 steps of 0.25 take 6.0 to exactly 0. Both numbers are exact in binary, so the test can
    // compare with EXPECT_EQ.
    for (int frame = 1; frame <= 24; ++frame) {
        updateGrid(samples.buffer());
        EXPECT_EQ(gridMesh.nodes[25][25].peak, 6.0f - 0.25f * float(frame)) << "frame " << frame;
        EXPECT_EQ(gridMesh.nodes[25][25].colour[0], 0.0f);
    }
    // A peak equal to the height does not fall any further.
    updateGrid(samples.buffer());
    EXPECT_EQ(gridMesh.nodes[25][25].peak, 0.0f);

    // A decayed peak may dip below the height (and below 0) for one frame.
    gridMesh.nodes[3][30].peak = 0.1f;
    updateGrid(samples.buffer());
    // 0.1 lies above the height 0, so it falls by the full quarter and is not clamped in that
    // frame. Only the next frame finds it below the height and lifts it.
    EXPECT_FLOAT_EQ(gridMesh.nodes[3][30].peak, -0.15f);
    updateGrid(samples.buffer());
    EXPECT_EQ(gridMesh.nodes[3][30].peak, 0.0f);
}

TEST_F(AudioAnalysis, MissingBufferIsSilence) {
    gridMesh.nodes[25][25].peak = 1.0f;
    updateGrid(nullptr);
    updateMotion(nullptr, 1);
    // As with a buffer of zeros: the peak falls by a quarter, and energy 0 is no rise from 0.
    EXPECT_EQ(gridMesh.nodes[25][25].peak, 0.75f);
    EXPECT_EQ(motionState.previousEnergy, -2);
    EXPECT_EQ(motionState.spinAngle, 1.0f);
}

TEST_F(AudioAnalysis, SpeedRisesWithEnergyAndDropsWhenItStopsRising) {
    samples.pairs(510, 20000);  // L = R = 20 in 510 pairs: TL = TR = 10200, E = 100
    updateMotion(samples.buffer(), 1);
    EXPECT_EQ(motionState.previousEnergy, 100);
    // 100 / 5 + 1.
    EXPECT_EQ(motionState.spinSpeed, 21.0f);

    updateMotion(samples.buffer(), 1);  // equal is not rising
    // Without a rise the remembered energy sinks by 2 a frame, whatever the new energy is, so the
    // silence below gives 96 and not 0.
    EXPECT_EQ(motionState.previousEnergy, 98);
    EXPECT_EQ(motionState.spinSpeed, 4.0f);
    // 21 from the first frame plus 4 from this one: the angle moves by the speed just worked out.
    EXPECT_EQ(motionState.spinAngle, 25.0f);

    samples.fill(0);
    updateMotion(samples.buffer(), 1);
    EXPECT_EQ(motionState.previousEnergy, 96);
    EXPECT_EQ(motionState.spinSpeed, 4.0f);

    // Integer divisions truncate: 999 per sample counts as nothing.
    samples.pairs(512, -999);
    // Set to 0 so that any energy above 0 would show as a rise. Dividing the sum instead of each
    // sample would give 512 * 999 / 1000 = 511, thus E = 5.
    motionState.previousEnergy = 0;
    updateMotion(samples.buffer(), 1);
    EXPECT_EQ(motionState.previousEnergy, -2);
    EXPECT_EQ(motionState.spinSpeed, 1.0f);
}

// The energy reads all 512 pairs: the last pair's 20 in each channel lifts
// both sums from 10180 (E = 99) to 10200 (E = 100).
TEST_F(AudioAnalysis, TheLastPairCountsInTheEnergy) {
    samples.pairs(509, 20000);
    samples.set(2 * 511, 20000);
    // Negative on purpose: added with its sign it would lower the right sum to 10160, and E would
    // stay at 99.
    samples.set(2 * 511 + 1, -20000);
    updateMotion(samples.buffer(), 1);
    EXPECT_EQ(motionState.previousEnergy, 100);
    EXPECT_EQ(motionState.spinSpeed, 21.0f);
}

TEST_F(AudioAnalysis, AngleWrapsPast359) {
    samples.pairs(510, 4000);  // TL = TR = 2040, E = 20, speed 5
    motionState.spinAngle = 358.0f;
    updateMotion(samples.buffer(), 1);
    EXPECT_EQ(motionState.spinSpeed, 5.0f);
    // 358 + 5 = 363, less 360: the wrap keeps the remainder and does not restart at 0.
    EXPECT_EQ(motionState.spinAngle, 3.0f);

    samples.fill(0);
    motionState.spinAngle = 359.0f;
    motionState.previousEnergy = -2;
    updateMotion(samples.buffer(), 1);  // 359 + 1 = 360 wraps to 0
    EXPECT_EQ(motionState.spinAngle, 0.0f);
}

TEST_F(AudioAnalysis, AutoSpinOffFreezesOnlyTheAngle) {
    motionState.spinAngle = 42.0f;
    samples.pairs(510, 20000);
    updateMotion(samples.buffer(), 0);
    EXPECT_EQ(motionState.spinAngle, 42.0f);
    EXPECT_EQ(motionState.spinSpeed, 21.0f);
    EXPECT_EQ(motionState.previousEnergy, 100);
    // Equal energy again, so the speed drops to 4 and the remembered energy to 98 while the angle
    // holds.
    updateMotion(samples.buffer(), 0);
    EXPECT_EQ(motionState.spinAngle, 42.0f);
    EXPECT_EQ(motionState.spinSpeed, 4.0f);
    updateMotion(samples.buffer(), 1);  // 100 > 98 rises again; resumes from the frozen angle
    EXPECT_EQ(motionState.spinSpeed, 21.0f);
    EXPECT_EQ(motionState.spinAngle, 42.0f + 21.0f);
}

}  // namespace
