#include "workers.hpp"

#include <algorithm>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace inkra {

namespace {

class Workers {
public:
    explicit Workers(std::size_t count) : owner_(::getpid()) {
        threads_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { serve(); });
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    void submit(std::function<void()> task) {
        // A child forked after the workers started has none of their
        // threads (and perhaps a mutex one of them held): it works alone.
        if (::getpid() != owner_) {
            task();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    const pid_t owner_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Started on first use; the one process-wide object of the core.
Workers& workers() {
    static Workers instance(worker_count());
    return instance;
}

}  // namespace

std::size_t worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

TaskGroup::TaskGroup(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

TaskGroup::~TaskGroup() { wait(); }

void TaskGroup::run(std::function<void()> task) {
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ < limit_; });
        ++pending_;
    }
    workers().submit([this, task = std::move(task)] {
        task();
        // Notified under the lock: the group may be destroyed the moment
        // its waiter sees the count fall.
        std::lock_guard lock(mutex_);
        --pending_;
        done_.notify_all();
    });
}

void TaskGroup::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace inkra
