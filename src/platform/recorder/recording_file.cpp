/*
 * Sends a recording's bytes straight to a descriptor that is opened on the first write or seek.
 * The position of the last commit is kept in committed_; a failed write truncates a regular file
 * to it and sets failed_, after which write and seek refuse. An output that is not a regular file,
 * such as a pipe, keeps committed_ at -1, which turns off seeking, the size and the cut. Nothing
 * here locks, so an object serves one thread at a time.
 */
#include "recorder/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/caller_path.h"
#include "support/faults.h"
#include "support/run_status.h"

namespace {

// "a.png" gives ".", "/a.png" gives "/" and "out/a.png" gives "out".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

platform::RecordingFile::RecordingFile(std::string path) : path_(platform::callerPath(path)) {
    if (path_ != "-") return;
    // Text still buffered in stdio would otherwise come out on standard error after the dup2.
    std::fflush(stdout);
    // The copy is numbered 3 or higher, so it cannot land on a standard descriptor that happens to
    // be closed. If standard output itself is closed, the copy fails and create reports it later.
    standardOutput_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (standardOutput_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

platform::RecordingFile::~RecordingFile() {
    std::string ignored;
    close(&ignored);
    // Still set only when create never took the descriptor over into fd_, so it is not closed
    // twice.
    if (standardOutput_ >= 0) ::close(standardOutput_);
}

bool platform::RecordingFile::check(const std::string& path, std::string* why) {
    if (path == "-") return true;
    const std::string dir = directoryOf(path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        *why = "the directory " + dir + " does not exist";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = dir + " is not a directory";
        return false;
    }
    // An existing file is judged by its own permission; the directory must be writable only when
    // the file has yet to be created.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *why = "it is a directory";
            return false;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }
    if (::access(dir.c_str(), W_OK) != 0) {
        *why = "the directory " + dir + " is not writable";
        return false;
    }
    return true;
}

bool platform::RecordingFile::create(std::string* why) {
    if (path_ == "-") {
        if (standardOutput_ < 0) {
            *why = "standard output is closed";
            return false;
        }
        fd_ = standardOutput_;
        standardOutput_ = -1;
    } else {
        // Non-blocking, so a FIFO without a reader fails here instead of
        // waiting forever; writes block as usual.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd_ < 0) {
            *why = std::strerror(errno);
            return false;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    struct stat st {};
    // Starts at the current offset, not 0, since a redirected standard output may arrive with its
    // position past the start.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) committed_ = ::lseek(fd_, 0, SEEK_CUR);
    return true;
}

bool platform::RecordingFile::write(const void* data, size_t size, std::string* why) {
    if (failed_) {
        *why = "an earlier write failed";
        return false;
    }
    if (fd_ < 0 && !create(why)) {
        failed_ = true;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    // The fault: the disk fills up half-way through this write.
    size_t room = faults::hit("RecordingWrite") ? size / 2 : size;
    // The system may take fewer bytes than asked, so the loop continues after those taken. Under
    // the fault, 1000 bytes leave room for 500; then room is 0 and the next round fails with
    // ENOSPC.
    while (size > 0) {
        ssize_t n = -1;
        if (room > 0)
            n = ::write(fd_, bytes, room);
        else
            errno = ENOSPC;
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a full disk; retrying it could loop forever.
        if (n <= 0) {
            *why = std::strerror(n < 0 ? errno : ENOSPC);
            failed_ = true;
            cutBack();
            return false;
        }
        bytes += n;
        size -= size_t(n);
        room -= size_t(n);
    }
    return true;
}

// Records the position, not the file's size: after a seek back, return to the end before
// committing, or a later cut drops the bytes behind it.
void platform::RecordingFile::commit() {
    if (fd_ >= 0 && !failed_ && committed_ >= 0) committed_ = ::lseek(fd_, 0, SEEK_CUR);
}

off_t platform::RecordingFile::seek(off_t offset, int whence, std::string* why) {
    if (failed_) {
        *why = "an earlier write failed";
        return -1;
    }
    if (fd_ < 0 && !create(why)) {
        failed_ = true;
        return -1;
    }
    if (committed_ < 0) {
        *why = "the output is a stream";
        return -1;
    }
    const off_t position = ::lseek(fd_, offset, whence);
    if (position < 0) *why = std::strerror(errno);
    return position;
}

off_t platform::RecordingFile::size() const {
    struct stat st {};
    if (fd_ < 0 || committed_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

void platform::RecordingFile::cutBack() {
    // Truncating does not move the write position, so it is set back as well.
    if (fd_ >= 0 && committed_ >= 0 && ::ftruncate(fd_, committed_) == 0) ::lseek(fd_, committed_, SEEK_SET);
}

bool platform::RecordingFile::close(std::string* why) {
    if (fd_ < 0) return true;
    const int fd = fd_;
    // Cleared before the close, so a second call does nothing. After EINTR Linux has already
    // released the number, and closing it again could hit another thread's file.
    fd_ = -1;
    if (::close(fd) == 0 || errno == EINTR) return true;
    *why = std::strerror(errno);
    return false;
}

void platform::RecordingFile::discard() {
    // Read before close resets fd_. A file that was never opened is not removed, so an older one
    // of that name survives.
    const bool created = fd_ >= 0;
    std::string ignored;
    close(&ignored);
    if (created && path_ != "-") ::unlink(path_.c_str());
}

void platform::reportRecordingFailure(const std::string& target, const std::string& reason) {
    std::fprintf(stderr, "zelmor: recording to %s stopped: %s\n", target.c_str(), reason.c_str());
    platform::failRun();
}
