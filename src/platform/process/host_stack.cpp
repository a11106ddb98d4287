/*
 * Finds the calling thread's stack range from its pthread attributes, else estimates it from the
 * soft stack size limit.
 */
#include "platform/process/host_stack.h"

#include <pthread.h>
#include <sys/resource.h>

namespace quim {

bool HostStackBounds(uintptr_t& low, uintptr_t& high) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0 && size > 0;
    pthread_attr_destroy(&attr);
    if (ok) {
      low = reinterpret_cast<uintptr_t>(addr);
      high = low + size;
      return true;
    }
  }
  // Without the thread's attributes, take the size limit from here down.
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  high = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // An address below the limit would wrap around: a frame at 4 MB with an 8 MB limit gives 0.
  low = high > limit.rlim_cur ? high - limit.rlim_cur : 0;
  return true;
}

}  // namespace quim
