// Ctrl-C: SIGINT and SIGTERM raise SIGBREAKF_CTRL_C on the task.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "dos/dos_internal.h"
#include "exec.h"
#include "exec/exec_private.h"

namespace {
ULONG waitForBreak() {
    return exec::waitSignals(SIGBREAKF_CTRL_C, std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

TEST(DosBreakTasks, SigintAndSigtermRaiseTheBreakSignal) {
    platform::installBreakHandler(FindTask(nullptr));
    std::raise(SIGINT);
    EXPECT_EQ(SIGBREAKF_CTRL_C, waitForBreak());
    std::raise(SIGTERM);
    EXPECT_EQ(SIGBREAKF_CTRL_C, waitForBreak());
    for (int i = 0; i < 10000; ++i) std::raise(SIGINT);  // more than the pipe holds
    EXPECT_EQ(SIGBREAKF_CTRL_C, waitForBreak());
    platform::removeBreakHandler();
    struct sigaction now{};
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
    Task* t = CreateTask("breaker", [](void*) {
        child = FindTask(nullptr);
        got = waitForBreak();
    }, nullptr);
    while (!child.load()) std::this_thread::yield();
    platform::installBreakHandler(child.load());
    std::raise(SIGINT);
    JoinTask(t);
    EXPECT_EQ(SIGBREAKF_CTRL_C, got.load());
    platform::removeBreakHandler();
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
