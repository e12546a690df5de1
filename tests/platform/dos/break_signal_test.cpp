// Ctrl-C: SIGINT, SIGTERM and SIGHUP raise SIGBREAKF_CTRL_C on the task; a
// break the task does not take ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "dos/dos_internal.h"
#include "exec.h"
#include "exec/exec_private.h"
#include "support/eventually.h"

namespace {
ULONG waitForBreak() {
    return platform::exec::waitSignals(SIGBREAKF_CTRL_C, std::chrono::steady_clock::now() + kPatience);
}

TEST(DosBreakTasks, SigintSigtermAndSighupRaiseTheBreakSignal) {
    platform::installBreakHandler(FindTask(nullptr));
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGINT}) {
        std::raise(number);
        EXPECT_EQ(SIGBREAKF_CTRL_C, waitForBreak()) << number;
    }
    platform::removeBreakHandler();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(SIG_DFL, now.sa_handler);
    platform::removeBreakHandler();
}

TEST(DosBreakTasks, ReinstallingWorksForAnotherTask) {
    platform::installBreakHandler(FindTask(nullptr));
    platform::removeBreakHandler();
    static std::atomic<ULONG> got{0};
    static std::atomic<Task*> child{nullptr};
    got = 0;  // a repeated run starts afresh
    child = nullptr;
    Task* t = CreateTask(
        "breaker",
        [](void*) {
            child = FindTask(nullptr);
            got = waitForBreak();
        },
        nullptr);
    ASSERT_TRUE(eventually([] { return child.load() != nullptr; }));
    platform::installBreakHandler(child.load());
    std::raise(SIGINT);
    JoinTask(t);
    EXPECT_EQ(SIGBREAKF_CTRL_C, got.load());
    platform::removeBreakHandler();
}

// A task stuck elsewhere never takes the break: the process ends as the
// signal would end it, after a second, or at once on a second signal. The
// stuck task is the sleep itself; it is as long as the patience, so a break
// that never ended the process would fail the test (it would exit with 0)
// instead of hanging it.
TEST(DosBreakTasks, ABreakNobodyTakesEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::installBreakHandler(FindTask(nullptr));
            std::raise(SIGTERM);
            std::this_thread::sleep_for(kPatience);  // the stuck task
        },
        testing::KilledBySignal(SIGTERM), "did not answer the break within a second");
    EXPECT_EXIT(
        {
            platform::installBreakHandler(FindTask(nullptr));
            for (int i = 0; i < 10000; ++i) std::raise(SIGINT);  // more than the pipe holds
            std::this_thread::sleep_for(kPatience);  // the stuck task
        },
        testing::KilledBySignal(SIGINT), "a second break");
}

TEST(DosBreakTasks, WithoutTheHandlerSigintEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::installBreakHandler(FindTask(nullptr));
            platform::removeBreakHandler();
            std::raise(SIGINT);
        },
        testing::KilledBySignal(SIGINT), "");
}
}  // namespace
