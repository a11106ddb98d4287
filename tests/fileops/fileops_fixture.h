#pragma once
// The whole program on the headless screen with two temporary drives, C: and D:, and a
// script of stages: the first is pushed at once, each further one when the program waits
// on an empty key queue (the tree panel drops keys typed ahead). A stage may also run
// code at that moment. The screens seen at those waits are kept.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "panel/file_table.h"
#include "platform/terminal/key_decoder.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"

namespace quim::test {

struct Stage {
  Stage(std::vector<uint16_t> k, std::function<void()> b = {}) : keys(std::move(k)), before(std::move(b)) {}
  std::vector<uint16_t> keys;
  std::function<void()> before;  // runs before the keys are pushed
};

inline std::vector<uint16_t> Keys(std::string_view text) {
  std::vector<uint16_t> k;
  for (char c : text) k.push_back(CharKeyWord(static_cast<uint8_t>(c)));
  return k;
}

// Index of the listed entry with that 8.3 name (any case); 0 when none.
inline int IndexOf(std::string_view shortName) {
  for (int i = 1; i <= CurrentPanel->count; ++i)
    if (UpcaseText(EntryFileName(FileTable[i])) == UpcaseText(shortName)) return i;
  return 0;
}
// Its tagged and was-tagged bits; 0xFFFF when it is not listed.
inline uint16_t FlagsOf(std::string_view shortName) {
  int i = IndexOf(shortName);
  return i ? FileTable[i].flags & (kFlagTagged | kFlagWasTagged) : 0xFFFF;
}

enum : uint8_t { kScanDown = 0x50, kScanUp = 0x48, kScanLeft = 0x4B, kScanRight = 0x4D,
                 kScanEnd = 0x4F, kScanDel = 0x53, kScanF8 = 0x42, kScanF10 = 0x44 };

class TwoDrives {
 public:
  explicit TwoDrives(std::vector<std::string> env = {}) : session_(Options(std::move(env))) {
    d_ = std::filesystem::path(session_.drive().root()).parent_path().string() + "/d";
    std::filesystem::create_directories(d_);
    ::setenv("QUIM_DRIVES", ("C=" + session_.drive().root() + ";D=" + d_).c_str(), 1);
    session_.drive().Reinit();
  }

  QuimSession& session() { return session_; }
  std::string C(std::string_view rel) { return session_.drive().Host(rel); }
  std::string D(std::string_view rel) const { return rel.empty() ? d_ : d_ + "/" + std::string(rel); }
  void WriteC(std::string_view rel, std::string_view content) { Write(C(rel), content); }
  void WriteD(std::string_view rel, std::string_view content) { Write(D(rel), content); }

  static void Write(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  static bool ReadOnly(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
  }
  static void MakeReadOnly(const std::string& path) { ::chmod(path.c_str(), 0444); }
  static int64_t MTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
  }
  static void SetMTime(const std::string& path, int64_t seconds) {
    struct timespec ts[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
  }
  // Names in a host directory, sorted.
  static std::vector<std::string> List(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Starts the program and runs the stages through the main loop.
  void Run(std::vector<Stage> stages) {
    if (!started_) {
      ASSERT_TRUE(session_.Start());
      started_ = true;
    }
    shots_.clear();
    auto rest = std::make_shared<std::vector<Stage>>(std::move(stages));
    auto next = std::make_shared<std::size_t>(0);
    auto push = [rest, next](HeadlessBackend& b) {
      if (*next >= rest->size()) return;
      Stage& s = (*rest)[(*next)++];
      if (s.before) s.before();
      for (uint16_t k : s.keys) b.PushKey(k);
    };
    push(session_.keys());
    session_.keys().SetEmptyQueueHook([this, push](HeadlessBackend& b) {
      shots_.push_back(ScreenText());
      push(b);
    });
    session_.Run({});
    session_.keys().SetEmptyQueueHook(nullptr);
  }
  // How many kept screens showed the text.
  int Shown(std::string_view text) const {
    int n = 0;
    for (const std::string& s : shots_)
      if (s.find(text) != std::string::npos) ++n;
    return n;
  }
  const std::vector<std::string>& shots() const { return shots_; }
  std::string AllShots() const {
    std::string all;
    for (const std::string& s : shots_) all += s + "\n----\n";
    return all;
  }

 private:
  static SessionOptions Options(std::vector<std::string> env) {
    SessionOptions o;
    o.env = std::move(env);
    return o;
  }

  QuimSession session_;
  std::string d_;
  bool started_ = false;
  std::vector<std::string> shots_;
};

}  // namespace quim::test
