#include "platform/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "platform/output_file.h"
#include "platform/run_error.h"

namespace tallyrix {

namespace {

constexpr std::string_view kMark = ".tallyrix-";
constexpr std::size_t kSuffixLength = 16;
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

bool isSuffixChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

int retryingOpenAt(int dir, const char* name, int flags, mode_t mode) {
  int fd;
  do fd = ::openat(dir, name, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A full disk, a quota or the file-size limit: the whole text does not fit.
bool noRoom(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Room for the text where the file system can make it; one that cannot is
// left to the writes to find out.
int reserve(int fd, std::size_t size) {
  if (size == 0) return 0;
  int rc;
  do rc = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
  while (rc != 0 && errno == EINTR);
  return rc != 0 && noRoom(errno) ? errno : 0;
}

int syncFile(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  // A file system that keeps nothing to sync says so with EINVAL.
  return rc != 0 && errno != EINVAL ? errno : 0;
}

}  // namespace

bool isReplacementName(std::string_view entry, std::string_view name) {
  if (entry.size() != 1 + name.size() + kMark.size() + kSuffixLength) return false;
  if (entry[0] != '.' || entry.substr(1, name.size()) != name ||
      entry.substr(1 + name.size(), kMark.size()) != kMark) {
    return false;
  }
  for (const char c : entry.substr(entry.size() - kSuffixLength)) {
    if (!isSuffixChar(c)) return false;
  }
  return true;
}

int Replacement::create(const std::string& target, const struct stat* like, bool sweep) {
  abandon();
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") return EISDIR;

  // Everything after this goes by the directory's descriptor, so that the
  // rename lands in the directory the new file was made in even when a
  // directory of the path is swapped meanwhile. Without read access to the
  // directory it can still be used, only not synced.
  dirFd_ = retryingOpenAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  dirSyncable_ = dirFd_ >= 0;
  if (dirFd_ < 0 && errno == EACCES) {
    dirFd_ = retryingOpenAt(AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  }
  if (dirFd_ < 0) return errno;
  if (sweep) sweepLeftOvers();

  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  int err = EEXIST;
  for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
    std::string hidden = "." + name_ + std::string(kMark);
    std::uint64_t bits = random();
    for (std::size_t i = 0; i < kSuffixLength; ++i, bits /= 36) {
      // One draw holds twelve such digits, not sixteen.
      if (i == kSuffixLength / 2) bits = random();
      hidden += kDigits[bits % 36];
    }
    // Made new, so that no file or link someone put at the name is opened.
    fd_ = retryingOpenAt(dirFd_, hidden.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    err = fd_ < 0 ? errno : 0;
    if (fd_ >= 0) hidden_ = std::move(hidden);
  }
  if (err != 0) {
    abandon();
    return err;
  }

  // The owner goes first: giving a file away clears its set-id bits.
  if (like != nullptr) {
    if (::geteuid() == 0 && ::fchown(fd_, like->st_uid, like->st_gid) != 0) err = errno;
    if (err == 0 && ::fchmod(fd_, like->st_mode & 07777) != 0) err = errno;
  } else if (::fchmod(fd_, 0666 & ~currentUmask()) != 0) {
    err = errno;
  }
  if (err != 0) abandon();
  return err;
}

void Replacement::sweepLeftOvers() const {
  const int listFd = retryingOpenAt(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listFd < 0) return;
  DIR* d = ::fdopendir(listFd);
  if (d == nullptr) {
    ::close(listFd);
    return;
  }
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(d)) {
    if (!isReplacementName(entry->d_name, name_)) continue;
    struct stat st;
    // Only what this user's runs can have left: never a link, nor a file
    // of someone else's that happens to be named so.
    if (::fstatat(dirFd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == me) {
      ::unlinkat(dirFd_, entry->d_name, 0);
    }
  }
  ::closedir(d);
}

int Replacement::commit(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  int err = reserve(fd_, bytes.size());
  if (err == 0) err = writeAll(fd_, bytes);
  if (err == 0) err = syncFile(fd_);
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  if (err == 0 && ::renameat(dirFd_, hidden_.c_str(), dirFd_, name_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(dirFd_, hidden_.c_str(), 0);
    hidden_.clear();
    abandon();
    return err;
  }
  hidden_.clear();
  if (dirSyncable_) err = syncFile(dirFd_);
  abandon();
  return err;
}

void Replacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!hidden_.empty() && dirFd_ >= 0) ::unlinkat(dirFd_, hidden_.c_str(), 0);
  hidden_.clear();
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}

int writeInPlace(int fd, std::string_view bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return writeAll(fd, bytes);
  int err = reserve(fd, bytes.size());
  if (err == 0 && ::lseek(fd, 0, SEEK_SET) < 0) err = errno;
  if (err == 0) err = writeAll(fd, bytes);
  if (err == 0) {
    int rc;
    do rc = ::ftruncate(fd, static_cast<off_t>(bytes.size()));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) err = errno;
  }
  if (err == 0) err = syncFile(fd);
  return err;
}

int replaceableFile(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return 0;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

void refuseReadOnly(const std::string& path, const struct stat& st) {
  const int err = replaceableFile(path, st);
  if (err == 0) return;
  RunError failure(errorNumberFromErrno(err), err);
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    failure = RunError(errnum::PathFileAccess);
    failure.reason = "the file is read-only";
  }
  throw failure;
}

bool replacedBeside(bool isLink, const struct stat* existing) {
  return !isLink && (existing == nullptr || (S_ISREG(existing->st_mode) && existing->st_nlink == 1));
}

}  // namespace tallyrix
