// SPDX-License-Identifier: MIT
// A queue of blocks between the threads of a run.
#pragma once

#include "engine/run/run_threads.h"

#if SKELVANE_RUN_THREADS

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace skelvane {

// A queue of items (blocks, jobs) between threads; Pop waits for one, or
// gives nothing once the queue is closed and empty.
template <typename T>
class BlockQueue {
public:
    void Push(T item) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(item);
        }
        ready_.notify_one();
    }
    std::optional<T> Pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T item = items_.front();
        items_.pop_front();
        return item;
    }
    // Puts back an item taken with TryPop, first in the queue.
    void PushFront(T item) {
        const std::lock_guard<std::mutex> lock(mutex_);
        items_.push_front(item);
    }
    // An item if one is there now.
    std::optional<T> TryPop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty()) return std::nullopt;
        T item = items_.front();
        items_.pop_front();
        return item;
    }
    void Close() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace skelvane

#endif
