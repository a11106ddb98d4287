// One SFTP connection: its address, its network thread, the log-in and the host key check.
#include "platform/sftp/sftp_link.h"

#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/remote_hooks.h"

namespace quim {

namespace {
// Every Link shares these callbacks. Call and Open test each one before use and run it on their
// caller's thread. An unset one means no waiting notice, no giving up, no secret asked for, or an
// unknown host refused.
RemoteHooks hooks;
}  // namespace

void SetRemoteHooks(const RemoteHooks& h) { hooks = h; }
const RemoteHooks& GetRemoteHooks() { return hooks; }

namespace sftp {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so the differences taken in Call
// stay true.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string HomeDir() {
  // An empty HOME counts as unset, and the password database is asked next.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// explicit_bzero is not optimised away as a plain memset before a clear could be. It has to come
// first, since after clear() the size is 0 and nothing would be overwritten.
void Wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

// libssh allocates the value, so it is copied and given back here. An option that is unset and one
// that cannot be read both come out as an empty string.
std::string OptionText(ssh_session s, ssh_options_e what) {
  char* v = nullptr;
  std::string out;
  if (ssh_options_get(s, what, &v) == SSH_OK && v) out = v;
  ssh_string_free_char(v);
  return out;
}

}  // namespace

bool ParseAddress(std::string_view url, Address& a, std::string& why) {
  a = Address();
  constexpr std::string_view kScheme = "sftp://";
  if (url.substr(0, kScheme.size()) != kScheme) return why = "expected sftp://host/path", false;
  std::string_view rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // The last '@' divides, so a user name may hold one itself: "a@b@box" gives user "a@b" and host
  // "box".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    a.user = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
    if (a.user.empty()) return why = "empty user name", false;
  }
  // host, host:port, [v6 address] or [v6 address]:port
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return why = "bad host name", false;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return why = "bad host name", false;
    if (!after.empty()) {
      port = after.substr(1);
      if (port.empty()) return why = "bad port", false;
    }
    // For "[::1]:2222" close is 4, so the port is "2222" and the host the three characters "::1".
    // The brackets keep the address's own colons from being taken for the one before a port.
    authority = authority.substr(1, close - 1);
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
    if (port.empty()) return why = "bad port", false;
  }
  if (!port.empty()) {
    // Five digits at most keep atoi from overflowing; 99999 still gets through here and fails the
    // range check below.
    if (port.size() > 5) return why = "bad port", false;
    for (char c : port)
      if (c < '0' || c > '9') return why = "bad port", false;
    a.port = std::atoi(std::string(port).c_str());
    if (a.port < 1 || a.port > 65535) return why = "bad port", false;
  }
  if (authority.empty()) return why = "no host", false;
  // Without the cast, bytes above 127 would be negative where char is signed, and a name with such
  // letters would be refused as if it held control characters.
  for (char c : authority)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\\') return why = "bad host name", false;
  a.host = std::string(authority);
  // "/~/dir" and "/~" lie in the home; so does no path at all.
  if (path.size() >= 2 && path[1] == '~') path.remove_prefix(1);
  a.path = path.empty() ? "~" : std::string(path);
  return true;
}

// ---- The network thread ----------------------------------------------------------------------

struct Link::Worker {
  std::mutex m;
  std::condition_variable wake, done;
  std::function<void()> job;
  bool busy = false, quit = false;
  ssh_session ssh = nullptr;
  sftp_session sftp = nullptr;
  // Handles still in this set when the thread ends are closed by Loop. It is shared, so a copy
  // handed out by files() stays valid after the worker is gone.
  Files files = std::make_shared<std::set<sftp_file>>();
  Pipes pipes = std::make_shared<PipeSlot>();

  static void Loop(std::shared_ptr<Worker> w) {
    // A server gone away makes a write fail, never end the program: the signal stays with
    // this thread, held back.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::unique_lock lock(w->m);
    for (;;) {
      w->wake.wait(lock, [&] { return w->quit || w->job; });
      // A job is looked at before quit, so one already handed over still runs after a Drop.
      if (w->job) {
        auto job = std::move(w->job);
        // A moved-from std::function may still test as set, which would let the wait above pass
        // again without a new job.
        w->job = nullptr;
        // The job runs without the lock, so that Call can go on checking the time and Drop can get
        // in to cut the socket.
        lock.unlock();
        job();
        lock.lock();
        w->busy = false;
        w->done.notify_all();
        continue;
      }
      if (w->quit) break;
    }
    lock.unlock();
    // Taken down from the top layer to the bottom: files need the SFTP session to close, and that
    // needs the SSH session under it. It happens on this thread, so Drop need not wait for the
    // network.
    w->pipes->pipe.reset();
    w->pipes->second.reset();
    if (w->sftp) {
      for (sftp_file f : *w->files) sftp_close(f);
      sftp_free(w->sftp);
    }
    if (w->ssh) {
      ssh_disconnect(w->ssh);
      ssh_free(w->ssh);
    }
  }
};

Link::~Link() { Drop("closed"); }

bool Link::Start() {
  worker_ = std::make_shared<Worker>();
  try {
    // The thread gets its own reference to the worker and is never joined. std::thread throws when
    // the system has no thread to give, which becomes false here.
    std::thread(Worker::Loop, worker_).detach();
  } catch (...) {
    return false;
  }
  return true;
}

// After a Drop this is a fresh empty set, so callers need not test for null.
Link::Files Link::files() const { return worker_ ? worker_->files : std::make_shared<std::set<sftp_file>>(); }

Link::Pipes Link::pipes() const { return worker_ ? worker_->pipes : std::make_shared<PipeSlot>(); }

// A long job that is still getting data can call this to start the silence count in Call afresh.
void Link::Alive(const Beat& beat) { *beat = NowMs(); }

// Ends the link without waiting for its thread. A second call finds no worker and does nothing, so
// the destructor may follow an earlier Drop.
void Link::Drop(const char* why) {
  if (!worker_) return;
  // The first reason stays; Open reads it to tell the user why a step failed.
  if (alive_ && droppedWhy_.empty()) droppedWhy_ = why;
  alive_ = false;
  std::lock_guard lock(worker_->m);
  // A call in progress is cut where it waits: its socket goes dead under it.
  if (worker_->busy && worker_->ssh) {
    const socket_t fd = ssh_get_fd(worker_->ssh);
    // The socket is shut down, not closed: the descriptor still belongs to libssh, and closing it
    // here could let its number be reused while the thread is using it.
    if (fd != SSH_INVALID_SOCKET) ::shutdown(fd, SHUT_RDWR);
  }
  worker_->quit = true;
  worker_->wake.notify_all();
  worker_.reset();
  ssh_ = nullptr;
  sftp_ = nullptr;
}

// Runs the job on the network thread and waits for it. False means the link is dropped, yet the
// job may still be running then, so it must own what it touches, by copy or shared_ptr, and never
// refer to the caller's stack.
bool Link::Call(std::string_view what, std::function<void()> job) {
  if (!alive_ || !worker_) return false;
  std::shared_ptr<Worker> w = worker_;
  const int64_t start = NowMs();
  *beat_ = start;
  std::unique_lock lock(w->m);
  w->job = std::move(job);
  w->busy = true;
  w->wake.notify_all();
  bool shown = false;
  const char* dropped = nullptr;
  while (w->busy) {
    // Nothing signals silence or a user giving up, so the wait wakes every 10 ms to look for both.
    w->done.wait_for(lock, std::chrono::milliseconds(10));
    if (!w->busy) break;
    const int64_t now = NowMs();
    // Counted from the last beat, not from the start: a slow transfer that keeps calling Alive can
    // go on for as long as it needs.
    if (now - *beat_ >= kSilentMs) {
      dropped = "the server did not answer for 30 seconds";
      break;
    }
    // Short calls end before this point and show no notice; giving up is not asked about until
    // then either.
    if (now - start < kShowAfterMs) continue;
    // A hook may take its time, and the thread needs this lock to report the job done.
    lock.unlock();
    if (!shown && hooks.waiting) {
      std::string text = "Waiting for " + label_;
      if (!what.empty()) text += ": " + std::string(what);
      hooks.waiting(text);
    }
    shown = true;
    const bool gaveUp = hooks.gaveUp && hooks.gaveUp();
    lock.lock();
    // The job may have ended while the lock was off; its result then counts, even if the user gave
    // up.
    if (gaveUp && w->busy) {
      dropped = "given up";
      break;
    }
  }
  // Drop takes the same mutex, which cannot be locked twice by one thread.
  lock.unlock();
  if (shown && hooks.waiting) hooks.waiting("");
  if (dropped) {
    Drop(dropped);
    return false;
  }
  // connected_ is set only after the first job in Open, so a failed connect keeps its own error
  // text instead of being reported as a lost connection.
  if (connected_ && w->ssh && !ssh_is_connected(w->ssh)) {
    Drop("the connection was lost");
    return false;
  }
  return true;
}

// ---- Connecting ------------------------------------------------------------------------------

namespace {

// The known_hosts line that holds another key for the host, 0 when none is found.
int ChangedKeyLine(const std::string& file, const std::string& hostEntry, ssh_key serverKey) {
  std::ifstream in(file);
  std::string line;
  int number = 0, first = 0;
  while (std::getline(in, line)) {
    ++number;
    ssh_knownhosts_entry* e = nullptr;
    if (ssh_known_hosts_parse_line(hostEntry.c_str(), line.c_str(), &e) != SSH_OK || !e) {
      ssh_knownhosts_entry_free(e);
      continue;
    }
    const bool sameType = e->publickey && ssh_key_type(e->publickey) == ssh_key_type(serverKey);
    const bool differs = e->publickey && ssh_key_cmp(e->publickey, serverKey, SSH_KEY_CMP_PUBLIC) != 0;
    ssh_knownhosts_entry_free(e);
    if (sameType && differs) return number;
    if (!first) first = number;
  }
  return first;
}

// Gives "?" on failure, so that the question and the error text still have something to show.
std::string Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != SSH_OK) return "?";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  std::string out = text ? text : "?";
  ssh_string_free_char(text);
  ssh_clean_pubkey_hash(&hash);
  return out;
}

}  // namespace

// Work that waits for the server goes through Call. Between calls the thread is idle, so the
// session can be used directly here. On failure the result is null and why says the reason, or is
// empty when the user gave up.
std::shared_ptr<Link> Link::Open(const Address& a, std::string& why) {
  why.clear();
  std::shared_ptr<Link> link(new Link);
  if (!link->Start()) return why = "no thread for the connection", nullptr;
  link->label_ = a.host;
  const std::string home = HomeDir();
  auto w = link->worker_;
  struct Step {
    int rc = SSH_ERROR;
    int methods = 0;
    std::string error, user, host, knownHosts, answer;
    std::vector<std::string> keys;
  };
  // Shared with the jobs, since one that was cut off may still write its results after Open has
  // returned.
  auto st = std::make_shared<Step>();
  auto failed = [&](std::string text) {
    // While the link lives, the step's own text counts; once dropped, the reason kept by Drop
    // does. That is why a failed Call is followed by failed(""). "given up" must match the text in
    // Call.
    why = link->alive_ ? std::move(text) : link->droppedWhy_ == "given up" ? "" : link->droppedWhy_;
    link->Drop("failed");
    return nullptr;
  };

  // TCP, key exchange: the options of ~/.ssh/config first, the address's own over them.
  bool ok = link->Call("connecting", [w, a, home, st] {
    ssh_session s = ssh_new();
    // Handed to the worker before anything else can fail, so that Loop frees it however this job
    // ends.
    w->ssh = s;
    if (!s) return;
    const std::string sshDir = home + "/.ssh";
    // The host has to be set before the config files are read, as their Host sections are matched
    // against it.
    ssh_options_set(s, SSH_OPTIONS_HOST, a.host.c_str());
    ssh_options_set(s, SSH_OPTIONS_SSH_DIR, sshDir.c_str());
    // AES-GCM first where the processor has it in hardware; ~/.ssh/config may say otherwise.
    const char* ciphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-ctr,aes128-ctr";
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, ciphers);
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, ciphers);
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, (sshDir + "/known_hosts").c_str());
    long timeout = kSilentMs / 1000;
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    // Requests and their answers are small and go to and fro: no waiting to fill a segment.
    int one = 1;
    ssh_options_set(s, SSH_OPTIONS_NODELAY, &one);
    ssh_options_parse_config(s, (sshDir + "/config").c_str());
    ssh_options_parse_config(s, "/etc/ssh/ssh_config");
    int off = 0;
    // ssh_connect would otherwise read the default config files on its own; they are read above,
    // so that the user and port from the address come after them.
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off);
    if (!a.user.empty()) ssh_options_set(s, SSH_OPTIONS_USER, a.user.c_str());
    if (a.port) {
      unsigned int port = static_cast<unsigned int>(a.port);
      ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    }
    st->user = OptionText(s, SSH_OPTIONS_USER);
    // Read back because HostName in the config may have put another name in place of the one in
    // the address.
    st->host = OptionText(s, SSH_OPTIONS_HOST);
    st->knownHosts = sshDir + "/known_hosts";
    st->keys = {sshDir + "/id_ed25519", sshDir + "/id_ecdsa", sshDir + "/id_rsa"};
    if (std::string first = OptionText(s, SSH_OPTIONS_IDENTITY); !first.empty()) {
      // libssh writes the SSH directory as "%d": "%d/id_rsa" turns into sshDir + "/id_rsa", a path
      // that can be opened.
      if (first.rfind("%d/", 0) == 0) first = sshDir + first.substr(2);
      st->keys.insert(st->keys.begin(), first);
    }
    st->rc = ssh_connect(s);
    if (st->rc != SSH_OK) st->error = ssh_get_error(s);
  });
  if (!ok || !w->ssh) return failed("cannot start a connection");
  if (st->rc != SSH_OK) return failed(st->error);
  link->ssh_ = w->ssh;
  link->connected_ = true;
  unsigned int port = 22;
  ssh_options_get_port(w->ssh, &port);
  link->label_ = st->user + "@" + st->host + (port != 22 ? ":" + std::to_string(port) : "");

  // The host key, before anything of the user's is sent.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(w->ssh, &key) != SSH_OK) return failed("the server shows no host key");
  std::unique_ptr<ssh_key_struct, void (*)(ssh_key)> keyHold(key, ssh_key_free);
  // known_hosts writes a host on another port than 22 in brackets, such as "[box]:2222".
  const std::string hostEntry = port == 22 ? st->host : "[" + st->host + "]:" + std::to_string(port);
  switch (ssh_session_is_known_server(w->ssh)) {
    case SSH_KNOWN_HOSTS_OK:
      break;
    case SSH_KNOWN_HOSTS_CHANGED:
    // A known host that shows only a key of another type is refused like a changed key, with no
    // question asked.
    case SSH_KNOWN_HOSTS_OTHER: {
      const int line = ChangedKeyLine(st->knownHosts, hostEntry, key);
      return failed("the host key of " + st->host + " differs from the one in " + st->knownHosts +
                    (line ? " line " + std::to_string(line) : std::string()) + ": refused");
    }
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
      const std::string fp = Fingerprint(key);
      if (!hooks.askYes) return failed("the host " + st->host + " is not known (" + fp + ")");
      if (!hooks.askYes("The host " + hostEntry + " is not known. Its key's fingerprint is",
                        fp, "Trust it and add it to ~/.ssh/known_hosts? (Y/N)"))
        return failed("the host " + st->host + " is not trusted (" + fp + ")");
      // A key that cannot be stored ends the connection, even after the user's yes.
      if (ssh_session_update_known_hosts(w->ssh) != SSH_OK)
        return failed("cannot write " + st->knownHosts + ": " + ssh_get_error(w->ssh));
      break;
    }
    default:
      return failed(std::string("cannot check the host key: ") + ssh_get_error(w->ssh));
  }
  keyHold.reset();

  // The agent, then the user's keys; what is left takes a passphrase or a password.
  ok = link->Call("logging in", [w, st] {
    // A server names its log-in methods only in answer to a first attempt, so "none" has to come
    // before the list. It also succeeds at once where no log-in is needed.
    st->rc = ssh_userauth_none(w->ssh, nullptr);
    if (st->rc == SSH_AUTH_SUCCESS) return;
    st->methods = ssh_userauth_list(w->ssh, nullptr);
    if (st->methods & SSH_AUTH_METHOD_PUBLICKEY) st->rc = ssh_userauth_publickey_auto(w->ssh, nullptr, nullptr);
  });
  if (!ok) return failed("");
  if (st->rc != SSH_AUTH_SUCCESS && (st->methods & SSH_AUTH_METHOD_PUBLICKEY) && hooks.askSecret) {
    for (const std::string& file : st->keys) {
      if (st->rc == SSH_AUTH_SUCCESS) break;
      if (::access(file.c_str(), R_OK) != 0) continue;
      ssh_key plain = nullptr;
      // Only a key that needs a passphrase is asked for; a plain one was tried.
      if (ssh_pki_import_privkey_file(file.c_str(), nullptr, nullptr, nullptr, &plain) == SSH_OK) {
        ssh_key_free(plain);
        continue;
      }
      std::string pass;
      // Declining one passphrase skips the remaining keys and goes on to the password.
      if (!hooks.askSecret("Passphrase for " + file + ":", pass)) break;
      ssh_key priv = nullptr;
      const int rc = ssh_pki_import_privkey_file(file.c_str(), pass.c_str(), nullptr, nullptr, &priv);
      Wipe(pass);
      // A wrong passphrase is not asked for again; the next key file has its turn.
      if (rc != SSH_OK) continue;
      // The job holds a copy of this pointer, so the key lives until the job is through, even if
      // Call gives up first.
      std::shared_ptr<ssh_key_struct> hold(priv, ssh_key_free);
      if (!link->Call("logging in", [w, st, hold] { st->rc = ssh_userauth_publickey(w->ssh, nullptr, hold.get()); }))
        return failed("");
    }
  }
  // Three passwords at most; declining the question ends the loop early.
  for (int tries = 0; st->rc != SSH_AUTH_SUCCESS && (st->methods & SSH_AUTH_METHOD_PASSWORD) && hooks.askSecret &&
                      tries < 3;
       ++tries) {
    auto pass = std::make_shared<std::string>();
    if (!hooks.askSecret("Password for " + link->label_ + ":", *pass)) break;
    ok = link->Call("logging in", [w, st, pass] {
      st->rc = ssh_userauth_password(w->ssh, nullptr, pass->c_str());
      // Wiped by the job itself, the last to need it, as Open may no longer be waiting.
      Wipe(*pass);
    });
    if (!ok) return failed("");
  }
  if (st->rc != SSH_AUTH_SUCCESS) return failed("the server refused the log-in of " + st->user);

  // SFTP, and the root: "~" is the remote home.
  ok = link->Call("starting SFTP", [w, a, st] {
    w->sftp = sftp_new(w->ssh);
    if (!w->sftp || sftp_init(w->sftp) != SSH_OK) {
      st->error = std::string("the server offers no SFTP: ") + ssh_get_error(w->ssh);
      st->rc = SSH_ERROR;
      return;
    }
    std::string path = a.path;
    // "." is the directory the server starts in: with "/home/u" as the answer, "~/dir" becomes
    // "/home/u/dir". ParseAddress never leaves the path empty, so there is a first character to
    // test.
    if (path[0] == '~') {
      char* home = sftp_canonicalize_path(w->sftp, ".");
      if (!home) {
        st->error = "the remote home cannot be found";
        st->rc = SSH_ERROR;
        return;
      }
      path = std::string(home) + path.substr(1);
      ssh_string_free_char(home);
    }
    char* real = sftp_canonicalize_path(w->sftp, path.c_str());
    // A server may resolve a path that does not exist, so only the stat shows that it is there and
    // a directory.
    sftp_attributes at = real ? sftp_stat(w->sftp, real) : nullptr;
    st->rc = at && at->type == SSH_FILEXFER_TYPE_DIRECTORY ? SSH_OK : SSH_ERROR;
    if (st->rc != SSH_OK) st->error = path + " is no directory on the server";
    else st->answer = real;
    sftp_attributes_free(at);
    ssh_string_free_char(real);
  });
  if (!ok) return failed("");
  if (st->rc != SSH_OK) return failed(st->error);
  link->sftp_ = w->sftp;
  link->root_ = st->answer;
  // This looks through the list the server sent during sftp_init and sends nothing, so it needs no
  // Call.
  link->posixRename_ = sftp_extension_supported(w->sftp, "posix-rename@openssh.com", "1") == 1;
  link->statvfs_ = sftp_extension_supported(w->sftp, "statvfs@openssh.com", "2") == 1;
  return link;
}

}  // namespace sftp
}  // namespace quim
