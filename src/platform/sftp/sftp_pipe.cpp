// SFTP version 3 on a channel of its own: open, read and write (pipelined), close.
#include "platform/sftp/sftp_pipe.h"

#include <libssh/sftp.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace quim::sftp {

namespace {

// kInit, kOpen, kClose, kRead, kWrite and kExtended are sent; the others are only expected as
// answers.
constexpr uint8_t kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kRead = 5, kWrite = 6, kStatus = 101,
                  kHandle = 102, kData = 103, kExtended = 200;
constexpr uint32_t kPflagRead = 0x01, kPflagWrite = 0x02;
constexpr std::size_t kPiece = 64 * 1024;
// At 64 KB a piece this is 4 MB of unanswered data, counted over all handles of the pipe together.
constexpr std::size_t kWriteDepth = 64;  // write pieces sent before the oldest answer is waited for
// What the server may send before we read it. The library grants a window as large as the
// read it is asked for, so reads ask for this much; half of it is granted again at a time.
constexpr std::size_t kWindow = 16u << 20;
// Reads asked and not yet answered stay well within the window, so that the server can
// always send every answer, also while a write waits for the server to take it.
constexpr std::size_t kMaxAsked = kWindow / 2;
// Next takes a longer packet as a broken stream, which bounds the unfinished packet that Fill has
// to keep.
constexpr std::size_t kMaxPacket = 1u << 20;
// Fill reads only while less than one whole packet waits, so a full window always fits behind that
// remainder.
constexpr std::size_t kBuffer = kWindow + 4 + kMaxPacket;

// Highest byte first, the byte order of SFTP: 300 goes out as 00 00 01 2C.
void Put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v >> 32));
  Put32(s, static_cast<uint32_t>(v));
}
// The length goes first and no terminator follows, so a handle may hold zero bytes.
void PutString(std::string& s, const char* data, std::size_t n) {
  Put32(s, static_cast<uint32_t>(n));
  s.append(data, n);
}
// The cast keeps a byte of 0x80 or more from being sign-extended over the bytes before it. The
// caller makes sure that four bytes are there.
uint32_t Get32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}
// Gives 0 when the four bytes do not all lie within s, so a reply cut short is not read past its
// end.
uint32_t Get32(std::string_view s, std::size_t at) { return at + 4 > s.size() ? 0 : Get32(s.data() + at); }

// A request: its length, type, number and body. The body is room enough for what follows.
std::string Request(uint8_t type, uint32_t id, std::size_t room = 64) {
  std::string p;
  p.reserve(room + 9);
  Put32(p, 0);  // the length, once known
  p += static_cast<char>(type);
  Put32(p, id);
  return p;
}
// Fills in the length in place, so it must come after the whole body. The length leaves out its
// own four bytes: a read with a 4-byte handle has a 20-byte body and 5 bytes of type and number,
// so it says 25 in a packet of 29.
std::string& Sealed(std::string& p) {
  const uint32_t len = static_cast<uint32_t>(p.size() - 4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((len >> (8 * (3 - i))) & 0xFF);
  return p;
}

}  // namespace

// sinceGrant_ starts at a full window so that the first Fill asks for all of it.
Pipe::Pipe(ssh_channel channel, std::function<void()> heard)
    : channel_(channel), heard_(std::move(heard)), in_(new char[kBuffer]), sinceGrant_(kWindow) {}

std::unique_ptr<Pipe> Pipe::Start(ssh_session session, std::function<void()> heard) {
  ssh_channel ch = ssh_channel_new(session);
  if (!ch) return nullptr;
  // No Pipe owns the channel yet, so it is freed by hand here; the later failure leaves that to
  // the destructor.
  if (ssh_channel_open_session(ch) != SSH_OK || ssh_channel_request_subsystem(ch, "sftp") != SSH_OK) {
    ssh_channel_free(ch);
    return nullptr;
  }
  std::unique_ptr<Pipe> p(new Pipe(ch, std::move(heard)));
  // INIT carries the version where other requests carry their number, and so does VERSION.
  std::string init = Request(kInit, 3);
  uint8_t type = 0;
  uint32_t version = 0;
  std::string_view rest;
  const auto sent = std::chrono::steady_clock::now();
  if (!p->Send(Sealed(init)) || !p->Next(type, version, rest) || type != kVersion) return nullptr;
  p->roundTripMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
  return p;
}

// Does not wait for untaken write answers: Settle or Close must come first where their outcome
// matters.
Pipe::~Pipe() {
  ssh_channel_close(channel_);
  ssh_channel_free(channel_);
}

// The channel may take only part of a packet, so the rest is offered again. A failure sets lost_
// for good, and later calls then fail without touching the channel.
bool Pipe::Send(const std::string& packet) {
  std::size_t done = 0;
  while (!lost_ && done < packet.size()) {
    const int n = ssh_channel_write(channel_, packet.data() + done, static_cast<uint32_t>(packet.size() - done));
    if (n <= 0) lost_ = true;
    else done += static_cast<std::size_t>(n);
  }
  return !lost_;
}

// Blocks until something comes. A read that asks for the full 16 MB restarts sinceGrant_; the
// following ones ask for 12 MB until 4 MB have come in, then the full window is asked for again.
bool Pipe::Fill() {
  if (lost_) return false;
  // Fill is called only while less than a whole packet waits: that part goes to the front,
  // where the caches have it, and the room for a whole window is always there.
  const std::size_t ask = sinceGrant_ >= kWindow / 4 ? kWindow : kWindow / 4 * 3;
  if (head_ > 0) {
    std::memmove(in_.get(), in_.get() + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
  }
  const std::size_t room = std::min(ask, kBuffer - tail_);
  const int n = ssh_channel_read(channel_, in_.get() + tail_, static_cast<uint32_t>(room), 0);
  // Zero bytes, as at the end of the stream, count as a lost channel just like an error.
  if (n <= 0) {
    lost_ = true;
    return false;
  }
  if (room == kWindow) sinceGrant_ = 0;
  sinceGrant_ += static_cast<std::size_t>(n);
  tail_ += static_cast<std::size_t>(n);
  if (heard_) heard_();
  return true;
}

// Parses in place: body points into in_ and holds only until the next Fill, which may move or
// overwrite the bytes.
bool Pipe::Next(uint8_t& type, uint32_t& id, std::string_view& body) {
  for (;;) {
    const std::size_t have = tail_ - head_;
    if (have >= 4) {
      const char* p = in_.get() + head_;
      const uint32_t len = Get32(p);
      // Five bytes are the least a packet can hold: its type and its number.
      if (len < 5 || len > kMaxPacket) {
        lost_ = true;  // not SFTP any more: nothing after it can be trusted
        return false;
      }
      if (have >= 4 + std::size_t{len}) {
        type = static_cast<uint8_t>(p[4]);
        id = Get32(p + 5);
        body = std::string_view(p + 9, len - 5);
        head_ += 4 + std::size_t{len};
        // Only the indexes go back, so body stays readable, and the next Fill has nothing to move.
        if (head_ == tail_) head_ = tail_ = 0;
        // A read stops counting when its answer comes off the channel, whether it is then taken,
        // kept early or let go.
        if (auto r = asked_.find(id); r != asked_.end()) {
          askedBytes_ -= r->second;
          asked_.erase(r);
        }
        return true;
      }
    }
    if (!Fill()) return false;
  }
}

bool Pipe::Take(uint32_t id, uint8_t& type, std::string_view& body) {
  if (auto it = early_.find(id); it != early_.end()) {
    type = it->second.type;
    // Moved out of the map before the entry is erased, so that body has something to point to.
    held_ = std::move(it->second.body);
    early_.erase(it);
    body = held_;
    return true;
  }
  for (;;) {
    uint32_t got = 0;
    if (!Next(type, got, body)) return false;
    if (got == id) return true;
    // The answer to a forgotten read or a released handle is dropped here, and its number with it.
    if (unwanted_.erase(got)) continue;
    // Copied, since the next Fill may overwrite the packet in in_.
    early_[got] = {type, std::string(body)};
  }
}

// An answer of another type than kStatus becomes SSH_FX_BAD_MESSAGE, so true means that the server
// itself reported success.
bool Pipe::Status(uint32_t id, int& status) {
  uint8_t type = 0;
  std::string_view body;
  if (!Take(id, type, body)) status = SSH_FX_CONNECTION_LOST;
  else status = type == kStatus ? static_cast<int>(Get32(body, 0)) : SSH_FX_BAD_MESSAGE;
  return status == SSH_FX_OK;
}

// Neither flag creates or empties a file. Numbers start at 1, which leaves 0 free to mean failure.
uint32_t Pipe::OpenBegin(const std::string& path, bool write) {
  const uint32_t id = nextId_++;
  std::string p = Request(kOpen, id, path.size() + 16);
  PutString(p, path.data(), path.size());
  Put32(p, write ? kPflagRead | kPflagWrite : kPflagRead);
  Put32(p, 0);  // no attributes
  return Send(Sealed(p)) ? id : 0;
}

bool Pipe::OpenTake(uint32_t id, std::string& handle, int& status) {
  uint8_t type = 0;
  std::string_view reply;
  if (!id || !Take(id, type, reply)) {
    status = SSH_FX_CONNECTION_LOST;
    return false;
  }
  if (type == kStatus) {
    status = static_cast<int>(Get32(reply, 0));
    return false;
  }
  const uint32_t n = Get32(reply, 0);
  // n is widened before the addition so that a huge length cannot wrap round. An empty reply gives
  // n = 0 and fails too, as 4 > 0.
  if (type != kHandle || 4 + std::size_t{n} > reply.size()) {
    status = SSH_FX_BAD_MESSAGE;
    return false;
  }
  handle = std::string(reply.substr(4, n));
  status = SSH_FX_OK;
  return true;
}

uint32_t Pipe::ReadBegin(const std::string& handle, uint64_t offset, uint32_t length) {
  const uint32_t id = nextId_++;
  std::string p = Request(kRead, id, handle.size() + 16);
  PutString(p, handle.data(), handle.size());
  Put64(p, offset);
  Put32(p, length);
  if (!Send(Sealed(p))) return 0;
  // Counted only once sent; Next takes it off again.
  asked_[id] = length;
  askedBytes_ += length;
  return id;
}

bool Pipe::MayAsk(uint32_t length) const { return askedBytes_ + length <= kMaxAsked; }

long Pipe::ReadTake(uint32_t id, std::vector<char>& to, int& status) {
  uint8_t type = 0;
  std::string_view reply;
  status = SSH_FX_OK;
  if (!id || !Take(id, type, reply)) {
    status = SSH_FX_CONNECTION_LOST;
    return -1;
  }
  if (type == kStatus) {
    const int code = static_cast<int>(Get32(reply, 0));
    if (code == SSH_FX_EOF) return 0;
    // A read is answered with data or an error, so a bare OK is a malformed answer.
    status = code == SSH_FX_OK ? SSH_FX_BAD_MESSAGE : code;
    return -1;
  }
  const uint32_t n = Get32(reply, 0);
  if (type != kData || 4 + std::size_t{n} > reply.size()) {
    status = SSH_FX_BAD_MESSAGE;
    return -1;
  }
  to.insert(to.end(), reply.data() + 4, reply.data() + 4 + n);
  return static_cast<long>(n);
}

// With 64 KB reads, a 20 ms round trip gives 20 * 256 KB / 64 KB = 80; 1 ms gives 4, raised to 32;
// 40 ms gives 160, cut to 128, which is kMaxAsked / size. The inner max keeps the upper bound from
// falling below 32 when size is large.
std::size_t Pipe::ReadDepth(std::size_t size) const {
  constexpr double kBytesPerMs = 256u << 10;  // 256 KB a millisecond
  const double depth = roundTripMs_ * kBytesPerMs / static_cast<double>(size);
  return static_cast<std::size_t>(std::clamp(depth, 32.0, std::max(32.0, static_cast<double>(kMaxAsked / size))));
}

// An answer already kept is thrown away now; otherwise Take drops it on arrival.
void Pipe::Forget(uint32_t id) {
  if (!early_.erase(id)) unwanted_.insert(id);
}

// Needs a non-empty writes_. A write the server refused still returns true, as only a lost channel
// stops the callers' loops.
bool Pipe::TakeWrite() {
  const Sent w = std::move(writes_.front());
  writes_.pop_front();
  int st = SSH_FX_OK;
  if (!Status(w.id, st)) failed_.emplace(w.handle, st);  // the first failure stays
  return !lost_;
}

// 150 KB goes out as pieces of 64, 64 and 22 KB. Each is copied into its packet, so data need not
// outlive the call. True means only that no failure is known yet: a refusal may surface in a later
// Write, Settle or Close.
bool Pipe::Write(const std::string& handle, uint64_t offset, const char* data, std::size_t size, int& status) {
  for (std::size_t sent = 0; sent < size && !lost_;) {
    if (writes_.size() >= kWriteDepth && !TakeWrite()) break;
    const std::size_t n = std::min(kPiece, size - sent);
    const uint32_t id = nextId_++;
    std::string p = Request(kWrite, id, handle.size() + n + 20);
    PutString(p, handle.data(), handle.size());
    Put64(p, offset + sent);
    PutString(p, data + sent, n);
    if (!Send(Sealed(p))) break;
    writes_.push_back({id, handle});
    sent += n;
  }
  return Fine(handle, status);
}

// Answers are taken oldest first whatever their handle, so the writes of other files are settled
// too, their failures kept in failed_.
bool Pipe::Settle(const std::string& handle, int& status) {
  while (!writes_.empty() && TakeWrite()) {
  }
  return Fine(handle, status);
}

bool Pipe::Fine(const std::string& handle, int& status) const {
  status = SSH_FX_OK;
  // A recorded failure goes before the lost channel, being the more exact reason.
  if (auto it = failed_.find(handle); it != failed_.end()) status = it->second;
  else if (lost_) status = SSH_FX_CONNECTION_LOST;
  return status == SSH_FX_OK;
}

bool Pipe::Close(const std::string& handle, int& status) {
  Settle(handle, status);
  // Status already holds the failure; erasing it lets a later file that gets the same handle start
  // afresh.
  failed_.erase(handle);
  // Closed also after a failed write: the server frees the handle.
  const uint32_t id = nextId_++;
  std::string p = Request(kClose, id, handle.size() + 8);
  PutString(p, handle.data(), handle.size());
  int closed = SSH_FX_CONNECTION_LOST;
  if (Send(Sealed(p))) Status(id, closed);
  // The close's own result counts only when the writes went well, so the first failure is the one
  // reported.
  if (status == SSH_FX_OK) status = closed;
  return status == SSH_FX_OK;
}

bool Pipe::PosixRename(const std::string& from, const std::string& to, int& status) {
  static constexpr std::string_view kName = "posix-rename@openssh.com";
  const uint32_t id = nextId_++;
  std::string p = Request(kExtended, id, kName.size() + from.size() + to.size() + 16);
  PutString(p, kName.data(), kName.size());
  PutString(p, from.data(), from.size());
  PutString(p, to.data(), to.size());
  // Set beforehand for the case that Send fails and Status is not reached.
  status = SSH_FX_CONNECTION_LOST;
  return Send(Sealed(p)) && Status(id, status);
}

void Pipe::Release(const std::string& handle) {
  const uint32_t id = nextId_++;
  std::string p = Request(kClose, id, handle.size() + 8);
  PutString(p, handle.data(), handle.size());
  // Marked only when sent, since otherwise no answer would come to clear the entry.
  if (Send(Sealed(p))) unwanted_.insert(id);
}

}  // namespace quim::sftp
