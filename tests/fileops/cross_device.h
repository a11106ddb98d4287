#pragma once
// Drives on two file systems, as far as renames can tell (cross_device_rename.h).
#include <stdlib.h>

namespace quim::test {

// While it lives, a rename into another directory fails as between two file systems.
struct OtherFileSystems {
  OtherFileSystems() { ::setenv("QUIM_TEST_XDEV", "1", 1); }
  ~OtherFileSystems() { ::unsetenv("QUIM_TEST_XDEV"); }
  OtherFileSystems(const OtherFileSystems&) = delete;
  OtherFileSystems& operator=(const OtherFileSystems&) = delete;
};

}  // namespace quim::test
