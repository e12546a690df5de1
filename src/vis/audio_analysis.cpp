// Audio analysis and motion: the grid's grey levels and held peaks follow the
// loudness of the samples by distance from the grid's centre; the spin speed
// follows the energy of the whole buffer.
//
// The arithmetic is done in the precisions written below on purpose: the
// sample index of a node depends on single-precision rounding (the nodes at
// distance exactly 25 must land on index 1022), so the intermediate values
// are kept in float variables and the build must not relax floating point.
#include "vis/audio_analysis.h"

#include <cmath>
#include <cstdlib>

GridMesh gridMesh;
MotionState motionState = {0.0f, 1.0f, 0};

namespace {
constexpr int GRID_CENTRE = 25;
constexpr int MOTION_PAIRS = 512;
}  // namespace

void initGrid() {
    for (int r = 0; r < GRID_SIZE; ++r) {
        for (int c = 0; c < GRID_SIZE; ++c) {
            gridMesh.nodes[r][c].position[0] = float(c - 25);
            gridMesh.nodes[r][c].position[1] = float(r - 24);
        }
    }
}

void updateGrid(const SampleBuffer* samples) {
    for (int r = 0; r < GRID_SIZE; ++r) {
        const float dr = float(r - GRID_CENTRE);
        for (int c = 0; c < GRID_SIZE; ++c) {
            const float dc = float(c - GRID_CENTRE);
            const float squares = dc * dc + dr * dr;
            const float d = float(std::sqrt(double(squares)));
            const float scaled = d / 25.0f;
            const float position = scaled * 1022.0f;
            const ULONG idx = ULONG(int(position));
            // Nodes beyond the buffer (the corners outside the circle of
            // radius 25) read silence: sampleValue gives 0 past the last value.
            const int a = std::abs(int(sampleValue(samples, idx)));
            const int b = std::abs(int(sampleValue(samples, idx + 1)));
            const float fa = float(a);
            const float fb = float(b);
            const float qa = fa / 5000.0f;
            const float qb = fb / 5000.0f;
            const float h = (qa + qb) * 0.5f;
            const float ga = fa / 17000.0f;
            const float gb = fb / 17000.0f;
            const float g = ga + gb;

            GridNode& node = gridMesh.nodes[r][c];
            node.colour[0] = g;
            node.colour[1] = g;
            node.colour[2] = g;
            if (node.peak <= h)
                node.peak = h;
            else
                node.peak = node.peak - 0.25f;
        }
    }
}

// No spin reversal: a reversal would need a channel level (total / 51 / 2)
// above 199, and signed 16-bit samples give at most 160, so it could never
// trigger. The spin always runs forward.
void updateMotion(const SampleBuffer* samples, LONG autoSpinFlag) {
    LONG totalLeft = 0;
    LONG totalRight = 0;
    for (int k = 0; k < MOTION_PAIRS; ++k) {
        totalLeft += std::abs(int(sampleValue(samples, ULONG(2 * k)))) / 1000;
        totalRight += std::abs(int(sampleValue(samples, ULONG(2 * k + 1)))) / 1000;
    }
    const LONG energy = (totalLeft / 51 + totalRight / 51) / 4;

    if (energy > motionState.previousEnergy) {
        motionState.spinSpeed = float(energy / 5) + 1.0f;
        motionState.previousEnergy = energy;
    } else {
        motionState.previousEnergy = motionState.previousEnergy - 2;
        motionState.spinSpeed = float(motionState.previousEnergy / 25) + 1.0f;
    }

    if (autoSpinFlag != 0) {
        motionState.spinAngle = motionState.spinAngle + motionState.spinSpeed;
        if (motionState.spinAngle > 359.0f) motionState.spinAngle = motionState.spinAngle - 360.0f;
    }
}
