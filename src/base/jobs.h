// Work handed to helper threads: a function and its argument, queued until a
// thread serving the queue takes it. A job keeps its errors for its owner: it
// never throws. Short jobs come in groups that their
// owner waits for (and runs itself when no helper took them yet); a long job
// takes a helper of its own for a while, and is only started when a serving
// thread is left for it.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "base/messages.h"

namespace lumo {

// Jobs whose owner waits for all of them together.
struct JobGroup {
  std::size_t unfinished = 0;  // under the queue's lock
};

struct Job {
  // `helper`: what the serving thread lends its jobs (see JobQueue::serve).
  void (*run)(void* arg, void* helper) = nullptr;
  void* arg = nullptr;
  JobGroup* group = nullptr;
  bool long_running = false;  // counted against the free helpers while queued or running
};

class JobQueue {
 public:
  JobQueue() = default;
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Runs jobs, each given `helper`, until close() once no job waits. Errors
  // of the jobs are deferred (their owners report them).
  void serve(void* helper) {
    errors_deferred = true;
    std::unique_lock<std::mutex> lock(mutex_);
    ++helpers_;
    for (;;) {
      work_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
      if (waiting_.empty()) break;
      Job* job = waiting_.front();
      waiting_.pop_front();
      ++served_;
      lock.unlock();
      job->run(job->arg, helper);
      lock.lock();
      done(*job);
    }
    --helpers_;
  }

  // Helpers stop once the waiting jobs are taken.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    work_.notify_all();
  }

  // Serving threads not taken by long jobs; none once closed.
  int64_t helpers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ ? 0 : helpers_ - long_jobs_;
  }

  // Jobs taken by serving threads so far.
  int64_t served() {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
  }

  // Queues a job of `group` behind the waiting ones.
  void submit(JobGroup& group, Job& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.group = &group;
      job.long_running = false;
      waiting_.push_back(&job);
      group.unfinished += 1;
    }
    work_.notify_one();
  }

  // Queues a long job of `group` ahead of the waiting ones when at least
  // `least_free` serving threads (at least one) are free of long jobs; false
  // (nothing queued) when fewer are, or when the queue cannot grow.
  bool start_long(JobGroup& group, Job& job, int64_t least_free) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_ || helpers_ - long_jobs_ < std::max<int64_t>(1, least_free)) return false;
      job.group = &group;
      job.long_running = true;
      try {
        waiting_.push_front(&job);
      } catch (const std::bad_alloc&) {
        return false;
      }
      ++long_jobs_;
      group.unfinished += 1;
    }
    work_.notify_one();
    return true;
  }

  // Runs the group's jobs still waiting (given `helper`) and waits for the others.
  void finish(JobGroup& group, void* helper) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (group.unfinished > 0) {
      auto own = waiting_.begin();
      while (own != waiting_.end() && (*own)->group != &group) ++own;
      if (own == waiting_.end()) {
        done_.wait(lock);
        continue;
      }
      Job* job = *own;
      waiting_.erase(own);
      lock.unlock();
      job->run(job->arg, helper);
      lock.lock();
      done(*job);
    }
  }

 private:
  // Under the lock.
  void done(Job& job) {
    if (job.long_running) --long_jobs_;
    if (--job.group->unfinished == 0) done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> waiting_;
  int64_t helpers_ = 0;
  int64_t long_jobs_ = 0;
  int64_t served_ = 0;
  bool closed_ = false;
};

}  // namespace lumo
