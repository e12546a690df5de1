// The speed of an offline render of the demo (virtual time, recorded to a
// YUV4MPEG2 file), as a multiple of real time, at 640x480 and 1920x1080.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    const int frames = 300;  // 20 s of audio
    const char* sizes[][2] = {{"640", "480"}, {"1920", "1080"}};
    std::string out = "/tmp/zelmor-bench-" + std::to_string(getpid()) + ".y4m";
    for (const auto& size : sizes) {
        std::string command = std::string("SDL_AUDIODRIVER=dummy ") + ZELMOR_BUILD_DIR +
                              "/zelmor --headless --fast --demo --frames " + std::to_string(frames) + " -w " + size[0] +
                              " -h " + size[1] + " --record " + out + " >/dev/null 2>&1";
        auto start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::remove(out.c_str());
        if (status != 0) {
            std::printf("%sx%s: the render failed (status %d)\n", size[0], size[1], status);
            return 1;
        }
        std::printf("%sx%s: %d frames (%.1f s of audio) in %.2f s: %.2fx real time\n", size[0], size[1], frames,
                    frames / 15.0, seconds, frames / 15.0 / seconds);
    }
    return 0;
}
