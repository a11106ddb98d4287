#pragma once
// Host tools the tests check Quim against (mkfs.fat, mtools, fsck.fat, ...).
#include <string>

namespace quim::test {

// Runs a shell command line and returns what it wrote, errors included; its exit status
// goes to status when given.
std::string Shell(const std::string& cmd, int* status = nullptr);

}  // namespace quim::test
