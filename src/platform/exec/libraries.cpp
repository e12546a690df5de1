// The libraries the platform offers, with their versions. A library whose
// backend registered a probe opens only when the probe answers true; the
// probe runs once, on the first OpenLibrary of the name.
//
// Faults: "OpenLibrary:<name>" (OpenLibrary of that name returns null).
#include "support/faults.h"
#include "support/journal.h"
#include "support/quoted.h"

#include "exec/exec_state.h"

// Keeps one table of the libraries on offer and hands out pointers into it. The constructor fills
// the table, registerLibraryProbe attaches a check to an entry, and OpenLibrary and CloseLibrary
// count openings up and down, with the table's mutex held for each change. std::map nodes do not
// move, so the base a caller gets stays usable for as long as its entry is in the table.
platform::exec::Libraries::Libraries() {
    static const struct {
        const char* name;
        UWORD version;
    } offered[] = {{"dos.library", 51},    {"intuition.library", 51}, {"graphics.library", 51},
                   {"tinygl.library", 20}, {"datatypes.library", 51}, {"cybergraphics.library", 51},
                   {"icon.library", 51}};
    for (const auto& o : offered) table[o.name].base = Library{o.name, o.version, 0, 0};
}

namespace {
using Entry = platform::exec::LibraryEntry;
platform::exec::Libraries& libraries() { return platform::exec::state().libraries; }
}  // namespace

void platform::registerLibraryProbe(const char* name, bool (*canStart)()) {
    if (!name) return;
    auto& l = libraries();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.table.find(name);
    if (it == l.table.end()) return;
    it->second.probe = canStart;
    it->second.canStart = Entry::Unknown;
}

Library* OpenLibrary(CONST_STRPTR name, ULONG version) {
    Library* base = nullptr;
    if (name) {
        auto& l = libraries();
        std::unique_lock<std::mutex> lock(l.mutex);
        auto it = l.table.find(name);
        // A version above the offered one fails before any probe is run: asking for 52 of a
        // library at 51 gives null, 51 or 0 passes.
        if (it != l.table.end() && !faults::hit(std::string("OpenLibrary:") + name) &&
            version <= it->second.base.lib_Version) {
            Entry& e = it->second;
            // The probe runs with the table's mutex held, so it must not open or close a library
            // itself: the mutex is not recursive.
            if (e.probe && e.canStart == Entry::Unknown) e.canStart = e.probe() ? Entry::Yes : Entry::No;
            // An entry without a probe stays Unknown and opens.
            if (e.canStart != Entry::No) {
                ++e.base.lib_OpenCnt;
                base = &e.base;
            }
        }
    }
    if (journal::on())
        journal::recordf("OpenLibrary(%s, %u) -> %s", platform::quoted(name ? name : "").c_str(), unsigned(version),
                         base ? "ok" : "null");
    return base;
}

void CloseLibrary(Library* base) {
    if (!base) return;
    auto& l = libraries();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        auto it = l.table.find(base->lib_Name);
        // Compares addresses too, so a Library that merely carries a known name is not counted.
        if (it == l.table.end() || &it->second.base != base) return;
        if (base->lib_OpenCnt > 0) --base->lib_OpenCnt;
    }
    if (journal::on()) journal::record("CloseLibrary(" + platform::quoted(base->lib_Name) + ")");
}
