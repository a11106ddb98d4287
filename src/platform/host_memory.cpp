// Memory figures of the host and the XMS driver held in the process.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host_files.h"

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

// The override wins, then MemAvailable, then the free page count; when none can be had, the cap
// itself is returned.
int64_t HostAvailable() {
  if (g.heapOverride >= 0) return g.heapOverride;
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t kb = 0;
  while (in >> key >> kb) {
    if (key == "MemAvailable:") return std::min(kb * 1024, kCap);
    // Skips the rest of the line, such as " kB". Otherwise "kB" would be read as the next key, the
    // number after it would fail to parse and the loop would end.
    in.ignore(256, '\n');
  }
  long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return std::min(static_cast<int64_t>(pages) * size, kCap);
  return kCap;
}

}  // namespace

void InitMemory() {
  g.heapOverride = -1;
  if (const char* h = std::getenv("QUIM_HEAP")) {
    char* end = nullptr;
    long long v = std::strtoll(h, &end, 10);
    // The whole text must be a number: "64k" stops at the k and is ignored.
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

// Cannot wrap, since XmsAllocate refuses more than is left.
uint32_t XmsFreeKilobytes() { return kXmsKilobytes - g.usedKilobytes; }

// A handle is the slot index plus one, so 0 means none. A request for zero kilobytes still takes a
// slot, and with all slots taken it fails whatever room is left.
bool XmsAllocate(uint32_t kilobytes, uint16_t& handle) {
  handle = 0;
  if (kilobytes > XmsFreeKilobytes()) return false;
  for (int i = 0; i < kXmsHandles; ++i) {
    if (g.inUse[i]) continue;
    // Comes before the bookkeeping: if the allocation throws, the slot stays free and the count
    // unchanged.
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
  // Must precede the clear, which sets the size to 0.
  g.usedKilobytes -= static_cast<uint32_t>(b.size() / 1024);
  b.clear();
  // clear alone would keep the memory reserved.
  b.shrink_to_fit();
  g.inUse[handle - 1] = false;
  return true;
}

namespace {
std::vector<uint8_t>* Block(uint16_t handle, uint32_t offset, uint32_t count) {
  if (handle == 0 || handle > kXmsHandles || !g.inUse[handle - 1]) return nullptr;
  auto& b = g.blocks[handle - 1];
  // Summed in 64 bits: in 32 bits, offset 0xFFFFFFFF plus count 2 would wrap to 1 and pass.
  if (static_cast<uint64_t>(offset) + count > b.size()) return nullptr;
  return &b;
}
}  // namespace

bool XmsStore(uint16_t handle, uint32_t offset, const void* data, uint32_t count) {
  auto* b = Block(handle, offset, count);
  if (!b) return false;
  // A block of size zero may have a null data pointer, which memcpy must not be given.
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
