// SFTP version 3 on a channel of its own: open, write (pipelined), close.
#include "platform/sftp/sftp_writer.h"

#include <libssh/sftp.h>

#include <cstring>
#include <vector>

namespace quim::sftp {

namespace {

// kVersion, kStatus and kHandle are expected as answers; the others are sent.
constexpr uint8_t kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kWrite = 6, kStatus = 101, kHandle = 102;
constexpr uint32_t kPflagWrite = 0x02;
constexpr std::size_t kPiece = 64 * 1024;
// At 64 KB a piece, up to 4 MB is sent and unanswered at a time.
constexpr std::size_t kInFlight = 64;  // pieces sent before an answer is waited for

// Highest byte first, as SFTP wants it.
void Put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v >> 32));
  Put32(s, static_cast<uint32_t>(v));
}
void PutString(std::string& s, const char* data, std::size_t n) {
  Put32(s, static_cast<uint32_t>(n));
  s.append(data, n);
}
// Gives 0 when the four bytes do not all lie within s, which Receive relies on for packets too
// short to hold a number.
uint32_t Get32(const std::string& s, std::size_t at) {
  if (at + 4 > s.size()) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// A packet: its length, then type and body.
std::string Packet(uint8_t type, const std::string& body) {
  // The length counts the type byte but not itself: INIT with its 4-byte version says 5 and takes
  // 9 bytes.
  std::string p;
  Put32(p, static_cast<uint32_t>(body.size() + 1));
  p += static_cast<char>(type);
  p += body;
  return p;
}

}  // namespace

// Once the PipeWriter exists it owns the channel, so a failed handshake frees it through the
// destructor; before that it is freed by hand. The 3 sent is the protocol version.
std::unique_ptr<PipeWriter> PipeWriter::Start(ssh_session session) {
  ssh_channel ch = ssh_channel_new(session);
  if (!ch) return nullptr;
  if (ssh_channel_open_session(ch) != SSH_OK || ssh_channel_request_subsystem(ch, "sftp") != SSH_OK) {
    ssh_channel_free(ch);
    return nullptr;
  }
  std::unique_ptr<PipeWriter> w(new PipeWriter(ch));
  std::string body;
  Put32(body, 3);
  uint8_t type = 0;
  uint32_t version = 0;
  std::string rest;
  if (!w->Send(Packet(kInit, body)) || !w->Receive(type, version, rest) || type != kVersion) return nullptr;
  return w;
}

PipeWriter::~PipeWriter() {
  ssh_channel_close(channel_);
  ssh_channel_free(channel_);
}

// The channel may accept only part of a packet, so the rest is offered until all of it has gone or
// a write fails.
bool PipeWriter::Send(const std::string& packet) {
  std::size_t done = 0;
  while (done < packet.size()) {
    const int n = ssh_channel_write(channel_, packet.data() + done, static_cast<uint32_t>(packet.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Takes exactly one packet off the channel and blocks until it is complete. Nothing is buffered
// between calls, so each answer must be read in full before the next.
bool PipeWriter::Receive(uint8_t& type, uint32_t& id, std::string& body) {
  auto readExactly = [&](char* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const int r = ssh_channel_read(channel_, to + got, static_cast<uint32_t>(n - got), 0);
      // The end of the stream fails here too, even in the middle of a packet.
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  char head[4];
  if (!readExactly(head, 4)) return false;
  const uint32_t len = Get32(std::string(head, 4), 0);
  // Checked before the packet is allocated, so a nonsensical length cannot ask for gigabytes.
  if (len < 1 || len > 1024 * 1024) return false;
  std::string packet(len, '\0');
  if (!readExactly(packet.data(), len)) return false;
  type = static_cast<uint8_t>(packet[0]);
  // VERSION carries the version where others carry their request number.
  id = Get32(packet, 1);
  // The min keeps substr within range when the packet has fewer than five bytes; body is then
  // empty.
  body = packet.substr(std::min<std::size_t>(5, packet.size()));
  return true;
}

// Takes the very next answer and expects it to be for id: answers must be read in the order their
// requests were sent. Another number or type is reported as a lost connection.
bool PipeWriter::Status(uint32_t id, int& status) {
  uint8_t type = 0;
  uint32_t got = 0;
  std::string body;
  if (!Receive(type, got, body) || got != id || type != kStatus) {
    status = SSH_FX_CONNECTION_LOST;
    return false;
  }
  status = static_cast<int>(Get32(body, 0));
  return status == SSH_FX_OK;
}

// Waits for its answer at once, so no other request may be unanswered when it is called. The flag
// neither creates nor empties the file.
bool PipeWriter::Open(const std::string& path, std::string& handle, int& status) {
  const uint32_t id = nextId_++;
  std::string body;
  Put32(body, id);
  PutString(body, path.data(), path.size());
  Put32(body, kPflagWrite);
  Put32(body, 0);  // no attributes
  uint8_t type = 0;
  uint32_t got = 0;
  std::string reply;
  if (!Send(Packet(kOpen, body)) || !Receive(type, got, reply) || got != id) {
    status = SSH_FX_CONNECTION_LOST;
    return false;
  }
  if (type == kStatus) {
    status = static_cast<int>(Get32(reply, 0));
    return false;
  }
  const uint32_t n = Get32(reply, 0);
  if (type != kHandle || 4 + n > reply.size()) {
    status = SSH_FX_BAD_MESSAGE;
    return false;
  }
  handle = reply.substr(4, n);
  status = SSH_FX_OK;
  return true;
}

// Sending and taking answers overlap. For 10 MB, 160 pieces, the 64th piece makes it take the
// first answer, and each later piece one more; the last 63 are taken after the loop. A size of 0
// sends nothing and succeeds.
bool PipeWriter::Write(const std::string& handle, uint64_t offset, const char* data, std::size_t size, int& status,
                       void (*beat)(void*), void* beatArg) {
  status = SSH_FX_OK;
  std::vector<uint32_t> waiting;
  std::size_t first = 0, sent = 0;
  bool ok = true;
  // Every answer is read, even after a failure, so that none is left for the next call.
  auto takeOne = [&] {
    int st = SSH_FX_OK;
    // Only the first failure is kept. A refusal by the server leaves ok true, so the remaining
    // pieces are still sent and answered.
    if (!Status(waiting[first++], st) && status == SSH_FX_OK) status = st;
    // After a lost connection no more answers can be expected, so both loops stop.
    if (st == SSH_FX_CONNECTION_LOST) ok = false;
    if (beat) beat(beatArg);
  };
  while (ok && sent < size) {
    const std::size_t n = std::min(kPiece, size - sent);
    const uint32_t id = nextId_++;
    std::string body;
    body.reserve(n + 64);
    Put32(body, id);
    PutString(body, handle.data(), handle.size());
    Put64(body, offset + sent);
    PutString(body, data + sent, n);
    if (!Send(Packet(kWrite, body))) {
      status = SSH_FX_CONNECTION_LOST;
      return false;
    }
    waiting.push_back(id);
    sent += n;
    // first counts the answers taken, so the difference is what is still on its way.
    if (waiting.size() - first >= kInFlight) takeOne();
  }
  while (ok && first < waiting.size()) takeOne();
  return ok && status == SSH_FX_OK;
}

// Write takes its answers before it returns success, so the next one here belongs to the close.
bool PipeWriter::Close(const std::string& handle, int& status) {
  const uint32_t id = nextId_++;
  std::string body;
  Put32(body, id);
  PutString(body, handle.data(), handle.size());
  if (!Send(Packet(kClose, body))) {
    status = SSH_FX_CONNECTION_LOST;
    return false;
  }
  return Status(id, status);
}

}  // namespace quim::sftp
