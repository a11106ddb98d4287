// A few threads that share out a large piece of independent work (the looks at the entries
// of a large directory), so that it takes a fraction of the time on a machine with several
// cores. The caller works along and waits for the whole.
#pragma once

#include <cstddef>
#include <functional>

namespace quim::host {

// Calls part(from, to) over [0, count) in blocks, on the calling thread and on the pool's
// threads; returns when every block is done. Small counts run on the calling thread alone.
// part must only touch what its own indices own.
void ShareOut(std::size_t count, const std::function<void(std::size_t from, std::size_t to)>& part);
// The same in blocks of block indices: work whose every index is a system call that changes
// the disk (an unlink) pays for the threads from far fewer indices than a look does.
void ShareOut(std::size_t count, std::size_t block,
              const std::function<void(std::size_t from, std::size_t to)>& part);

}  // namespace quim::host
