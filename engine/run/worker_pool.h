// SPDX-License-Identifier: MIT
// The threads of a run: each started only where the file layer allows it,
// and a pool of workers that carry out jobs in the order they come.
#pragma once

#include "engine/run/run_threads.h"

#if SKELVANE_RUN_THREADS

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/run/block_queue.h"
#include "engine/run/file_access.h"

namespace skelvane {

// Starts one of the run's threads, unless the file layer refuses it; both
// refusals, the layer's and the system's, throw std::system_error.
template <typename Body>
std::thread StartRunThread(FileAccess& files, Body body) {
    if (!files.MayStartThread())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
}

// Threads that carry out jobs, the first submitted first: `work(k, job)` on
// worker k, which may keep state of its own by that number. A Job has a
// `bool done`, which the pool sets, under its lock, once the work is done.
template <typename Job>
class WorkerPool {
public:
    using Work = std::function<void(size_t worker, Job& job)>;

    // Throws std::system_error, with no thread left behind, when the
    // system gives no more threads.
    WorkerPool(FileAccess& files, size_t workers, Work work) : work_(std::move(work)) {
        // Room for every thread first: a started thread is never dropped.
        threads_.reserve(workers);
        try {
            for (size_t k = 0; k < workers; ++k)
                threads_.push_back(StartRunThread(files, [this, k] { Loop(k); }));
        } catch (...) {
            jobs_.Close();
            for (std::thread& t : threads_) t.join();
            throw;
        }
    }
    // Finishes the jobs submitted, then joins the workers.
    ~WorkerPool() {
        jobs_.Close();
        for (std::thread& t : threads_) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(Job* job) { jobs_.Push(job); }
    bool Done(const Job& job) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return job.done;
    }
    void Wait(const Job& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return job.done; });
    }

private:
    void Loop(size_t k) {
        while (const std::optional<Job*> next = jobs_.Pop()) {
            Job& job = **next;
            work_(k, job);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                job.done = true;
            }
            finished_.notify_all();
        }
    }

    Work work_;
    BlockQueue<Job*> jobs_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
};

}  // namespace skelvane

#endif
