/*
 * Moves whole messages over a stream socket, where one call may carry only part of them. Both
 * directions loop over what is left until the last byte is through. With a time limit the socket
 * calls never block: a full or empty socket leads to a poll, and each such wait gets the whole
 * limit again, so it bounds silence and not the total time.
 */
#include "tinygl/worker_messages.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <chrono>

namespace platform::tinygl {
namespace {

// Waits until `fd` is ready for `events`; false with errno ETIMEDOUT when
// `timeoutMs` pass first (a signal that wakes the wait early does not
// lengthen it).
bool awaitReady(int fd, short events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = kNoTimeout;
        if (timeoutMs >= 0) {
            // Rounded up, so that 0.4 ms left polls for 1 ms; 0 would end the wait early.
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            left = rest > 0 ? int(rest) : 0;
        }
        pollfd ready{fd, events, 0};
        const int polled = ::poll(&ready, 1, left);
        // An error or hang-up counts as ready too: the caller's next send or receive then reports
        // it.
        if (polled > 0) return true;
        if (polled == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool sendAll(int fd, int timeoutMs, const void* a, size_t aBytes, const void* b, size_t bBytes, const void* c,
             size_t cBytes) {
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
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | (timeoutMs < 0 ? 0 : MSG_DONTWAIT));
        if (sent < 0) {
            if (errno == EINTR) continue;
            // A full socket: the other side has still to read what went before.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && awaitReady(fd, POLLOUT, timeoutMs)) continue;
            return false;
        }
        // Steps past what went out.
        size_t done = size_t(sent);
        // With buffers of 20, 100 and 0 bytes and 50 sent, the first is dropped and the second
        // goes on at byte 30 with 70 left. An exact fit drops the buffer as well.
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

bool receiveAll(int fd, void* out, size_t bytes, int timeoutMs) {
    auto* p = static_cast<char*>(out);
    while (bytes > 0) {
        const ssize_t got = ::recv(fd, p, bytes, timeoutMs < 0 ? 0 : MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitReady(fd, POLLIN, timeoutMs)) continue;
        // 0 is the end of the stream: a message cut short there fails, with its first bytes
        // already in the caller's buffer.
        if (got <= 0) return false;
        p += got;
        bytes -= size_t(got);
    }
    return true;
}

}  // namespace platform::tinygl
