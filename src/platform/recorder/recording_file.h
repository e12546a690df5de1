// The file a recording writes. It is created only when its first bytes are
// ready, so a run that fails before its first frame leaves an existing file
// as it was. Bytes are written whole (no stdio buffer holds any back);
// after a failed write a regular file is cut back to its last whole unit
// (a frame), so what stays is readable. Every recorder (video, pictures,
// encoders) writes its output through one of these and reports a failure
// with reportRecordingFailure.
//
// Faults: "RecordingWrite" (the disk is full half-way through a write).
#pragma once
#include <sys/types.h>

#include <string>

namespace platform {

class RecordingFile {
public:
    // path: a file (made absolute in the current directory now, see
    // callerPath), or "-" for standard output. For "-" standard output is
    // taken over at once: from then on the process's other output goes to
    // standard error, so nothing else lands in the stream. Nothing is
    // created yet.
    explicit RecordingFile(std::string path);
    // Closes the file (see close).
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Whether `path` can be written, without creating or changing anything:
    // its directory exists and is writable, and a file already there is
    // writable and not a directory. False with the reason in *why.
    static bool check(const std::string& path, std::string* why);

    // Writes all `size` bytes, creating (or emptying) the file on the first
    // call. False with the reason (the system's error text) in *why; the
    // file is then cut back to the last commit and takes no more writes.
    bool write(const void* data, size_t size, std::string* why);
    // Everything written so far is whole: a later failure keeps it.
    void commit();
    // Moves the write position of a regular file, creating the file first
    // (for containers that fill in their header at the end); whence as for
    // lseek. The new position, or -1 with the reason in *why (a stream, or
    // after a failed write).
    off_t seek(off_t offset, int whence, std::string* why);
    // The size of the regular file written so far; -1 for a stream.
    off_t size() const;
    // Closes the file. False, with the reason, when the system reports an
    // error at the close. True when it was never created.
    bool close(std::string* why);
    // Closes and removes the file (one that could not be written
    // completely). Standard output is only closed.
    void discard();

    bool created() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    bool create(std::string* why);
    void cutBack();

    std::string path_;
    int fd_ = -1;
    int standardOutput_ = -1;  // for "-": the descriptor standard output had
    bool failed_ = false;
    off_t committed_ = -1;  // where the whole units end; -1 for a stream without offsets
};

// Says on standard error, in one line, that the recording to `target`
// stopped and why, and marks the run as failed (its exit status).
void reportRecordingFailure(const std::string& target, const std::string& reason);
}  // namespace platform
