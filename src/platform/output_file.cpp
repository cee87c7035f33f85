#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dir_trust.h"
#include "platform/replacement.h"

namespace tallyrix {

namespace {

// A device, a FIFO or whatever a trusted link leads to is written as it
// stands: a new file put in its place would take the name from it.
int writeThrough(const std::string& path, std::string_view bytes, bool followed) {
  // Non-blocking, so that a FIFO without a reader fails instead of
  // holding the run.
  const int flags =
      O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followed ? O_CREAT : O_NOFOLLOW);
  int fd;
  do fd = ::open(path.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0 && S_ISREG(st.st_mode)) {
    // A regular file put at the name since it was looked at is no device
    // to write through, and is left alone.
    err = followed ? replaceableFile(path, st) : EAGAIN;
  } else if (err == 0 && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  }
  if (err == 0) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err == 0) err = writeInPlace(fd, bytes);
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  return err;
}

}  // namespace

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int replaceFileWhole(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.ends_with('/')) return EISDIR;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
  } else if (S_ISLNK(st.st_mode)) {
    // As for the report: a link in a directory that others may write to
    // must be the effective user's or the directory owner's.
    const DirTrust dir = trustOf(path);
    return dir.known && mayFollowLink(st.st_uid, dir) ? writeThrough(path, bytes, true) : EACCES;
  } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    return writeThrough(path, bytes, false);
  } else if (S_ISDIR(st.st_mode)) {
    return EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    return EACCES;
  } else if (const int err = replaceableFile(path, st); err != 0) {
    return err;
  }
  // A page for the web: readable by others, as a file created under the
  // user's umask would be, whoever owned the file it replaces.
  Replacement replacement;
  if (const int err = replacement.create(path, nullptr, true); err != 0) return err;
  return replacement.commit(bytes);
}

}  // namespace tallyrix
