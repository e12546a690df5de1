// The logo texture: the picture decoded to RGB or RGBA and uploaded.
#pragma once
#include "exec_types.h"
#include "tinygl.h"

constexpr const char* LOGO_PATH = "PROGDIR:ZelmorData/KAVRO.png";

struct DecodedPicture {
    LONG width;
    LONG height;
    LONG bytesPerPixel;
    UBYTE* pixels;
};
extern DecodedPicture decodedPicture;
extern GLuint logoTextureName;

// Decodes the picture and uploads it as the texture into the surface's
// context: 1 when uploaded, 0 on failure (its console line printed). The
// program's task, as is decodePicture.
LONG loadLogoTexture(CONST_STRPTR path, GLuint textureName);
// Decodes the picture into decodedPicture: 0 on success (the caller then
// owns the pixel buffer), 1 on failure (its console line printed).
LONG decodePicture(CONST_STRPTR path);
