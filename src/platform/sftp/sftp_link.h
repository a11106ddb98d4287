#pragma once
// Internal to the platform layer: one connection to an SFTP server, made through libssh.
// Every network call runs on the connection's own thread while the caller waits in short
// steps: after 100 ms the user is told what Quim waits for and may give it up with Esc, and
// a server that says nothing for 30 s is dropped. A dropped connection is never used again;
// the next use of the drive makes a new one.
//
// What a call touches on the network thread it owns (shared pointers captured by value): a
// connection given up goes on finishing its call alone and frees itself, so nothing of the
// caller's is written after the caller has moved on.
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <set>
#include <thread>

#include "platform/sftp/sftp_pipe.h"

namespace quim::sftp {

// sftp://user@host:port/path; user, port and path may be missing. A path "~..." (or none)
// lies in the remote home.
struct Address {
  std::string user, host, path;
  int port = 0;  // 0: from ~/.ssh/config, else 22
};
bool ParseAddress(std::string_view url, Address& a, std::string& why);

class Link {
 public:
  ~Link();
  // Connects and logs in (asking through the remote hooks), then opens SFTP and finds the
  // root directory. Null when it cannot: why says what went wrong (empty when the user
  // gave up).
  static std::shared_ptr<Link> Open(const Address& a, std::string& why);

  // Runs job on the network thread and waits for it as said above. False when the
  // connection was dropped meanwhile (given up, silent, lost): then alive() is false.
  bool Call(std::string_view what, std::function<void()> job);
  // Ends the connection at once (the call in progress, if any, is cut).
  void Drop(const char* why);
  bool alive() const { return alive_; }
  const std::string& droppedWhy() const { return droppedWhy_; }
  // The network thread notes on the beat that an answer came (a long transfer is not
  // silence); a call holds the beat, never the link.
  using Beat = std::shared_ptr<std::atomic<int64_t>>;
  Beat beat() const { return beat_; }
  static void Alive(const Beat& beat);

  // The files open on the connection: a job that opens or closes one notes it here (on the
  // network thread), so that a dropped connection frees what is still open.
  using Files = std::shared_ptr<std::set<sftp_file>>;
  Files files() const;
  // The channel that moves file data many requests at a time, started by the first job
  // that wants it.
  // New files are written over a second one too: a server lets each channel have only so
  // much on the way.
  struct PipeSlot {
    std::unique_ptr<Pipe> pipe, second;
    bool tried = false, triedSecond = false;
  };
  using Pipes = std::shared_ptr<PipeSlot>;
  Pipes pipes() const;

  ssh_session ssh() const { return ssh_; }
  sftp_session sftp() const { return sftp_; }
  const std::string& root() const { return root_; }  // absolute remote path
  const std::string& label() const { return label_; }  // user@host (port)
  bool posixRename() const { return posixRename_; }
  bool statvfs() const { return statvfs_; }

 private:
  struct Worker;
  Link() = default;
  bool Start();

  std::shared_ptr<Worker> worker_;
  Beat beat_ = std::make_shared<std::atomic<int64_t>>(0);
  ssh_session ssh_ = nullptr;
  sftp_session sftp_ = nullptr;
  std::string root_, label_, droppedWhy_;
  bool alive_ = true, connected_ = false, posixRename_ = false, statvfs_ = false;
};

// The remote hooks' waits in tests: how long a call may take before the user is told.
constexpr int kShowAfterMs = 100;
constexpr int kSilentMs = 30'000;

}  // namespace quim::sftp
