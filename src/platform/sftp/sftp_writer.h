#pragma once
// Internal to the platform layer: writes sent many at a time. The library waits for the
// answer to each write before it sends the next, which leaves a copy onto a server at the
// mercy of the round trip; this speaks SFTP itself, on a channel of its own, for the one
// thing it is needed for: new files opened, written with many requests in flight, closed.
// Used on a connection's network thread only.
#include <libssh/libssh.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quim::sftp {

class PipeWriter {
 public:
  // Opens the channel and its SFTP session; null when the server will not.
  static std::unique_ptr<PipeWriter> Start(ssh_session session);
  ~PipeWriter();

  // An existing file opened for writing; false with the server's status code.
  bool Open(const std::string& path, std::string& handle, int& status);
  // Writes data at offset in pieces, all sent before the first answer is read; beat is
  // called on each answer.
  bool Write(const std::string& handle, uint64_t offset, const char* data, std::size_t size, int& status,
             void (*beat)(void*), void* beatArg);
  bool Close(const std::string& handle, int& status);

 private:
  explicit PipeWriter(ssh_channel channel) : channel_(channel) {}
  bool Send(const std::string& packet);
  // The next answer: its type, request number and the rest of it.
  bool Receive(uint8_t& type, uint32_t& id, std::string& body);
  bool Status(uint32_t id, int& status);

  ssh_channel channel_;
  uint32_t nextId_ = 1;
};

}  // namespace quim::sftp
