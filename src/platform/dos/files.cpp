// Open/Close and the "PROGDIR:" prefix: the program's data directories are
// the executable's own directory, then the installed data directory.
//
// Faults: "Open" (Open returns null).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "dos.h"
#include "dos/dos_state.h"
#include "support/faults.h"
#include "support/journal.h"
#include "support/quoted.h"

// Turns a path into an open stdio stream behind a heap-allocated handle. Open resolves the path
// against the directories that setProgramDirectories stored, then reads through openRegularFile or
// creates with fopen. Close ends the stream and frees the handle, so a handle is dead after one
// Close. The directories are shared between tasks and touched only under their mutex, which is
// released before the file system is asked.
struct FileHandle {
    std::FILE* file;
};

namespace {
constexpr const char kProgDir[] = "PROGDIR:";

platform::dos::Directories& directories() { return platform::dos::state().directories; }

std::string join(const std::string& dir, const std::string& rest) {
    if (dir.empty()) return rest;
    return dir.back() == '/' ? dir + rest : dir + "/" + rest;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

void platform::setProgramDirectories(const std::string& executableDir, const std::string& installedDataDir) {
    std::lock_guard<std::mutex> lock(directories().mutex);
    directories().executable = executableDir.empty() ? "." : executableDir;
    directories().installed = installedDataDir;
}

std::string platform::resolveProgramPath(const std::string& path) {
    // sizeof counts the terminating null, hence the - 1: eight characters are compared and cut, so
    // "PROGDIR:a/b" leaves "a/b". A shorter path compares unequal and comes back as it is.
    if (path.compare(0, sizeof kProgDir - 1, kProgDir) != 0) return path;
    const std::string rest = path.substr(sizeof kProgDir - 1);
    std::string first, second;
    {
        std::lock_guard<std::mutex> lock(directories().mutex);
        first = join(directories().executable, rest);
        if (!directories().installed.empty()) second = join(directories().installed, rest);
    }
    // A name found in neither directory yields the first, so a new file is created in the
    // executable's directory.
    if (!exists(first) && !second.empty() && exists(second)) return second;
    return first;
}

std::FILE* platform::openRegularFile(const std::string& path) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = known && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    // On success the stream owns the descriptor; on failure it is still ours to close.
    if (!file) ::close(fd);
    return file;
}

BPTR Open(CONST_STRPTR path, LONG mode) {
    BPTR handle = nullptr;
    if (path && *path && !faults::hit("Open") && (mode == MODE_OLDFILE || mode == MODE_NEWFILE)) {
        const std::string resolved = platform::resolveProgramPath(path);
        std::FILE* file = nullptr;
        if (mode == MODE_OLDFILE) {
            file = platform::openRegularFile(resolved);
        } else {
            struct stat st;
            // A directory is not a file, even though stdio would open it.
            const bool directory = ::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            file = directory ? nullptr : std::fopen(resolved.c_str(), "wb");
        }
        if (file) handle = new FileHandle{file};
    }
    if (journal::on())
        journal::recordf("Open(%s, %d) -> %s", platform::quoted(path ? path : "").c_str(), int(mode),
                         handle ? "ok" : "null");
    return handle;
}

LONG Close(BPTR file) {
    if (!file) return 0;
    // fclose writes out what is still buffered, so a failed last write shows here. The stream is
    // gone either way, so the handle is freed in both cases.
    const bool ok = std::fclose(file->file) == 0;
    delete file;
    return ok ? 1 : 0;
}
