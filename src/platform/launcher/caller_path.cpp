/*
 * Puts the working directory in front of a relative path as plain text, leaving ".." and links
 * unresolved.
 */
#include "launcher/caller_path.h"

#include <unistd.h>

#include <climits>

std::string platform::callerPath(const std::string& path) {
    if (path.empty() || path == "-" || path[0] == '/') return path;
    char dir[PATH_MAX];
    if (!getcwd(dir, sizeof dir)) return path;
    std::string absolute = dir;
    if (absolute.back() != '/') absolute += '/';
    return absolute + path;
}
