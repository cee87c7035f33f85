/*
 * Wraps the mounts and the change of user that need root, and reports a refusal as false, leaving
 * the test to decide what to do.
 */
#include "support/host_powers.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>

namespace tallyrix::testing {

TmpfsMount::TmpfsMount(const std::filesystem::path& dir, const std::string& options)
    : dir_(dir) {
  ok_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  // A lazy detach succeeds even while files inside are open, where a plain unmount would fail as
  // busy.
  if (ok_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool TmpfsMount::remountReadOnly() {
  return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool asNobody(const std::string& command) {
  if (::geteuid() != 0) return false;
  return std::system(
             ("setpriv --reuid=65534 --regid=65534 --clear-groups " + command + " 2>/dev/null")
                 .c_str()) == 0;
}

}  // namespace tallyrix::testing
