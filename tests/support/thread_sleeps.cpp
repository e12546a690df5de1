/*
 * Walks this process's threads in /proc, compares each one's comm with the name and reads the
 * counter from the match's status file; of several matches the last wins.
 */
#include "support/thread_sleeps.h"

#include <dirent.h>

#include <fstream>

long voluntarySwitches(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    long found = -1;
    while (dirent* entry = readdir(tasks)) {
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        // The kernel cuts comm to 15 characters, so a longer `name` never matches.
        if (comm != name) continue;
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) found = std::stol(line.substr(24));
    }
    closedir(tasks);
    return found;
}
