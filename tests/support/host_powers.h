#pragma once

#include <filesystem>
#include <string>

namespace tallyrix::testing {

// What a test may do to the host beyond its own scratch files, where this
// machine lets it: mount a small file system, act as a second user.

// A tmpfs mounted over a directory for one test (root only; ok() says
// whether it was).
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& dir, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool ok() const { return ok_; }
  bool remountReadOnly();

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

// The user nobody, a real second user on this machine.
inline constexpr unsigned kNobody = 65534;

// Runs the shell command `command` as nobody. False when that is
// impossible here (not root, or no setpriv) or the command failed.
bool asNobody(const std::string& command);

}  // namespace tallyrix::testing
