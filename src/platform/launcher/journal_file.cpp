#include "launcher/journal_file.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "dos/dos_internal.h"
#include "launcher/caller_path.h"
#include "support/faults.h"
#include "support/journal.h"

namespace {

void writeJournal(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "zelmor: cannot write the journal to %s\n", path.c_str());
        return;
    }
    for (const std::string& line : journal::lines()) std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

void setFaults(const std::string& list) {
    std::stringstream entries(list);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        std::stringstream fields(entry);
        std::string name, skip = "0", count = "-1";
        std::getline(fields, name, ':');
        std::getline(fields, skip, ':');
        std::getline(fields, count, ':');
        if (!name.empty()) faults::set(name, std::atoi(skip.c_str()), std::atoi(count.c_str()));
    }
}

}  // namespace

void platform::startJournalFromEnvironment() {
    if (const char* list = std::getenv("ZELMOR_FAULTS")) setFaults(list);
    const char* path = std::getenv("ZELMOR_JOURNAL");
    if (!path || !*path) return;
    journal::enable(true);
    // Written at the end, after a start as from the icon has changed directory.
    std::string target = platform::callerPath(path);
    platform::addExitHook([target] { writeJournal(target); });
}
