// What every new GL context of the display receives after it is attached:
// the logo upload, then the render state, as journal lines.
#pragma once
#include <string>
#include <vector>

inline std::vector<std::string> expectedLogoAndRenderState(const std::string& c) {
    return {
        "glBindTexture(" + c + ", 0xDE1, 0)",
        "glTexImage2D(" + c + ", 0xDE1, 0, 4, 128, 128, 0, 0x1908, 0x1401, data)",
        "glTexParameteri(" + c + ", 0xDE1, 0x2801, 0x2601)",
        "glTexParameteri(" + c + ", 0xDE1, 0x2800, 0x2601)",
        "glEnable(" + c + ", 0xDE1)",
        "glColorMaterial(" + c + ", 0x404, 0x1201)",
        "glEnable(" + c + ", 0xBA1)",
        "glBlendFunc(" + c + ", 0x302, 0x303)",
        "glPolygonMode(" + c + ", 0x404, 0x1B02)",
    };
}
