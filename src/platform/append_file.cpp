#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/run_error.h"

namespace tallyrix {

void makeRoomToAppend(int fd, std::size_t size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(st.st_size) + size > limit.rlim_cur) {
    throw RunError(errnum::DiskFull);
  }
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    throw RunError(errorNumberFromErrno(errno), errno);
  }
}

void appendAll(int fd, std::string_view bytes, bool regular) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, next, left);
    if (n < 0 && errno == EINTR) continue;
    const int err = n < 0 ? errno : 0;
    if (n <= 0) {
      const std::size_t written = static_cast<std::size_t>(next - bytes.data());
      if (regular && written > 0) takeBackPartialAppend(fd, written);
      // Only a zero-length request may write nothing; anything else would loop.
      RunError failure =
          n == 0 ? RunError(errnum::DeviceIo) : RunError(errorNumberFromErrno(err), err);
      if (n == 0) failure.reason = "nothing was written";
      throw failure;
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
}

bool takeBackPartialAppend(int fd, std::size_t written) {
  // After an append the offset stands just past the bytes this write put
  // there, wherever other writers had moved the end before it.
  const off_t ourEnd = ::lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (ourEnd < 0 || ::fstat(fd, &st) != 0) return false;
  if (st.st_size != ourEnd || ourEnd < static_cast<off_t>(written)) return false;
  int rc;
  do rc = ::ftruncate(fd, ourEnd - static_cast<off_t>(written));
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

int syncAppended(int fd, const std::string* createdIn) {
  // A power cut after the run said it was done must not take the bytes.
  int rc;
  do rc = ::fdatasync(fd);
  while (rc != 0 && errno == EINTR);
  // A file system that keeps nothing to sync says so with EINVAL.
  if (rc != 0 && errno != EINVAL) return errno;
  if (createdIn == nullptr) return 0;
  int dir;
  do dir = ::open(createdIn->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  while (dir < 0 && errno == EINTR);
  if (dir < 0) return 0;
  int err = 0;
  do rc = ::fsync(dir);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EINVAL) err = errno;
  ::close(dir);
  return err;
}

}  // namespace tallyrix
