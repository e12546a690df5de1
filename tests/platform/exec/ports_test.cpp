// Message ports: the exchange of one message between two tasks the way the
// host link uses it, replies, the public port list and port signals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "exec.h"
#include "exec/exec_private.h"
#include "support/eventually.h"
#include "support/faults.h"
#include "support/journal_lines.h"

namespace {
// A host task owning a public port: it answers every message by writing a
// word at offset 36 and replying, until it gets one with a zero word at 20.
struct Host {
    std::atomic<MsgPort*> port{nullptr};
    std::atomic<int> handled{0};
};
// CreateTask passes the host no argument, so the task and the test share its state through this
// one object.
Host host;
// The array outlives the host's port, which keeps a pointer to it as its public name, and the test
// looks the port up by the same text.
char hostName[] = "Test host port";

// The port is created inside the task, because a port signals the task that created it. Only the
// message's owner may touch it, so everything this task reads or writes in a message comes before
// ReplyMsg.
void hostTask(void*) {
    MsgPort* port = CreateMsgPort();
    port->mp_Name = hostName;
    AddPort(port);
    host.port = port;
    for (;;) {
        // The timeout keeps a failed test from hanging: with no message in time the loop ends, the
        // port is cleaned up and JoinTask can return.
        if (!WaitPortTimeout(port, kPatienceMs)) break;
        Message* m = GetMsg(port);
        auto* bytes = reinterpret_cast<UBYTE*>(m);
        // The word must be read before the reply. Once the reply is out, the sender may write zero
        // at 20 for its next round or free the message, and a late read could end the host one
        // message early.
        const bool release = GetBE32(bytes + 20) == 0;
        PutBE16(bytes + 36, 1);
        ++host.handled;
        ReplyMsg(m);
        // Leaving only after ReplyMsg gives the sender its last message back as well.
        if (release) break;
    }
    RemPort(port);
    DeleteMsgPort(port);
}

TEST(ExecPortTasks, MessageExchangeWithAHostTask) {
    // The host object outlives a single run of the test, so its state is reset before the task
    // starts.
    host.port = nullptr;
    host.handled = 0;
    journal::enable(true);
    Task* task = CreateTask("host", hostTask, nullptr);
    // CreateTask may return before the host has added its port, so the test polls for the name.
    // Clearing the journal afterwards drops the setup calls logged up to then.
    eventually([] { return FindPort(hostName) != nullptr; });
    journal::clear();
    MsgPort* hostPort = FindPort(hostName);
    ASSERT_NE(nullptr, hostPort);
    // The journal names the ports and the message by their ids, read while
    // they are alive (the host deletes its port when it ends).
    const std::string hostId = platform::exec::portId(hostPort);
    MsgPort* reply = CreateMsgPort();
    ASSERT_NE(nullptr, reply);
    // The 56 bytes cover the words used at 20 and 36. MEMF_CLEAR matters too: the check of the
    // first eight bytes further down expects them to be zero still.
    auto* m = static_cast<Message*>(AllocVec(56, MEMF_PUBLIC | MEMF_CLEAR));
    m->mn_ReplyPort.set(AddressOf(reply));
    m->mn_Length.set(56);
    PutBE32(reinterpret_cast<UBYTE*>(m) + 20, 0x80000000u);
    for (int round = 0; round < 2; ++round) {
        // The message is back in the test's hands here, so it can be changed. Round 0 sends a
        // nonzero word and keeps the host running, round 1 sends zero and ends it.
        if (round == 1) PutBE32(reinterpret_cast<UBYTE*>(m) + 20, 0);
        PutMsg(hostPort, m);
        // WaitPortTimeout leaves the message queued, and the GetMsg after it takes it off. Without
        // that the second round would find the old reply.
        ASSERT_EQ(m, WaitPortTimeout(reply, kPatienceMs));
        EXPECT_EQ(m, GetMsg(reply));
        EXPECT_EQ(NT_REPLYMSG, m->mn_Node.ln_Type);
        EXPECT_EQ(1, GetBE16(reinterpret_cast<UBYTE*>(m) + 36));
    }
    EXPECT_EQ(nullptr, GetMsg(reply));
    EXPECT_EQ(0u, GetBE32(m) | GetBE32(reinterpret_cast<UBYTE*>(m) + 4)) << "the header's links are left alone";
    // Joining first makes the counter final and ensures the host's DeleteMsgPort line is in the
    // journal before it is read.
    JoinTask(task);
    EXPECT_EQ(2, host.handled.load());
    // Both ids are taken before the message and the port are freed, as they are read from live
    // objects.
    const std::string replyId = platform::exec::portId(reply), mId = platform::exec::messageId(m);
    FreeVec(m);
    DeleteMsgPort(reply);
    const auto lines = journal::lines();
    // Every line has to match in full and occur exactly twice, once for each round.
    const std::vector<std::string> exchange{"PutMsg(" + hostId + ", " + mId + ")", "GetMsg(" + hostId + ") -> " + mId,
                                            "ReplyMsg(" + mId + ") -> " + replyId, "GetMsg(" + replyId + ") -> " + mId};
    for (const auto& l : exchange) EXPECT_EQ(2, std::count(lines.begin(), lines.end(), l)) << l;
    EXPECT_EQ(1u, journal::linesStartingWith("DeleteMsgPort(" + hostId + ")").size());
}

TEST(ExecPorts, PutMsgQueuesInOrderAndRaisesThePortSignal) {
    journal::enable(true);
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(nullptr, port);
    EXPECT_EQ(port->mp_SigTask, FindTask(nullptr));
    EXPECT_EQ(port, ResolveAddress(AddressOf(port)));
    Message a{}, b{};
    PutMsg(port, &a);
    PutMsg(port, &b);
    EXPECT_EQ(NT_MESSAGE, a.mn_Node.ln_Type);
    // SetSignal(0, 0) changes nothing and returns the current signals, so the port's bit can be
    // tested without clearing it for the WaitPort that follows.
    EXPECT_EQ(1u << port->mp_SigBit, SetSignal(0, 0) & (1u << port->mp_SigBit));
    EXPECT_EQ(&a, WaitPort(port)) << "WaitPort leaves the message queued";
    EXPECT_EQ(&a, GetMsg(port));
    EXPECT_EQ(&b, GetMsg(port));
    EXPECT_EQ(nullptr, GetMsg(port));
    const std::string portId = platform::exec::portId(port), aId = platform::exec::messageId(&a),
                      bId = platform::exec::messageId(&b);
    EXPECT_NE(aId, bId);
    EXPECT_EQ((std::vector<std::string>{"PutMsg(" + portId + ", " + aId + ")", "PutMsg(" + portId + ", " + bId + ")"}),
              journal::linesStartingWith("PutMsg("));
    EXPECT_EQ("WaitPort(" + portId + ") -> " + aId, journal::linesStartingWith("WaitPort(").at(0));
    // The address is taken while the port lives. After the delete it must resolve to null, not to
    // the old memory.
    const APTR32 address = AddressOf(port);
    DeleteMsgPort(port);
    EXPECT_EQ(nullptr, ResolveAddress(address));
    DeleteMsgPort(nullptr);
}

TEST(ExecPorts, ReplyWithoutAReplyPortOnlyMarksTheMessage) {
    Message m{};
    ReplyMsg(&m);
    EXPECT_EQ(NT_REPLYMSG, m.mn_Node.ln_Type);
}

// CreateMsgPort returns null once the task has no signal left, which ends the loop. Signals 31
// down to 16 make 16 ports, and the last one holds 31 - 15 = 16, the number AllocSignal must hand
// out again.
TEST(ExecPorts, PortsTakeSignalsAndGiveThemBack) {
    std::vector<MsgPort*> ports;
    while (MsgPort* p = CreateMsgPort()) ports.push_back(p);
    EXPECT_EQ(16u, ports.size());
    EXPECT_EQ(-1, AllocSignal(-1));
    DeleteMsgPort(ports.back());
    ports.pop_back();
    EXPECT_EQ(31 - 15, AllocSignal(-1)) << "the freed port's signal is free again";
    for (auto* p : ports) DeleteMsgPort(p);
}

TEST(ExecPorts, CreateMsgPortFault) {
    journal::enable(true);
    faults::set("CreateMsgPort");
    EXPECT_EQ(nullptr, CreateMsgPort());
    // Signals are given out from 31 downwards, so getting 31 here proves that the failed call
    // holds none.
    EXPECT_EQ(31, AllocSignal(-1)) << "no signal is kept by a failed port";
    EXPECT_EQ(std::vector<std::string>{"CreateMsgPort() -> null"}, journal::linesStartingWith("CreateMsgPort"));
}

TEST(ExecPorts, FindPortIsExactAndDeletedPortsLeaveTheList) {
    MsgPort* port = CreateMsgPort();
    char name[] = "Exact Name";
    port->mp_Name = name;
    AddPort(port);
    EXPECT_EQ(port, FindPort("Exact Name"));
    EXPECT_EQ(nullptr, FindPort("exact name"));
    EXPECT_EQ(nullptr, FindPort("Exact"));
    EXPECT_EQ(nullptr, FindPort(nullptr));
    RemPort(port);
    EXPECT_EQ(nullptr, FindPort("Exact Name"));
    // The port goes back on the list so that DeleteMsgPort alone, without RemPort, has to take it
    // off.
    AddPort(port);
    DeleteMsgPort(port);
    EXPECT_EQ(nullptr, FindPort("Exact Name"));
}

TEST(ExecPorts, WaitPortTimeoutRunsOut) {
    MsgPort* port = CreateMsgPort();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, WaitPortTimeout(port, 30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    DeleteMsgPort(port);
}
}  // namespace

// A port's owner may take a message the moment it is queued and delete the
// port at once; the sender must not touch the port after that.
std::atomic<MsgPort*> shortLivedPort{nullptr};
std::atomic<Message*> taken{nullptr};

// It polls with GetMsg and does not wait for the port's signal, so it can take the message and
// delete the port while the sender is still inside PutMsg.
void takeOneAndDeletePort(void*) {
    MsgPort* port = CreateMsgPort();
    shortLivedPort = port;
    Message* message;
    while (!(message = GetMsg(port))) std::this_thread::yield();
    taken = message;
    // Cleared before the task ends. The test joins the task before its next round, so its spin
    // there cannot pick up the deleted port.
    shortLivedPort = nullptr;
    DeleteMsgPort(port);
}

TEST(ExecPortTasks, APortDeletedRightAfterItsMessageArrivesIsNotTouchedAgain) {
    // One message serves all rounds: the task only takes it off the port, and JoinTask ends that
    // use before it is sent again.
    Message message{};
    for (int round = 0; round < 1000; ++round) {
        Task* task = CreateTask("short-lived port", takeOneAndDeletePort, nullptr);
        ASSERT_NE(nullptr, task);
        MsgPort* port;
        while (!(port = shortLivedPort.load())) std::this_thread::yield();
        // Reset before PutMsg, so that the check after the join sees this round's message and not
        // the previous one.
        taken = nullptr;
        PutMsg(port, &message);
        JoinTask(task);
        ASSERT_EQ(&message, taken.load());
    }
}
