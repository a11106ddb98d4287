#pragma once
// A temporary drive for tests: a fresh directory mapped as C: (and a program directory of
// its own), the file layer initialised on it, everything removed at the end.
#include <string>
#include <string_view>
#include <vector>

namespace quim::test {

class TempDrive {
 public:
  // extraEnv: further "NAME=value" settings made before the layer starts
  // (QUIM_LFN=0, QUIM_HEAP=...); they are unset again at the end.
  explicit TempDrive(std::vector<std::string> extraEnv = {});
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // Host path of the drive root and of the program directory (no trailing slash).
  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  // Host path of something below the root ("a/b.txt").
  std::string Host(std::string_view relative) const;
  // Makes a host file with that content (directories on the way are made too).
  void WriteFile(std::string_view relative, std::string_view content = "") const;
  void MakeDir(std::string_view relative) const;
  // Starts the layer again with the environment as it is now.
  void Reinit() const;

 private:
  std::string base_, root_, home_;
  std::vector<std::string> unset_;
};

}  // namespace quim::test
