// Tasks are threads. The main thread's task is made by startPlatform (or on
// the main thread's first use of exec); any other thread that calls into exec gets a task on first
// use, freed when the thread ends. CreateTask starts a thread of its own.
#include <pthread.h>

#include <algorithm>
#include <vector>

#include "exec/exec_state.h"
#include "support/threads.h"

namespace {
platform::exec::TaskList& taskList() { return platform::exec::state().tasks; }

Task* newTask(const std::string& name, std::thread::id thread = {}) {
    Task* task = new Task;
    task->name = name;
    task->thread = thread;
    MapAddress(task, sizeof(Task));
    std::lock_guard<std::mutex> lock(taskList().mutex);
    taskList().tasks.push_back(task);
    return task;
}

void deleteTask(Task* task) {
    {
        std::lock_guard<std::mutex> lock(taskList().mutex);
        auto& v = taskList().tasks;
        v.erase(std::remove(v.begin(), v.end(), task), v.end());
    }
    UnmapAddress(task);
    platform::exec::closeWakeDescriptor(task);
    delete task;
}

// A thread's own task: adopted tasks are freed with their thread.
struct CurrentTask {
    Task* task = nullptr;
    bool adopted = false;
    ~CurrentTask() {
        if (adopted) deleteTask(task);
    }
};
thread_local CurrentTask current;
}  // namespace

Task* platform::mainTask() {
    auto& list = taskList();
    std::call_once(list.mainMade, [&list] { list.main = newTask("Zelmor", std::this_thread::get_id()); });
    return list.main;
}

namespace platform::exec {
Task* currentTask() {
    if (current.task) return current.task;
    Task* main = platform::mainTask();
    if (main->thread == std::this_thread::get_id()) {
        current.task = main;
        return main;
    }
    Task* task = newTask("thread", std::this_thread::get_id());
    current.task = task;
    current.adopted = true;
    return task;
}
}  // namespace platform::exec

Task* FindTask(CONST_STRPTR name) {
    if (!name) return platform::exec::currentTask();
    std::lock_guard<std::mutex> lock(taskList().mutex);
    for (Task* t : taskList().tasks)
        if (t->name == name) return t;
    return nullptr;
}

Task* CreateTask(CONST_STRPTR name, void (*entry)(void*), void* arg) {
    if (!entry) return nullptr;
    Task* task = newTask(name ? name : "task");
    // The thread carries the task's name, so that top, perf and /proc tell
    // the tasks apart. A task whose thread cannot start is not made.
    const bool started = platform::startThread(&task->runner, task->name, [task, entry, arg] {
        {
            std::lock_guard<std::mutex> ready(task->mutex);
            task->thread = std::this_thread::get_id();
        }
        current.task = task;
        entry(arg);
        current.task = nullptr;
    });
    if (!started) {
        deleteTask(task);
        return nullptr;
    }
    return task;
}

void JoinTask(Task* task) {
    if (!task || !task->runner.joinable() || task->runner.get_id() == std::this_thread::get_id()) return;
    task->runner.join();
    deleteTask(task);
}
