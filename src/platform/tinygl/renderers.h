// The GL library's renderers, behind the same calls and the same journal
// lines: "soft", our own (soft_context.h), and "mesa", Mesa over EGL
// (egl_setup.h, the GPU's driver or llvmpipe). Every context draws with the
// renderer chosen when it was made.
//
// The choice: the renderer asked for (platform::setRenderer, which the
// launcher's --renderer calls, else ZELMOR_RENDERER in the environment),
// else Mesa where EGL offers a hardware renderer, else soft. Where there is
// no render node (/dev/dri/renderD*) the answer is soft without loading EGL
// at all; where there is one, EGL is asked for its renderer once, and
// llvmpipe, softpipe or lavapipe count as software.
#pragma once
#include <string>
#include <string_view>

namespace platform {
// Asks for the renderer of the contexts made from now on by name ("soft",
// "mesa"; empty: back to the environment's, else the default); false, and
// nothing changes, for another name. Any thread.
bool setRenderer(std::string_view name);
}  // namespace platform

namespace platform::tinygl {

enum class Renderer { Soft, Mesa };

struct RendererEntry {
    Renderer renderer;
    const char* name;
    const char* description;  // one line, for --help
};
// Every renderer, in the order --help lists them.
extern const RendererEntry kRenderers[2];

// The renderer of a name; null for another name.
const RendererEntry* rendererNamed(std::string_view name);
const char* nameOf(Renderer renderer);
// The renderer contexts made now draw with. Any thread.
Renderer chosenRenderer();
// Whether EGL offers a hardware renderer: false without a render node
// (EGL is not loaded then); asked once. Any thread.
bool hardwareRendererOffered();

}  // namespace platform::tinygl
