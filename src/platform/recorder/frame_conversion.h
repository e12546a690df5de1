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

// Rows of 0xAARRGGBB words, video.width a row.
void convertToArgb(const ShownFrame& frame, VideoSize video, uint32_t* argb, int rowBegin, int rowEnd);

// 8-bit RGB rows, tightly packed. The size in bytes of one picture.
size_t rgbSize(VideoSize video);
void convertToRgb(const ShownFrame& frame, VideoSize video, uint8_t* rgb, int rowBegin, int rowEnd, uint32_t* scratch);

}  // namespace platform
