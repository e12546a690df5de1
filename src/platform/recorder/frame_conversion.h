// Conversion of a shown frame into the recorder's pixel layouts, straight
// from the frame's rows (no copy of the whole frame first).
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/shown_frames.h"

namespace platform {

// The recorded picture: `width` by `height` pixels taken from the top-left
// corner of a shown frame; where the frame is smaller it is black.
struct VideoSize {
    int width = 0;
    int height = 0;
};

// Which build of the conversion loops runs: the one for AVX2 where the
// processor has it, else the portable one; both give the same bytes.
// ZELMOR_RENDERER_SIMD=portable in the environment forces the portable one,
// as it does for the renderer's pixel loops.
enum class ConversionSimd { Portable, Avx2 };
ConversionSimd conversionSimd();
// Picks the build from now on (tests compare both); false, and nothing
// changes, for AVX2 where the processor has not got it. Any thread.
bool setConversionSimd(ConversionSimd simd);

// 4:2:0 planes (Y, then Cb, then Cr), full-range BT.601 colours (the
// JPEG/JFIF conversion), chroma of the rounded mean colour of each 2x2 block
// (of its pixels inside the picture); an odd size gives chroma planes of half
// the size rounded up. The size in bytes of one picture.
size_t planarSize(VideoSize video);
// Converts the row pairs [pairBegin, pairEnd) of the picture into `planes`
// (planarSize bytes). Different ranges may be converted on different threads
// at once. `scratch` holds two rows of video.width words, for frames that
// need padding or expanding (8-bit frames).
void convertToPlanar(const ShownFrame& frame, VideoSize video, uint8_t* planes, int pairBegin, int pairEnd,
                     uint32_t* scratch);

// Converts the part of a piece of the frame (see platform::PieceReader)
// that lies in the picture into `planes`; pieces covering the picture give
// the planes convertToPlanar gives.
void convertPieceToPlanar(const FramePiece& piece, VideoSize video, uint8_t* planes);

// 4:2:0 planes for the video encoders: limited-range ("TV") YUV of the
// BT.601 matrix, or of BT.709 where `hd`, of the video's size rounded up to
// even (an odd width or height repeats the last column or row), chroma of
// the rounded mean colour of each 2x2 block. The size in bytes of one
// picture.
size_t videoPlanarSize(VideoSize video);
// Converts the row pairs [pairBegin, pairEnd) of the rounded-up picture into
// `planes` (videoPlanarSize bytes, each plane's rows tightly packed).
// `scratch` holds two rows of the rounded-up width.
void convertToVideoPlanar(const ShownFrame& frame, VideoSize video, bool hd, uint8_t* planes, int pairBegin,
                          int pairEnd, uint32_t* scratch);
// Fills such planes with black.
void fillVideoPlanarBlack(VideoSize video, uint8_t* planes);

// 8-bit RGB rows, tightly packed. The size in bytes of one picture.
size_t rgbSize(VideoSize video);
void convertToRgb(const ShownFrame& frame, VideoSize video, uint8_t* rgb, int rowBegin, int rowEnd, uint32_t* scratch);

}  // namespace platform
