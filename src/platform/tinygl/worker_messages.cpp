#include "tinygl/worker_messages.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace platform::tinygl {

bool sendAll(int fd, const void* a, size_t aBytes, const void* b, size_t bBytes, const void* c, size_t cBytes) {
    iovec parts[3] = {{const_cast<void*>(a), aBytes}, {const_cast<void*>(b), bBytes}, {const_cast<void*>(c), cBytes}};
    iovec* next = parts;
    int left = 3;
    while (left > 0) {
        if (next->iov_len == 0) {
            ++next;
            --left;
            continue;
        }
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = size_t(left);
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Steps past what went out.
        size_t done = size_t(sent);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

bool receiveAll(int fd, void* out, size_t bytes) {
    auto* p = static_cast<char*>(out);
    while (bytes > 0) {
        const ssize_t got = ::recv(fd, p, bytes, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        bytes -= size_t(got);
    }
    return true;
}

}  // namespace platform::tinygl
