// The test binary's entry: the program's data directory is the build tree,
// the program's end unwinds back into the test, and the GL driver modules,
// once loaded, stay loaded so that the leak checker does not report them
// once unloaded.
// It also holds the suites to their names: a suite whose tests start a
// platform thread is named *Tasks, because only those run under
// ThreadSanitizer; the binary fails when one is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "dos/dos_internal.h"
#include "exec.h"
#include "exec/exec_internal.h"
#include "exec/exec_private.h"
#include "support/backends.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/program_exit.h"
#include "support/threads.h"
#include "timer.h"
#include "tinygl/mesa_libraries.h"
#include "tinygl/renderers.h"
#include "tinygl/worker_process_entry.h"

namespace {
[[noreturn]] void throwProgramExit(int code) { throw ProgramExit{code}; }

// Every test starts with the journal off and empty, no fault set and the
// main task's signals as the test before it found them (what it left
// allocated is freed, what it left raised is cleared), the real library
// backends, not yet asked, and the real clock, so that the binary's
// tests pass in one process, in any order and repeated. A test that leaves
// AllocVec memory held fails: the program frees every block it takes.
class FreshPlatformState : public testing::EmptyTestEventListener {
    ULONG allocatedBefore_ = 0;
    uint32_t lastBlockBefore_ = 0;
    static void resetJournalAndFaults() {
        journal::enable(false);
        journal::clear();
        faults::clear();
    }
    void OnTestStart(const testing::TestInfo&) override {
        resetJournalAndFaults();
        allocatedBefore_ = platform::mainTask()->allocated;
        lastBlockBefore_ = platform::lastAllocVecSerial();
        SetSignal(0, ~0u);
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        const platform::HeldMemory held = platform::allocVecMemoryHeld(lastBlockBefore_);
        if (held.blocks && test.result()->Passed() && !test.result()->Skipped())
            ADD_FAILURE_AT(test.file(), test.line())
                << "the test left " << held.blocks << " block(s) of AllocVec memory (" << held.bytes
                << " bytes) allocated";
        resetJournalAndFaults();
        const ULONG left = platform::mainTask()->allocated & ~allocatedBefore_;
        for (LONG bit = 0; bit < 32; ++bit)
            if (left & (1u << bit)) FreeSignal(bit);
        SetSignal(0, ~0u);
        platform::startPlatform();  // the real backends, unanswered, whatever a test put in their place
        platform::setRenderer("");  // the renderer of the environment or the machine
        SetVirtualTime(false);  // the real clock, also after a test that ran in virtual time
    }
};

class TasksSuitesNamed : public testing::EmptyTestEventListener {
public:
    bool misnamed = false;

private:
    unsigned before_ = 0;
    void OnTestSuiteStart(const testing::TestSuite&) override { before_ = platform::threadsStarted(); }
    void OnTestSuiteEnd(const testing::TestSuite& suite) override {
        const unsigned started = platform::threadsStarted() - before_;
        const std::string_view name = suite.name();
        if (started == 0 || name.ends_with("Tasks")) return;
        std::fprintf(stderr,
                     "suite %s started %u platform thread(s): name it ...Tasks so that it runs under "
                     "ThreadSanitizer\n",
                     suite.name(), started);
        misnamed = true;
    }
};
}  // namespace

int main(int argc, char** argv) {
    // The GL library's frame worker processes are this binary started again.
    if (platform::tinygl::isFrameWorkerProcess(argc, argv)) return platform::tinygl::runFrameWorkerProcess(argc, argv);
    platform::startPlatform();
    platform::tinygl::keepMesaDriversLoaded();
    platform::setProgramDirectories(ZELMOR_BUILD_DIR, ZELMOR_BUILD_DIR);
    platform::setExitHandler(throwProgramExit);
    // Death tests run in a fresh copy of the binary: a fork of this process
    // would carry the platform's threads' locks, and its exit their statics.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    auto& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new FreshPlatformState);  // the listener list owns them
    auto* naming = new TasksSuitesNamed;
    listeners.Append(naming);
    const int result = RUN_ALL_TESTS();
    return result != 0 ? result : naming->misnamed ? 1 : 0;
}
