/*
 * Turns two environment variables into test switches: one list is split at commas and each entry
 * set through faults::set, the other names a file to which an exit hook writes the journal's
 * lines.
 */
#include "launcher/journal_file.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "launcher/caller_path.h"
#include "support/faults.h"
#include "support/journal_lines.h"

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

// A minus sign is let through so that -1 can be written as a count.
bool isCount(const std::string& text) {
    return !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
}

// "name[:skip[:count]]": the name may hold colons of its own
// ("StartThread:zelmor player"), so the numbers are taken from the end.
void setFault(std::string entry) {
    std::vector<int> numbers;
    for (size_t colon = entry.rfind(':'); colon != std::string::npos && numbers.size() < 2; colon = entry.rfind(':')) {
        const std::string field = entry.substr(colon + 1);
        if (!isCount(field)) break;
        // Fields come off the end, so each goes in front: "open:2:1" yields 1, then {2, 1}, and
        // leaves "open" as the name.
        numbers.insert(numbers.begin(), std::atoi(field.c_str()));
        entry.erase(colon);
    }
    // Two commas in a row, or an entry such as ":3", leave no name to set.
    if (entry.empty()) return;
    // One number alone is the skip: "open:3" gives skip 3 and count -1.
    faults::set(entry, numbers.empty() ? 0 : numbers[0], numbers.size() < 2 ? -1 : numbers[1]);
}

}  // namespace

void platform::setFaultsFromEnvironment() {
    const char* list = std::getenv("ZELMOR_FAULTS");
    if (!list) return;
    std::stringstream entries(list);
    std::string entry;
    while (std::getline(entries, entry, ',')) setFault(entry);
}

void platform::startJournalFromEnvironment() {
    const char* path = std::getenv("ZELMOR_JOURNAL");
    if (!path || !*path) return;
    journal::enable(true);
    // Written at the end, after a start as from the icon has changed directory.
    std::string target = platform::callerPath(path);
    platform::addExitHook([target] { writeJournal(target); });
}
