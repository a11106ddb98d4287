#pragma once
// Internal to the platform layer: file data moved many requests at a time. The library waits
// for the answer to each write before it sends the next, and lets its channel hold little
// more than a megabyte on the way, which leaves a copy at the mercy of the round trip. This
// speaks SFTP itself on a channel of its own, as deep as the requests it keeps in flight, for
// the one thing it is needed for: files opened, read and written many requests at a time,
// closed. Used on a connection's network thread only.
#include <libssh/libssh.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quim::sftp {

class Pipe {
 public:
  // Opens the channel and its SFTP session; null when the server will not. heard is called
  // whenever something comes from the server.
  static std::unique_ptr<Pipe> Start(ssh_session session, std::function<void()> heard);
  ~Pipe();

  // An existing file opened for reading, or reading and writing. The request goes at once
  // and its answer is taken later, so that it can overlap another call; 0 when the channel
  // failed.
  uint32_t OpenBegin(const std::string& path, bool write);
  // False with the server's status code.
  bool OpenTake(uint32_t id, std::string& handle, int& status);

  // A read request; its answer is taken by ReadTake, in any order. 0 when the channel failed.
  uint32_t ReadBegin(const std::string& handle, uint64_t offset, uint32_t length);
  // The answer's data appended to to: its size, 0 at the end of the file, -1 when the read
  // failed (status says why; SSH_FX_CONNECTION_LOST when the channel did).
  long ReadTake(uint32_t id, std::vector<char>& to, int& status);
  // Whether a read of length may be asked now: what all files have asked and not yet had
  // answered stays within what the channel's window takes.
  bool MayAsk(uint32_t length) const;
  // An answer no longer wanted, let go when it comes.
  void Forget(uint32_t id);
  // How many reads of size to keep in flight: enough for a few hundred megabytes a second
  // over the link's round trip, and no more, since data that waits long leaves the caches.
  std::size_t ReadDepth(std::size_t size) const;

  // Writes data at offset in pieces sent without waiting for their answers, of which no more
  // than a window's worth stay untaken. False with the status of the first write of handle
  // that failed, now or before.
  bool Write(const std::string& handle, uint64_t offset, const char* data, std::size_t size, int& status);
  // True unless a write of handle failed (of those answered) or the channel did; status
  // says which.
  bool Fine(const std::string& handle, int& status) const;
  // Every answer to the writes of handle is taken; false as Write.
  bool Settle(const std::string& handle, int& status);
  // Settles, then closes: false with the first failure.
  bool Close(const std::string& handle, int& status);
  // Closes a handle whose close needs no answer (a file only read): nothing is waited for.
  void Release(const std::string& handle);
  // The server's posix-rename@openssh.com: from takes to's place in one step, replacing
  // what is there. False with the server's status.
  bool PosixRename(const std::string& from, const std::string& to, int& status);

 private:
  Pipe(ssh_channel channel, std::function<void()> heard);
  bool Send(const std::string& packet);
  // The answer to request id: from those that came before it was wanted, else off the
  // channel (keeping the others that come meanwhile). body stays good until the next call.
  bool Take(uint32_t id, uint8_t& type, std::string_view& body);
  // The next whole packet off the channel, its body where it came.
  bool Next(uint8_t& type, uint32_t& id, std::string_view& body);
  bool Fill();
  // The answer to the oldest write still untaken.
  bool TakeWrite();
  bool Status(uint32_t id, int& status);

  ssh_channel channel_;
  std::function<void()> heard_;
  uint32_t nextId_ = 1;
  bool lost_ = false;
  double roundTripMs_ = 0;  // as the first answer took
  // What came off the channel, not yet parsed: [head_, tail_) of in_.
  std::unique_ptr<char[]> in_;
  std::size_t head_ = 0, tail_ = 0;
  std::size_t sinceGrant_;  // bytes read since the window was last granted in full
  struct Answer {
    uint8_t type;
    std::string body;
  };
  std::string held_;  // the answer Take gave last, when it came early
  std::unordered_map<uint32_t, Answer> early_;  // answers come before they were wanted
  std::unordered_set<uint32_t> unwanted_;       // requests whose answers are let go
  std::unordered_map<uint32_t, uint32_t> asked_;  // reads not yet answered -> their lengths
  std::size_t askedBytes_ = 0;
  struct Sent {
    uint32_t id;
    std::string handle;
  };
  std::deque<Sent> writes_;                      // oldest first
  std::unordered_map<std::string, int> failed_;  // handle -> status of its first failed write
};

}  // namespace quim::sftp
