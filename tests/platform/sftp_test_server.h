#pragma once
// An sshd of the test's own on 127.0.0.1 at a free port: host and user keys made in a
// temporary directory, its own sshd_config, and HOME pointing at a test home whose ~/.ssh
// the client reads. The system's sshd and the real ~/.ssh are never touched. Run as root,
// sshd wants /run/sshd: it gets it in a mount namespace of its own, where a shadow file of
// the test's own also gives root a password (no PAM). A small delaying proxy stands in for
// a slow server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quim::test {

inline int RunShell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

inline bool PortOpen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Every process below pid (sshd's sessions live on after it).
inline void KillTree(pid_t pid) {
  std::vector<pid_t> all{pid};
  for (std::size_t i = 0; i < all.size(); ++i) {
    DIR* d = ::opendir("/proc");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
      const pid_t p = std::atoi(e->d_name);
      if (p <= 0) continue;
      std::string stat = ReadText("/proc/" + std::string(e->d_name) + "/stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid);
      if (ppid == all[i]) all.push_back(p);
    }
    if (d) ::closedir(d);
  }
  for (pid_t p : all) ::kill(p, SIGKILL);
}

class TestSshd {
 public:
  static constexpr const char* kPassword = "Quim-test-pw-7";

  // password: the server takes the password (root only) and not the user's key.
  explicit TestSshd(bool password = false) : password_(password) {
    char tmpl[] = "/tmp/quim-sshd-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    home_ = dir_ + "/home";
    remote_ = dir_ + "/remote";
    RunShell("mkdir -p '" + home_ + "/.ssh' '" + remote_ + "' && chmod 700 '" + home_ + "/.ssh'");
    RunShell("ssh-keygen -q -t ed25519 -N '' -C quimtest -f '" + dir_ + "/host_key' && ssh-keygen -q -t ed25519 -N '' -C quimtest -f '" +
             dir_ + "/host_key2' && ssh-keygen -q -t ed25519 -N '' -C quimtest -f '" + home_ + "/.ssh/id_ed25519'");
    if (!password_) RunShell("cp '" + home_ + "/.ssh/id_ed25519.pub' '" + dir_ + "/authorized_keys'");
    else WriteText(dir_ + "/authorized_keys", "");
    port_ = FreePort();
    root_ = ::geteuid() == 0;
    user_ = root_ ? "root" : std::getenv("USER") ? std::getenv("USER") : "nobody";
    std::string cfg = "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " + dir_ +
                      "/host_key\nUsePAM no\nPermitRootLogin yes\nStrictModes no\nAuthorizedKeysFile " + dir_ +
                      "/authorized_keys\nPidFile " + dir_ + "/sshd.pid\nSubsystem sftp internal-sftp\n" +
                      "LogLevel DEBUG1\nMaxStartups 100\nKbdInteractiveAuthentication no\n" +
                      std::string(password_ ? "PasswordAuthentication yes\nPubkeyAuthentication no\n"
                                            : "PasswordAuthentication no\n");
    WriteText(dir_ + "/sshd_config", cfg);
    if (password_ && root_) {
      RunShell("H=$(openssl passwd -6 '" + std::string(kPassword) + "') && (grep -v '^root:' /etc/shadow; echo \"root:$H:19000:0:99999:7:::\") > '" +
               dir_ + "/shadow' && chmod 600 '" + dir_ + "/shadow'");
    }
    Start();
  }

  ~TestSshd() {
    Stop();
    RunShell("rm -rf '" + dir_ + "'");
  }

  // Starts (again) on the same port; false when sshd cannot run here.
  bool Start() {
    std::string inner = "exec /usr/sbin/sshd -D -e -f '" + dir_ + "/sshd_config' </dev/null >/dev/null 2>>'" + dir_ + "/sshd.log'";
    std::string cmd;
    if (root_) {
      std::string shadow = password_ ? " && mount --bind '" + dir_ + "/shadow' /etc/shadow" : "";
      cmd = "mount -t tmpfs tmpfs /run && mkdir /run/sshd" + shadow + " && " + inner;
    } else {
      cmd = inner;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (root_) ::execlp("unshare", "unshare", "-m", "sh", "-c", cmd.c_str(), (char*)nullptr);
      else ::execlp("sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (PortOpen(port_)) return up_ = true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return up_ = false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return up_ = false;
  }

  // The server dies at once, its sessions with it.
  void Kill() {
    if (pid_ <= 0) return;
    KillTree(pid_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void Stop() { Kill(); }

  bool up() const { return up_; }
  bool root() const { return root_; }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  const std::string& home() const { return home_; }
  const std::string& remote() const { return remote_; }  // the served directory
  const std::string& user() const { return user_; }
  std::string log() const { return ReadText(dir_ + "/sshd.log"); }
  std::string Url(int port = 0) const {
    return "sftp://" + user_ + "@127.0.0.1:" + std::to_string(port ? port : port_) + remote_;
  }
  // The line known_hosts holds for this server (the other host key with other = true).
  std::string KnownLine(bool other = false, int port = 0) const {
    std::string pub = ReadText(dir_ + (other ? "/host_key2.pub" : "/host_key.pub"));
    pub = pub.substr(0, pub.rfind(' '));
    return "[127.0.0.1]:" + std::to_string(port ? port : port_) + " " + pub + "\n";
  }

 private:
  bool password_ = false, root_ = false, up_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_, home_, remote_, user_;
};

// A listening socket on 127.0.0.1 at a free port (port receives it).
inline int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  ::listen(fd, 8);
  return fd;
}

// A proxy's next client (c) and its own connection to the target port on 127.0.0.1 (s).
inline bool AcceptAndConnect(int listenFd, int target, int& c, int& s) {
  c = ::accept(listenFd, nullptr, nullptr);
  if (c < 0) return false;
  s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(target));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  ::close(c);
  ::close(s);
  return false;
}

// A TCP proxy on 127.0.0.1 before the port target: it accepts, connects to the target and
// has each direction of each connection piped by the proxy's own Pipe, on a thread of its
// own. A proxy calls Start when it is made and Stop before its own members go.
class LoopbackProxy {
 public:
  explicit LoopbackProxy(int target) : target_(target) { listen_ = ListenOnLoopback(port_); }
  virtual ~LoopbackProxy() { Stop(); }
  int port() const { return port_; }

 protected:
  void Start() { thread_ = std::thread([this] { Loop(); }); }
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    thread_.join();
  }
  bool Stopping() const { return stop_; }
  // Passes what arrives on from on to to, until from ends; then shuts to for writing.
  virtual void Pipe(int from, int to) = 0;

 private:
  void Loop() {
    std::vector<std::thread> pipes;
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = -1, s = -1;
      if (!AcceptAndConnect(listen_, target_, c, s)) continue;
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      pipes.emplace_back([this, c, s] { Pipe(c, s); });
      pipes.emplace_back([this, c, s] { Pipe(s, c); });
    }
    for (auto& t : pipes) t.join();
  }
  int target_;
  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A TCP proxy that holds every piece of data for delayMs before passing it on (while
// slow is set), so the server seems far away or stuck.
class SlowProxy final : public LoopbackProxy {
 public:
  SlowProxy(int target, int delayMs) : LoopbackProxy(target), delayMs_(delayMs) { Start(); }
  ~SlowProxy() override { Stop(); }
  std::atomic<int> delayMs_;

 private:
  void Pipe(int from, int to) override {
    char buf[65536];
    while (!Stopping()) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(from, buf, sizeof buf);
      if (n <= 0) break;
      if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
      // A side that died makes the write fail, not the test end.
      if (::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::shutdown(to, SHUT_WR);
  }
};

// A TCP proxy that makes the server seem delayMs away in each direction but keeps the
// link's throughput: every piece of data is passed on delayMs after it arrived, while the
// next pieces keep arriving (a delay line, not a stall). At most 16 MB wait in each
// direction.
class DelayLine final : public LoopbackProxy {
 public:
  DelayLine(int target, int delayMs) : LoopbackProxy(target), delay_(std::chrono::milliseconds(delayMs)) { Start(); }
  ~DelayLine() override { Stop(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Piece {
    Clock::time_point due;
    std::string data;  // empty: the end
  };

  void Pipe(int from, int to) override {
    std::deque<Piece> queue;
    std::size_t queued = 0;
    std::mutex m;
    std::condition_variable cv;
    std::thread writer([&] {
      for (;;) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return !queue.empty(); });
        Piece p = std::move(queue.front());
        queue.pop_front();
        queued -= p.data.size();
        lock.unlock();
        cv.notify_all();
        std::this_thread::sleep_until(p.due);
        if (p.data.empty()) break;
        // A side that died makes the write fail, not the run end.
        if (::send(to, p.data.data(), p.data.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(p.data.size())) break;
      }
      ::shutdown(to, SHUT_WR);
    });
    char buf[65536];
    for (;;) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        if (Stopping()) break;
        continue;
      }
      const ssize_t n = ::read(from, buf, sizeof buf);
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return queued < (std::size_t{16} << 20); });
      queue.push_back({Clock::now() + delay_, n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string()});
      queued += queue.back().data.size();
      lock.unlock();
      cv.notify_all();
      if (n <= 0) break;
    }
    {
      std::lock_guard<std::mutex> lock(m);
      if (queue.empty() || !queue.back().data.empty()) queue.push_back({Clock::now(), std::string()});
    }
    cv.notify_all();
    writer.join();
  }

  Clock::duration delay_;
};

}  // namespace quim::test
