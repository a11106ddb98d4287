/*
 * Builds a throwaway directory tree, points QUIM_DRIVES and QUIM_HOME into it and starts the host
 * file layer there. Environment and working directory belong to the whole process, so they are set
 * before HostFilesInit, and a second live object would redirect them for both.
 */
#include "support/temp_drive.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/dos_calls.h"

namespace quim::test {

TempDrive::TempDrive(std::vector<std::string> extraEnv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quim-test-XXXXXX").string();
  // mkdtemp fills in the X's of tmpl in place, so base_ is copied only after the call.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  base_ = tmpl;
  root_ = base_ + "/drive";
  home_ = base_ + "/home";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(home_);
  ::setenv("QUIM_DRIVES", ("C=" + root_).c_str(), 1);
  ::setenv("QUIM_HOME", home_.c_str(), 1);
  for (const std::string& kv : extraEnv) {
    // "QUIM_LFN=0" splits into QUIM_LFN and 0; an entry without '=' becomes a name with an empty
    // value.
    auto eq = kv.find('=');
    std::string name = kv.substr(0, eq);
    ::setenv(name.c_str(), eq == std::string::npos ? "" : kv.substr(eq + 1).c_str(), 1);
    unset_.push_back(name);
  }
  // Start inside the drive so that C: is current at its root.
  if (::chdir(root_.c_str()) != 0) throw std::runtime_error("chdir failed");
  HostFilesInit();
}

TempDrive::~TempDrive() {
  for (const std::string& name : unset_) ::unsetenv(name.c_str());
  (void)::chdir("/");
  // Filesystem errors land in ec, because an exception leaving the destructor would end the
  // program.
  std::error_code ec;
  // Read-only entries made by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(base_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(base_, ec);
}

std::string TempDrive::Host(std::string_view relative) const {
  return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

void TempDrive::WriteFile(std::string_view relative, std::string_view content) const {
  std::filesystem::path p(Host(relative));
  std::filesystem::create_directories(p.parent_path());
  // Truncating makes a second write to the same path replace the first; binary mode keeps line
  // ends as given.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

void TempDrive::MakeDir(std::string_view relative) const {
  std::filesystem::create_directories(Host(relative));
}

void TempDrive::Reinit() const { HostFilesInit(); }

}  // namespace quim::test
