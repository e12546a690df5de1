// Display modes from SDL: their attributes and the search for the best mode
// of a size and depth.
//
// Faults: "BestCModeIDTagList" (no mode is found: INVALID_ID).
#include "cybergraphics/display_modes.h"

#include <SDL.h>

#include <mutex>
#include <optional>

#include "cybergraphics.h"
#include "intuition/intuition_internal.h"
#include "intuition/tag_text.h"
#include "support/faults.h"
#include "support/journal.h"

namespace {
// cybergraphics' state: the display modes. Made on first use and never
// destroyed; any task, under `mutex`.
struct ModeTable {
    std::mutex mutex;
    // Unset means not read yet. An empty list left by a failed read also counts as read, so it
    // stays until forget() resets it.
    std::optional<std::vector<platform::DisplayModeInfo>> sdlModes;  // read once per video start
    std::vector<platform::DisplayModeInfo> fake;
    int publicDepth = 0;  // 0: the real depth
};
ModeTable& state() {
    static ModeTable* const s = new ModeTable;
    return *s;
}

// The desktop mode goes in first because index 0 supplies the default depth in BestCModeIDTagList
// and is the entry that publicDepth overrides. SDL's own list may name the same mode again, so
// duplicates are possible.
std::vector<platform::DisplayModeInfo> readSdlModes() {
    std::vector<platform::DisplayModeInfo> out;
    if (platform::intuition::videoVirtual()) {
        out.push_back(platform::displaymodes::kVirtualScreen);
        return out;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return out;
    out.push_back({mode.w, mode.h, int(SDL_BITSPERPIXEL(mode.format))});
    // SDL returns a negative count on error; the loop then does not run and the desktop mode alone
    // remains.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i)
        if (SDL_GetDisplayMode(0, i, &mode) == 0) out.push_back({mode.w, mode.h, int(SDL_BITSPERPIXEL(mode.format))});
    return out;
}
}  // namespace

void platform::setDisplayModesForTests(const std::vector<platform::DisplayModeInfo>& modes) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().fake = modes;
}

void platform::setPublicScreenDepthForTests(int depth) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().publicDepth = depth > 0 ? depth : 0;
}

namespace platform::displaymodes {
std::vector<platform::DisplayModeInfo> modes() {
    std::vector<platform::DisplayModeInfo> out;
    {
        // The block ends the lock before startVideo() is called: the mutex is not recursive, so a
        // call back into forget() on the same task would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(state().mutex);
        out = state().fake;
    }
    if (out.empty()) {
        if (!platform::intuition::startVideo()) return out;
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().sdlModes) state().sdlModes = readSdlModes();
        out = *state().sdlModes;
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    // Only the returned copy is changed, so setting the depth back to 0 brings the stored one
    // back.
    if (!out.empty() && state().publicDepth) out[0].depth = state().publicDepth;
    return out;
}

bool find(ULONG modeId, platform::DisplayModeInfo* mode) {
    // Testing the range first keeps the subtraction below from wrapping and rejects such an id
    // without starting video. For example, 0x5A000002 gives index 2, the third mode.
    if (modeId < kFirstModeId || modeId == INVALID_ID) return false;
    const std::vector<platform::DisplayModeInfo> all = modes();
    const ULONG index = modeId - kFirstModeId;
    if (index >= all.size()) return false;
    if (mode) *mode = all[index];
    return true;
}

// Ids are list positions, so an id kept across this call may name another mode once the list is
// read again. The test settings stay.
void forget() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sdlModes.reset();
}
}  // namespace platform::displaymodes

ULONG GetCyberIDAttr(ULONG attribute, ULONG modeId) {
    platform::DisplayModeInfo mode;
    // An unknown id and an unknown attribute give the same value, so a caller cannot tell them
    // apart.
    if (!platform::displaymodes::find(modeId, &mode)) return 0xFFFFFFFF;
    switch (attribute) {
        case CYBRIDATTR_WIDTH: return ULONG(mode.width);
        case CYBRIDATTR_HEIGHT: return ULONG(mode.height);
        case CYBRIDATTR_DEPTH: return ULONG(mode.depth);
        default: return 0xFFFFFFFF;  // no pixel format is described
    }
}

ULONG BestCModeIDTagList(TagItem* tags) {
    const std::vector<platform::DisplayModeInfo> all = platform::displaymodes::modes();
    ULONG width = 0, height = 0;
    LONG depth = all.empty() ? 32 : all[0].depth;
    // A repeated tag overrides the earlier one and unknown tags are passed over. Without size tags
    // every mode is large enough, so the smallest one wins.
    for (const TagItem* t = tags; t && t->ti_Tag != TAG_DONE; ++t) {
        if (t->ti_Tag == CYBRBIDTG_NominalWidth)
            width = ULONG(t->ti_Data);
        else if (t->ti_Tag == CYBRBIDTG_NominalHeight)
            height = ULONG(t->ti_Data);
        else if (t->ti_Tag == CYBRBIDTG_Depth)
            depth = LONG(ULONG(t->ti_Data));
    }
    ULONG best = INVALID_ID;
    if (!faults::hit("BestCModeIDTagList")) {
        // The smallest mode that holds the size; among equals, the closest
        // depth, and of two as close the deeper one.
        long long bestArea = 0;
        long bestDepthGap = 0;
        int bestDepth = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const platform::DisplayModeInfo& m = all[i];
            if (ULONG(m.width) < width || ULONG(m.height) < height) continue;
            const long long area = (long long)m.width * m.height;
            const long gap = labs(long(m.depth) - long(depth));
            // The first fitting mode is taken unconditionally, so the zero starting values are
            // never compared. Asked for 640x480 at depth 24, modes of that size with depths 16 and
            // 32 both have a gap of 8, and 32 wins; 800x600 at 24 loses on area. On a full tie the
            // earlier index stays.
            const bool better = best == INVALID_ID || area < bestArea ||
                                (area == bestArea &&
                                 (gap < bestDepthGap || (gap == bestDepthGap && m.depth > bestDepth)));
            if (better) {
                best = platform::displaymodes::kFirstModeId + ULONG(i);
                bestArea = area;
                bestDepthGap = gap;
                bestDepth = m.depth;
            }
        }
    }
    if (journal::on())
        journal::recordf("BestCModeIDTagList(%s) -> 0x%X", platform::tagtext::list(tags).c_str(), unsigned(best));
    return best;
}
