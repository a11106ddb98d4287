// Memory figures of the host and the XMS driver held in the process.
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_files.h"

namespace quim {
namespace host {
namespace {

constexpr int64_t kCap = 2'147'483'647;
constexpr uint32_t kXmsKilobytes = 16 * 1024;
constexpr int kXmsHandles = 64;

struct MemoryState {
  int64_t heapOverride = -1;
  std::vector<uint8_t> blocks[kXmsHandles];
  bool inUse[kXmsHandles] = {};
  uint32_t usedKilobytes = 0;
};
MemoryState g;

// How long the host's figure stands, and how often the estimate in between is brought up to
// date with what the process has taken since.
constexpr int64_t kReadEveryNs = 250'000'000;
constexpr int64_t kEstimateEveryNs = 10'000'000;

struct Figure {
  bool valid = false;
  int64_t bytes = 0;       // as the host last said
  int64_t readAtNs = 0;
  int64_t peakAtRead = 0;  // the process's peak resident size then
  int64_t estimate = 0;
  int64_t estimatedAtNs = 0;
};
Figure fig;

int64_t NowNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// What the process has taken from the host at most so far: memory it allocated and used.
int64_t PeakResident() {
  struct rusage ru;
  return ::getrusage(RUSAGE_SELF, &ru) == 0 ? static_cast<int64_t>(ru.ru_maxrss) * 1024 : 0;
}

int64_t ReadHostFigure() {
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n > 0) {
      buf[n] = 0;
      if (const char* at = std::strstr(buf, "MemAvailable:")) {
        const long long kb = std::strtoll(at + 13, nullptr, 10);
        if (kb > 0) return static_cast<int64_t>(kb) * 1024;
      }
    }
  }
  long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return static_cast<int64_t>(pages) * size;
  return kCap;
}

// The host's figure, read a few times a second; in between the last one less what the
// process has taken since, so that a caller asking once per file or tree node costs a clock
// reading.
int64_t HostAvailable() {
  if (g.heapOverride >= 0) return g.heapOverride;
  const int64_t now = NowNs();
  if (!fig.valid || now - fig.readAtNs >= kReadEveryNs) {
    fig.bytes = ReadHostFigure();
    fig.peakAtRead = PeakResident();
    fig.readAtNs = fig.estimatedAtNs = now;
    fig.estimate = fig.bytes;
    fig.valid = true;
  } else if (now - fig.estimatedAtNs >= kEstimateEveryNs) {
    fig.estimate = std::max<int64_t>(0, fig.bytes - (PeakResident() - fig.peakAtRead));
    fig.estimatedAtNs = now;
  }
  return std::min(fig.estimate, kCap);
}

}  // namespace

void InitMemory() {
  g.heapOverride = -1;
  fig = Figure();
  if (const char* h = std::getenv("QUIM_HEAP")) {
    char* end = nullptr;
    long long v = std::strtoll(h, &end, 10);
    if (end != h && *end == 0 && v >= 0) g.heapOverride = std::min<int64_t>(v, kCap);
  }
  for (int i = 0; i < kXmsHandles; ++i) {
    g.blocks[i].clear();
    g.blocks[i].shrink_to_fit();
    g.inUse[i] = false;
  }
  g.usedKilobytes = 0;
}

}  // namespace host

using namespace host;

int64_t HostMemAvail() { return HostAvailable(); }
int64_t HostMaxAvail() { return HostAvailable(); }

bool XmsPresent() { return true; }

uint32_t XmsFreeKilobytes() { return kXmsKilobytes - g.usedKilobytes; }

bool XmsAllocate(uint32_t kilobytes, uint16_t& handle) {
  handle = 0;
  if (kilobytes > XmsFreeKilobytes()) return false;
  for (int i = 0; i < kXmsHandles; ++i) {
    if (g.inUse[i]) continue;
    g.blocks[i].assign(static_cast<std::size_t>(kilobytes) * 1024, 0);
    g.inUse[i] = true;
    g.usedKilobytes += kilobytes;
    handle = static_cast<uint16_t>(i + 1);
    return true;
  }
  return false;
}

bool XmsFree(uint16_t handle) {
  if (handle == 0 || handle > kXmsHandles || !g.inUse[handle - 1]) return false;
  auto& b = g.blocks[handle - 1];
  g.usedKilobytes -= static_cast<uint32_t>(b.size() / 1024);
  b.clear();
  b.shrink_to_fit();
  g.inUse[handle - 1] = false;
  return true;
}

namespace {
std::vector<uint8_t>* Block(uint16_t handle, uint32_t offset, uint32_t count) {
  if (handle == 0 || handle > kXmsHandles || !g.inUse[handle - 1]) return nullptr;
  auto& b = g.blocks[handle - 1];
  if (static_cast<uint64_t>(offset) + count > b.size()) return nullptr;
  return &b;
}
}  // namespace

bool XmsStore(uint16_t handle, uint32_t offset, const void* data, uint32_t count) {
  auto* b = Block(handle, offset, count);
  if (!b) return false;
  if (count) std::memcpy(b->data() + offset, data, count);
  return true;
}

bool XmsLoad(uint16_t handle, uint32_t offset, void* data, uint32_t count) {
  auto* b = Block(handle, offset, count);
  if (!b) return false;
  if (count) std::memcpy(data, b->data() + offset, count);
  return true;
}

}  // namespace quim
