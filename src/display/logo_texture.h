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

LONG loadLogoTexture(CONST_STRPTR path, GLuint textureName);
LONG decodePicture(CONST_STRPTR path);
