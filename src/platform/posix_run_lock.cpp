#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/name_lookup.h"
#include "platform/posix_files.h"
#include "platform/posix_files_impl.h"
#include "platform/run_error.h"

// The lock that keeps a second run of one installation out while this one
// works.

namespace tallyrix {

using namespace posix;

bool PosixFiles::lockRun(std::string_view controlName) {
  if (impl_->lockFd >= 0) return true;
  std::string path;
  try {
    path = findOnDisk(impl_->drives.hostPath(controlName));
  } catch (const RunError&) {
    // A name the run itself will refuse, with the error files it writes.
    return true;
  }
  // The directory and not the control file: an editor that saves the file
  // by rename puts a new one in its place, which a second run would lock at
  // once. The directory is there for as long as the installation is, and
  // locking it puts no file of the run's own in it.
  const std::string dir = parentOf(path);
  const int fd =
      retryingOpen(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    impl_->sayUnlocked(dir, errno);
    return true;
  }
  // The lock is held until the process ends and goes with it, however it ends.
  for (int waited = 0;; waited += kLockRetryMilliseconds) {
    if (impl_->lockCall(fd, LOCK_EX | LOCK_NB) == 0) {
      impl_->lockFd = fd;
      return true;
    }
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      // A file system that keeps no locks (ENOLCK, EOPNOTSUPP over some
      // network file systems) cannot keep a second run out; the run still
      // does its work, and says so.
      ::close(fd);
      impl_->sayUnlocked(dir, err);
      return true;
    }
    if (waited >= impl_->lockWaitMilliseconds || pendingInterrupt() != 0) {
      ::close(fd);
      return pendingInterrupt() != 0;
    }
    const timespec pause{0, kLockRetryMilliseconds * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

void PosixFiles::Impl::sayUnlocked(const std::string& dir, int err) {
  try {
    std::string where = shownPath(dir);
    if (where.size() > 1 && where.back() == '/') where.pop_back();
    *diagnostics << "tallyrix: warning: " << where << " cannot be locked (" << std::strerror(err)
                 << "); this run goes on, but a second run at the same time is not kept out\n";
    diagnostics->flush();
  } catch (...) {
  }
}

void PosixFiles::setLockCall(int (*lock)(int fd, int operation)) { impl_->lockCall = lock; }

void PosixFiles::setLockWait(int milliseconds) { impl_->lockWaitMilliseconds = milliseconds; }

}  // namespace tallyrix
