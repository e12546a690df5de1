// A test host player for the program's tests: owns the public port
// "AmigaAMP plugin port" on a task of its own, answers the registration as
// told and keeps a copy of every message it received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "address_map.h"
#include "exec.h"
#include "host/host_link.h"
#include "support/eventually.h"

using HostMessageBytes = std::array<UBYTE, HOST_MESSAGE_SIZE>;

// A test host: owns the public port, answers as told, and keeps a copy of
// every message it received, taken when the message arrived.
struct TestHost {
    enum class Mode {
        Answer,  // answers both messages
        Silent,  // takes the registration and never replies
        SilentOnRelease,  // answers the registration, takes the release and never replies
        VanishAfterReply  // answers the registration, then removes its port and ends
    };
    Mode mode = Mode::Answer;
    ULONG answer = 1;  // written at offset 36
    bool answerAs32 = false;  // written as a 32-bit number instead of 16 bits
    APTR32 storeSamples = 0;  // stored in the sample pointer before the reply

    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};  // ends the host
    std::vector<HostMessageBytes> received;  // read by the test only after the host has ended
    Task* task = nullptr;

    static void run(void* arg) {
        TestHost* host = static_cast<TestHost*>(arg);
        MsgPort* port = CreateMsgPort();
        if (port == nullptr) {
            host->ready = true;
            return;
        }
        port->mp_Name = const_cast<char*>(HOST_PORT_NAME);
        AddPort(port);
        host->ready = true;
        bool listed = true;
        while (!host->stop) {
            if (WaitPortTimeout(port, 20) == nullptr) continue;
            Message* message = GetMsg(port);
            if (message == nullptr) continue;
            UBYTE* bytes = reinterpret_cast<UBYTE*>(message);
            HostMessageBytes copy;
            std::copy(bytes, bytes + HOST_MESSAGE_SIZE, copy.begin());
            const bool registration = host->received.empty();
            host->received.push_back(copy);
            if (host->mode == Mode::Silent) continue;
            if (host->mode == Mode::SilentOnRelease && !registration) continue;
            if (registration) {
                if (host->answerAs32)
                    PutBE32(bytes + HostMessageOffset::accepted, host->answer);
                else
                    PutBE16(bytes + HostMessageOffset::accepted, UWORD(host->answer));
                if (host->storeSamples != 0) {
                    APTR32* pointer = static_cast<APTR32*>(
                        ResolveAddress(GetBE32(bytes + HostMessageOffset::samplePointerAddress)));
                    if (pointer != nullptr)
                        std::atomic_ref<APTR32>(*pointer).store(host->storeSamples, std::memory_order_relaxed);
                }
            }
            if (registration && host->mode == Mode::VanishAfterReply) {
                RemPort(port);
                listed = false;
                ReplyMsg(message);
                break;
            }
            ReplyMsg(message);
        }
        if (listed) RemPort(port);
        DeleteMsgPort(port);
    }

    void start() {
        task = CreateTask("test host", &TestHost::run, this);
        ASSERT_NE(nullptr, task);
        ASSERT_TRUE(eventually([&] { return ready.load(); }));
    }
    void join() {
        stop = true;
        if (task != nullptr) JoinTask(task);
        task = nullptr;
    }
    // A test that ends early (a failed assertion) still ends its host.
    ~TestHost() { join(); }
};
