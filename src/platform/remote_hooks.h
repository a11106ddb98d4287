#pragma once
// What remote drives ask of the user interface while they connect and wait on a network.
// The program sets them at start-up; without them a remote drive asks nothing (an unknown
// host is refused, no password is tried) and waits without a word.
#include <string>
#include <string_view>

namespace quim {

struct RemoteHooks {
  // A password or passphrase typed into a box that shows no characters; false on Esc.
  // The answer is wiped by the caller once it is used.
  bool (*askSecret)(std::string_view prompt, std::string& answer) = nullptr;
  // A question of up to three lines answered Y (true) or N / Esc (false).
  bool (*askYes)(std::string_view l1, std::string_view l2, std::string_view l3) = nullptr;
  // A network call takes long: text says what Quim waits for; an empty text takes it away.
  void (*waiting)(std::string_view text) = nullptr;
  // While waiting: true when the user gave up (Esc).
  bool (*gaveUp)() = nullptr;
  // Why a remote drive could not be reached (shown once for each failed connection).
  void (*problem)(std::string_view l1, std::string_view l2) = nullptr;
};

void SetRemoteHooks(const RemoteHooks& hooks);
const RemoteHooks& GetRemoteHooks();

}  // namespace quim
