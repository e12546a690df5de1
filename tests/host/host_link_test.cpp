// The host link against small test hosts on tasks of their own: the message
// bytes of both exchanges, the host's answer, the failures and the time limit.
#include "host/host_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_map.h"
#include "host/sample_buffer.h"
#include "host/test_host.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/journal_result.h"

namespace {

// Finds the host, allocates the signals and registers; the result of the
// registration.
WORD linkUp() {
    // A function that returns a value cannot use gtest's ASSERT macros, so a failed step is only
    // recorded here and the registration still runs. Callers have to check the returned answer
    // themselves.
    EXPECT_NE(nullptr, findHost());
    EXPECT_EQ(0, allocateHostSignals());
    return registerWithHost();
}

// Gives each test a host that is built but not yet running. A test first sets the host's fields
// and then calls start(), because the host's task reads those fields without a lock.
class HostLinkTasks : public ::testing::Test {
protected:
    // The release comes before the join because it is an exchange the host's task has to answer.
    // Joining first would end the task and take its port away. After a test that has already done
    // both, the two calls find nothing left to do.
    void TearDown() override {
        releaseHostLink();
        host.join();
    }
    TestHost host;
};

}  // namespace

TEST_F(HostLinkTasks, RegistrationAndReleaseMessagesByteForByte) {
    // Set before start(), since the new task may look at it from its first message on.
    host.answer = 1;
    host.start();
    ASSERT_EQ(1, linkUp());
    ASSERT_NE(nullptr, hostLink.message);
    // Kept as the 32-bit address the message carries, because the release sets hostLink.replyPort
    // back to null before the bytes are compared.
    const APTR32 replyPort = AddressOf(hostLink.replyPort);
    ASSERT_NE(0u, replyPort);
    // The highest free signals of the program's task.
    EXPECT_EQ(31, hostLink.firstSignal);
    // Signal 31 as a mask is 1 << 31, which is 0x80000000.
    EXPECT_EQ(0x80000000u, hostLink.firstSignalMask);
    EXPECT_NE(hostLink.firstSignal, hostLink.secondSignal);
    EXPECT_EQ(0u, hostLink.firstSignalMask & hostLink.secondSignalMask);
    EXPECT_EQ(FindTask(nullptr), hostLink.task);
    releaseHostLink();
    // The host's task appends to the received list without a lock, so the list may be read only
    // once that task has ended.
    host.join();
    ASSERT_EQ(2u, host.received.size());

    // The host copies a message before it writes its answer. The first copy therefore still has 0
    // at offset 36, although the host answered 1, and the 1 shows up only in the second copy.
    const HostMessageBytes& reg = host.received[0];
    const HostMessageBytes& rel = host.received[1];
    // Offsets 8 to 19 are the Exec message header: node type, priority, name, reply port and
    // length. The two list links at 0 to 7 are left unchecked, as they change whenever the message
    // is queued.
    EXPECT_EQ(NT_MESSAGE, reg[8]);
    EXPECT_EQ(0, reg[9]);
    EXPECT_EQ(0u, GetBE32(&reg[10]));
    EXPECT_EQ(replyPort, GetBE32(&reg[14]));
    // The length counts the header too: the last field starts at 52 and is 4 bytes wide, giving
    // 56.
    EXPECT_EQ(56, GetBE16(&reg[18]));
    EXPECT_EQ(0x80000000u, GetBE32(&reg[20]));
    // The message holds 32-bit addresses, so they are resolved back to pointers before being
    // compared with real ones.
    EXPECT_EQ(FindTask(nullptr), ResolveAddress(GetBE32(&reg[24])));
    EXPECT_EQ(0u, GetBE16(&reg[36]));
    EXPECT_EQ(0u, GetBE16(&reg[38]));
    EXPECT_EQ(ULONG(1) << (31 - 1), GetBE32(&reg[40]));  // the next highest signal
    EXPECT_EQ(0u, GetBE32(&reg[48]));
    EXPECT_EQ(static_cast<void*>(&samplePointer), ResolveAddress(GetBE32(&reg[52])));
    // The host words and the area: distinct places in our memory.
    for (ULONG offset : {28u, 32u, 44u}) {
        SCOPED_TRACE(offset);
        EXPECT_NE(nullptr, ResolveAddress(GetBE32(&reg[offset])));
    }
    // If two of these fields named the same place, a value the host stores through one would
    // overwrite the other.
    EXPECT_NE(GetBE32(&reg[28]), GetBE32(&reg[32]));
    EXPECT_NE(GetBE32(&reg[28]), GetBE32(&reg[44]));
    // The host area is large enough to be written.
    EXPECT_NE(nullptr, ResolveAddress(GetBE32(&reg[44]) + HOST_AREA_SIZE - 1));

    // The release: the seven fields cleared, the rest as before, the answer kept.
    for (ULONG offset : {20u, 24u, 28u, 32u, 40u, 44u, 52u}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(0u, GetBE32(&rel[offset]));
    }
    EXPECT_EQ(1, GetBE16(&rel[36]));
    // The reply port has to survive the clearing, or the host's reply to the release would have
    // nowhere to go.
    EXPECT_EQ(replyPort, GetBE32(&rel[14]));
    EXPECT_EQ(56, GetBE16(&rel[18]));
    EXPECT_EQ(0u, GetBE16(&rel[38]));
    EXPECT_EQ(0u, GetBE32(&rel[48]));
    EXPECT_EQ(0u, GetBE32(&rel[10]));

    // Everything freed afterwards.
    EXPECT_EQ(nullptr, hostLink.message);
    EXPECT_EQ(nullptr, hostLink.replyPort);
    // The empty value is -1 because 0 is a valid signal number.
    EXPECT_EQ(-1, hostLink.firstSignal);
    EXPECT_EQ(-1, hostLink.secondSignal);
}

// Runs a whole registration and release for each answer, with a new host every time. The fixture's
// own host is never started here, so the port that is found belongs to the peer.
TEST_F(HostLinkTasks, TheAnswerIsTheSixteenBitsAtOffset36) {
    struct Case {
        const char* name;
        ULONG answer;
        bool as32;
        bool accepted;
    };
    // Only zero rejects. 0xFFFF and 0x8000 are -1 and -32768 as signed words, so a test for a
    // positive answer would fail these rows. In the last row the bytes from 36 on are 00 00 00 01,
    // which puts the 1 at offset 38 and 39.
    const Case cases[] = {
        {"1 accepts", 1, false, true},
        {"0xFFFF accepts", 0xFFFF, false, true},
        {"0x8000 accepts", 0x8000, false, true},
        {"0 rejects", 0, false, false},
        {"1 stored as 32 bits leaves the 16 bits at 36 zero: a rejection", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round only: if an assertion leaves the test early, its destructor still
        // ends the task.
        TestHost peer;
        peer.answer = c.answer;
        peer.answerAs32 = c.as32;
        peer.start();
        const WORD result = linkUp();
        EXPECT_EQ(c.accepted, result != 0);
        // The result is the signed reading of the 16 bits, so 0xFFFF comes back as -1. The 32-bit
        // row is left out because its answer is 1 while the result is 0.
        if (!c.as32) { EXPECT_EQ(WORD(UWORD(c.answer)), result); }
        // Accepted or not, the release is the full exchange with the same message.
        releaseHostLink();
        // Besides making the list readable, this removes the port before the next round publishes
        // another under the same name.
        peer.join();
        ASSERT_EQ(2u, peer.received.size());
        EXPECT_EQ(GetBE16(&peer.received[0][14]), GetBE16(&peer.received[1][14]));
        EXPECT_EQ(c.as32 ? 0u : UWORD(c.answer), GetBE16(&peer.received[1][36]));
        EXPECT_EQ(nullptr, hostLink.message);
        EXPECT_EQ(-1, hostLink.firstSignal);
    }
}

TEST_F(HostLinkTasks, TheExchangesInTheJournal) {
    host.answer = 0;  // a rejection
    host.start();
    journal::enable(true);
    ASSERT_EQ(0, linkUp());
    releaseHostLink();
    host.join();
    EXPECT_EQ(2u, journalCount("AllocSignal(-1)"));
    EXPECT_EQ(1u, journalCount("AllocVec(56, 0x10001)"));
    // A rejected registration is still followed by a release, hence two messages.
    EXPECT_EQ(2u, journalCount("PutMsg("));
    EXPECT_EQ(1u, journalCount("FreeVec("));
    EXPECT_EQ(2u, journalCount("FreeSignal("));
    // Nothing is freed before the host's reply to the release.
    const std::vector<std::string> lines = journal::lines();
    // Starting at lines.size() means "no free seen yet", one past every valid index.
    size_t lastPut = 0, firstFree = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (lines[i].rfind("PutMsg(", 0) == 0) lastPut = i;
        if (lines[i].rfind("FreeVec(", 0) == 0 && i < firstFree) firstFree = i;
    }
    EXPECT_LT(lastPut, firstFree);
}

TEST_F(HostLinkTasks, TheSamplePointerTheHostStores) {
    // The host's task stores this address for the program to read, so the buffer must outlive the
    // exchange.
    static UWORD buffer[SAMPLE_VALUES];
    PutBE16(&buffer[0], 0x1234);
    // As a signed word 0xFFFE is 0xFFFE - 0x10000 = -2, the value expected below.
    PutBE16(&buffer[1], 0xFFFE);
    // Mapped before the host starts, because the host hands out a 32-bit address and the reader
    // accepts only a pointer to a wholly mapped buffer.
    host.storeSamples = MapAddress(buffer, sizeof buffer);
    host.start();
    // Still null although the host is running: it stores the pointer only while answering the
    // registration.
    EXPECT_EQ(nullptr, currentSampleBuffer());
    ASSERT_NE(0, linkUp());
    // Set by now without further waiting, since the host stores the pointer before it replies.
    const SampleBuffer* samples = currentSampleBuffer();
    ASSERT_EQ(static_cast<const void*>(buffer), static_cast<const void*>(samples));
    EXPECT_EQ(0x1234, sampleValue(samples, 0));
    EXPECT_EQ(-2, sampleValue(samples, 1));
    releaseHostLink();
    host.join();
    // Unmapped last, when neither the link nor the host's task uses the address.
    UnmapAddress(buffer);
}

TEST_F(HostLinkTasks, NoHostPortMeansNothingAllocatedOrSent) {
    journal::enable(true);
    EXPECT_EQ(nullptr, findHost());
    releaseHostLink();
    EXPECT_EQ(0u, journalCount("AllocSignal("));
    EXPECT_EQ(0u, journalCount("AllocVec("));
    EXPECT_EQ(0u, journalCount("PutMsg("));
    EXPECT_EQ(0u, journalCount("FreeSignal("));
}

TEST_F(HostLinkTasks, ASignalFailureFreesTheOneAllocated) {
    host.start();
    ASSERT_NE(nullptr, findHost());
    journal::enable(true);
    {
        // The arguments let one call through and fail from there on, while (0, 1) further down
        // lets none through and fails a single call.
        faults::set("AllocSignal", 1);  // the second allocation fails
        EXPECT_EQ(-1, allocateHostSignals());
        faults::clear();
        EXPECT_NE(-1, hostLink.firstSignal);
        EXPECT_EQ(-1, hostLink.secondSignal);
        // Saved because the release resets the field to -1.
        const BYTE held = hostLink.firstSignal;
        releaseHostLink();
        // Comparing the whole list shows that the held signal is freed once and that no
        // FreeSignal(-1) is made for the missing one.
        EXPECT_EQ(std::vector<std::string>{"FreeSignal(" + std::to_string(held) + ")"},
                  journal::linesStartingWith("FreeSignal("));
        EXPECT_EQ(0u, journalCount("PutMsg("));
        EXPECT_EQ(0u, journalCount("AllocVec("));
    }
    // The counts in the second half must not include the calls of the first.
    journal::clear();
    {
        faults::set("AllocSignal", 0, 1);  // the first fails; the second is still made
        EXPECT_EQ(-1, allocateHostSignals());
        faults::clear();
        EXPECT_EQ(2u, journalCount("AllocSignal("));
        EXPECT_EQ(-1, hostLink.firstSignal);
        EXPECT_NE(-1, hostLink.secondSignal);
        releaseHostLink();
        EXPECT_EQ(1u, journalCount("FreeSignal("));
    }
    host.join();
    EXPECT_TRUE(host.received.empty());
}

TEST_F(HostLinkTasks, NoMessageOrNoReplyPortCountsAsARejection) {
    host.start();
    journal::enable(true);
    for (const char* fault : {"AllocVec", "CreateMsgPort"}) {
        SCOPED_TRACE(fault);
        journal::clear();
        faults::set(fault);
        // A local failure gives the same 0 as a host that says no, so a caller needs only one
        // check.
        EXPECT_EQ(0, linkUp());
        faults::clear();
        EXPECT_EQ(0u, journalCount("PutMsg("));
        // The signals were allocated before the fault struck, so there is still something to
        // release even though no message was sent.
        releaseHostLink();
        EXPECT_EQ(0u, journalCount("PutMsg("));
        EXPECT_EQ(nullptr, hostLink.message);
        EXPECT_EQ(-1, hostLink.firstSignal);
    }
    // Each round clears the journal, so this count covers the CreateMsgPort round alone.
    EXPECT_EQ(1u, journalCount("FreeVec("));  // the message made before the port failed
}

TEST_F(HostLinkTasks, ASilentHostIsARejectionAndKeepsWhatItWasGiven) {
    host.mode = TestHost::Mode::Silent;
    host.start();
    journal::enable(true);
    EXPECT_EQ(0, linkUp());
    // Both pointers are saved because the release forgets them without freeing them, and the test
    // has to clean up at the end.
    UBYTE* message = hostLink.message;
    MsgPort* replyPort = hostLink.replyPort;
    ASSERT_NE(nullptr, message);
    releaseHostLink();
    // A message the host still holds is neither sent again nor freed, and
    // its reply port stays; the signals are freed.
    EXPECT_EQ(1u, journalCount("PutMsg("));
    EXPECT_EQ(0u, journalCount("FreeVec("));
    EXPECT_EQ(0u, journalCount("DeleteMsgPort("));
    EXPECT_EQ(2u, journalCount("FreeSignal("));
    EXPECT_NE(0u, AddressOf(message));
    EXPECT_EQ(nullptr, hostLink.message);
    // Harmless again.
    releaseHostLink();
    EXPECT_EQ(1u, journalCount("PutMsg("));
    host.join();
    EXPECT_EQ(1u, host.received.size());
    // The host has ended: the test may now free what the program left.
    DeleteMsgPort(replyPort);
    FreeVec(message);
}

TEST_F(HostLinkTasks, AReleaseWithoutAReplyLeavesTheMessageAllocated) {
    host.mode = TestHost::Mode::SilentOnRelease;
    host.start();
    ASSERT_EQ(1, linkUp());
    UBYTE* message = hostLink.message;
    MsgPort* replyPort = hostLink.replyPort;
    // Enabled after the registration, so the counts below belong to the release alone.
    journal::enable(true);
    releaseHostLink();
    // Sent, waited for within the time limit, then left to the host.
    EXPECT_EQ(1u, journalCount("PutMsg("));
    // Counts only waits with the link's limit of 2000 that ended in null. The host's own polling
    // passes 20 and would not match.
    size_t timedOut = 0;
    for (const std::string& line : journal::linesStartingWith("WaitPortTimeout("))
        if (line.find(", 2000) -> null") != std::string::npos) ++timedOut;
    EXPECT_EQ(1u, timedOut);
    EXPECT_EQ(0u, journalCount("FreeVec("));
    EXPECT_EQ(0u, journalCount("DeleteMsgPort("));
    EXPECT_EQ(2u, journalCount("FreeSignal("));
    EXPECT_NE(0u, AddressOf(message));
    EXPECT_EQ(nullptr, hostLink.message);
    EXPECT_EQ(nullptr, hostLink.replyPort);
    host.join();
    ASSERT_EQ(2u, host.received.size());
    DeleteMsgPort(replyPort);
    FreeVec(message);
}

TEST_F(HostLinkTasks, AHostWhosePortHasGoneIsSentNothing) {
    host.mode = TestHost::Mode::VanishAfterReply;
    host.start();
    ASSERT_EQ(1, linkUp());
    // The host takes its port off the public list before it replies. Joining also waits until the
    // port is deleted, so the release meets a host that is wholly gone.
    host.join();
    journal::enable(true);
    UBYTE* message = hostLink.message;
    MsgPort* replyPort = hostLink.replyPort;
    releaseHostLink();
    EXPECT_EQ(0u, journalCount("PutMsg("));
    // The message stays allocated when the release cannot be sent, even though the host replied to
    // the registration. The test frees it below.
    EXPECT_EQ(0u, journalCount("FreeVec("));
    EXPECT_EQ(2u, journalCount("FreeSignal("));
    EXPECT_EQ(1u, host.received.size());
    DeleteMsgPort(replyPort);
    FreeVec(message);
}

TEST_F(HostLinkTasks, ReleaseWithNothingHeldIsHarmless) {
    journal::enable(true);
    releaseHostLink();
    releaseHostLink();
    // An empty journal is stricter than counting frees: the release may not make even one
    // journalled call when it holds nothing.
    EXPECT_TRUE(journal::lines().empty());
}
