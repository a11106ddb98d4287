// The pool behind ShareOut: started on first use, idle on a condition variable otherwise.
// Its threads take no signals but their own faults (the program's handlers run on the main
// thread) and are never joined: the pool lives as long as the process.
#include "platform/system/work_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quim::host {
namespace {

constexpr std::size_t kBlock = 64;  // entries a thread takes at a time, for looks at entries
constexpr unsigned kMostHelpers = 3;

struct Pool {
  std::mutex lock;
  std::condition_variable wake, done;
  // The job under way, numbered so that a helper takes each job once.
  uint64_t job = 0;
  const std::function<void(std::size_t, std::size_t)>* part = nullptr;
  std::size_t count = 0, block = kBlock;
  std::atomic<std::size_t> next{0};
  unsigned busy = 0;  // helpers still in the job
  unsigned helpers = 0;
};

// Takes blocks until none is left.
void Work(Pool& p, const std::function<void(std::size_t, std::size_t)>& part, std::size_t count,
          std::size_t block) {
  for (;;) {
    const std::size_t from = p.next.fetch_add(block);
    if (from >= count) return;
    part(from, std::min(count, from + block));
  }
}

void Helper(Pool* p) {
  uint64_t seen = 0;
  for (;;) {
    std::unique_lock<std::mutex> hold(p->lock);
    p->wake.wait(hold, [&] { return p->job != seen; });
    seen = p->job;
    const auto* part = p->part;
    const std::size_t count = p->count, block = p->block;
    hold.unlock();
    Work(*p, *part, count, block);
    hold.lock();
    if (--p->busy == 0) p->done.notify_one();
  }
}

Pool* Start() {
  auto* p = new Pool;  // never freed: its threads wait on it until the process ends
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned want = cores > 1 ? std::min(kMostHelpers, cores - 1) : 0;
  // The helpers take no signal the main thread handles; a fault of their own still reaches
  // the handler that puts the terminal back.
  sigset_t all, old;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  for (unsigned i = 0; i < want; ++i) {
    try {
      std::thread(Helper, p).detach();
      ++p->helpers;
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer helpers
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return p;
}

}  // namespace

void ShareOut(std::size_t count, const std::function<void(std::size_t, std::size_t)>& part) {
  ShareOut(count, kBlock, part);
}

void ShareOut(std::size_t count, std::size_t block, const std::function<void(std::size_t, std::size_t)>& part) {
  if (count == 0) return;
  block = std::max<std::size_t>(block, 1);
  // Below two blocks, threads cost more than they save.
  const bool alone = count < 2 * block;
  static Pool* pool = nullptr;
  if (!alone && !pool) pool = Start();
  if (alone || pool->helpers == 0) {
    part(0, count);
    return;
  }
  Pool& p = *pool;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.part = &part;
    p.count = count;
    p.block = block;
    p.next.store(0);
    p.busy = p.helpers;
    ++p.job;
  }
  p.wake.notify_all();
  Work(p, part, count, block);
  std::unique_lock<std::mutex> hold(p.lock);
  p.done.wait(hold, [&] { return p.busy == 0; });
}

}  // namespace quim::host
