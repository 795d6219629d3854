// The process's worker threads, one set shared by every document extracted
// at once: callers on many threads never start more threads than the
// machine has cores, and still share them all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace inkra {

// The number of workers: the machine's cores, at least 1.
std::size_t worker_count();

// Tasks of one caller on the shared workers. At most `limit` of them are
// queued or running at once, which bounds the memory their inputs hold; the
// group waits for all of them before it is destroyed. Tasks must not throw.
class TaskGroup {
public:
    explicit TaskGroup(std::size_t limit);
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup();

    // Blocks while `limit` tasks are pending, then hands `task` over.
    void run(std::function<void()> task);
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t pending_ = 0;
    std::size_t limit_;
};

}  // namespace inkra
