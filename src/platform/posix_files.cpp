#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos_name.h"
#include "platform/interrupt.h"
#include "platform/line_reader.h"
#include "platform/read_ahead.h"
#include "platform/replacement.h"
#include "platform/run_error.h"

namespace tallyrix {

namespace {

enum class Mode { Read, Replace, Append };

[[noreturn]] void failWithErrno(int err) { throw RunError(errorNumberFromErrno(err), err); }

[[noreturn]] void failBecause(int number, const char* reason) {
  RunError failure(number);
  failure.reason = reason;
  throw failure;
}

// Messages name the host path in full: a relative one says nothing once
// the run has moved on.
std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return (std::filesystem::path(cwd) / path).lexically_normal().string();
}

// Fills in what a failure was about where the place that raised it did not.
void describe(RunError& failure, const char* action, std::string_view name,
              const std::string& hostPath) {
  if (!failure.action.empty()) return;
  failure.action = action;
  failure.name = std::string(name);
  failure.hostPath = absolutePath(hostPath);
}

std::string canonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

class FdSource : public ByteSource {
 public:
  FdSource(int fd, ReadProgress* progress) : fd_(fd), progress_(progress) {}

  // Each block read is a point where a run asked to stop can stop: nothing
  // has been half done there.
  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      checkInterrupt();
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        if (progress_ != nullptr) progress_->bytesRead += static_cast<std::uint64_t>(n);
        bytes_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) failWithErrno(errno);
    }
  }

  std::uint64_t bytes() const { return bytes_; }

 private:
  int fd_;
  ReadProgress* progress_;
  std::uint64_t bytes_ = 0;
};

// Closes a descriptor unless it was handed on; keeps a failed open from
// leaking it.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A control byte cannot be typed into a DOS name; NUL would even cut the
// name short on its way to the kernel.
void checkName(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20)
      failBecause(errnum::BadFileName, "a control character in the name");
  }
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view n = entry->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// DOS names ignore case and files copied from a DOS machine often arrive in
// lower case, so each component that is missing as written is looked up in
// its directory. Once one component matches nothing, the rest cannot exist
// either and stays as written, so that a file to be created gets the name
// the control file gave it.
std::string findOnDisk(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return path;
  std::string found;
  found.reserve(path.size());
  bool looking = true;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (looking && !part.empty() && part != "." && part != "..") {
      const std::string asWritten = found + std::string(part);
      if (::lstat(asWritten.c_str(), &st) == 0) {
        found += part;
      } else {
        const std::string match = matchDosName(part, entriesOf(found));
        if (match.empty()) {
          looking = false;
          found += part;
        } else {
          found += match;
        }
      }
    } else {
      found += part;
    }
    if (end < path.size()) found += '/';
    start = end + 1;
  }
  return found;
}

bool parentIsDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// The absolute path a file is written at, spelled one way however the
// control file's names reached it, so that two opens of one target that
// does not exist yet are seen to be one.
std::string targetOf(const std::string& path) {
  return std::filesystem::path(absolute(path)).lexically_normal().string();
}

// A directory that others may write to, where a name may have been put by
// someone else; the checks below are the file layer's own and do not count
// on the kernel's protected_symlinks or protected_regular.
struct DirTrust {
  bool shared = false;
  uid_t owner = 0;
};

DirTrust trustOf(const std::string& path) {
  DirTrust trust;
  struct stat st;
  if (::stat(parentOf(path).c_str(), &st) == 0) {
    trust.shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    trust.owner = st.st_uid;
  }
  return trust;
}

bool trustedOwner(uid_t owner, const DirTrust& dir) {
  return owner == ::geteuid() || owner == dir.owner;
}

bool isDevNull(const struct stat& st) {
  struct stat null;
  return ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

// What a write target in a shared directory must be once opened: a regular
// file of the effective user or the directory's owner with no other links,
// or /dev/null.
void checkSharedTarget(const struct stat& st, const DirTrust& dir) {
  if (!dir.shared) return;
  if (S_ISREG(st.st_mode)) {
    if (!trustedOwner(st.st_uid, dir) || st.st_nlink > 1) throw RunError(errnum::PathFileAccess);
  } else if (!isDevNull(st)) {
    throw RunError(errnum::PathFileAccess);
  }
}

void refuseReadOnly(const std::string& path, const struct stat& st) {
  const int err = replaceableFile(path, st);
  if (err == 0) return;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    failBecause(errnum::PathFileAccess, "the file is read-only");
  failWithErrno(err);
}

int retryingOpen(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool takeBackPartialAppend(int fd, std::size_t written) {
  // After an append the offset stands just past the bytes this write put
  // there, wherever other writers had moved the end before it.
  const off_t ourEnd = ::lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (ourEnd < 0 || ::fstat(fd, &st) != 0) return false;
  // Whatever another writer appended after them would go with them.
  if (st.st_size != ourEnd || ourEnd < static_cast<off_t>(written)) return false;
  int rc;
  do rc = ::ftruncate(fd, ourEnd - static_cast<off_t>(written));
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

struct PosixFiles::Impl {
  // What tells a file rewritten in place from the one that was read.
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileState of(const struct stat& st) {
      return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileState& other) const {
      const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
      };
      return device == other.device && inode == other.inode && size == other.size &&
             same(modified, other.modified) && same(changed, other.changed);
    }
  };

  struct OpenFile {
    int fd = -1;
    Mode mode = Mode::Read;
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
    bool readable = false;
    bool wrote = false;
    char lastWritten = 0;
    // An append to a log that is no longer the file that was read: nothing
    // is written to it.
    bool discard = false;
    // A file opened for replacing: written beside its target and renamed
    // over it on close, or without `replacement` over the target itself.
    // Its bytes are kept until then, so that the whole of them can be made
    // room for at once and a failure leaves the target as it was.
    std::unique_ptr<Replacement> replacement;
    std::string pending;
    std::string targetPath;  // absolute
    // An append file that this open made: its directory is synced as well.
    bool created = false;
    std::unique_ptr<FdSource> source;
    // One of the two; both read `source`, and go before it.
    std::unique_ptr<LineReader> reader;
    std::unique_ptr<ReadAheadLines> ahead;
    std::string name;
    std::string path;
    bool readToEnd = false;
    std::string dir;  // the directory current when it was opened
    std::uint64_t lines = 0;
    // Read by a thread of its own through `feed`, and not yet taken as read.
    bool aside = false;
    // Opened again by the run while it was read aside: a run without the
    // thread would have found it closed then, and reads it again in its turn.
    bool openedMeanwhile = false;
    // The file as it stood when the feed reached the end of its text; none
    // while it has not, or when the file changed as the end was reached.
    std::optional<FileState> stateAtEnd;
    std::unique_ptr<LineFeed> feed;

    bool reading() const { return reader || ahead; }
    bool nextLine(std::string_view& line) { return ahead ? ahead->next(line) : reader->next(line); }
    std::size_t nextLines(std::span<std::string_view> batch) {
      return ahead ? ahead->next(batch) : reader->next(batch);
    }
    // The next lines where they stand when read ahead, else in `room`,
    // counted, and the end noted.
    std::span<const std::string_view> nextBatch(std::span<std::string_view> room) {
      const std::span<const std::string_view> batch =
          ahead ? ahead->nextLines() : room.first(reader->next(room));
      if (batch.empty()) readToEnd = true;
      lines += batch.size();
      return batch;
    }
    std::string hostPath() const {
      return path.starts_with('/') || dir.empty() ? path : dir + "/" + path;
    }
    std::optional<std::uint64_t> endMarkOffset() const {
      return ahead ? ahead->endMarkOffset() : reader->endMarkOffset();
    }
    std::uint64_t bytesRead() const { return ahead ? ahead->bytesTaken() : source->bytes(); }
    // Stops reading ahead, before the descriptor is closed.
    void stopReading() {
      ahead.reset();
      reader.reset();
    }
  };

  class AsideFeed;

  FileId open(std::string_view name, Mode mode, bool aside = false);
  FileId openReplacement(std::string_view name, const std::string& path,
                         const struct stat* existing);
  FileId add(OpenFile f);
  FileId discardedAppend(std::string_view name, std::string_view why);
  // Puts what was written to a file in place and syncs it; raises the
  // failure undescribed.
  static void finish(OpenFile& f);
  bool sameAsRead(const std::string& path, const struct stat& st) const;
  FileId openChecked(std::string_view name, Mode mode, bool aside, std::string& path);
  bool takeAsRead(FileId file, std::string_view name);
  // Makes `f`, just opened for reading, ready to be read.
  void startReading(OpenFile& f, const struct stat& st, bool aside);
  FileId openControl(std::string_view name, std::string& path);
  // Says on the diagnostics that the run goes on without its lock.
  void sayUnlocked(const std::string& dir, int err);
  void changeDir(std::string_view dir, std::string& path);
  // Says so when a 0x1A byte ended the file before its physical end.
  void warnOfEndMark(const OpenFile& f) const;
  // Raises 75 for what is no file to read or write, 55 for a file already open.
  // A file read aside is not open as far as the run goes; it is marked as
  // opened meanwhile instead.
  void checkTarget(const struct stat& st, Mode mode);
  OpenFile& handle(FileId file);

  std::map<FileId, OpenFile> files;
  FileId nextId = 1;
  // The file each name read in this run was, by absolute path: a stamp goes
  // only to the file that was read.
  std::map<std::string, std::pair<dev_t, ino_t>> readIdentity;
  int lockFd = -1;
  int (*lockCall)(int fd, int operation) = ::flock;
  int lockWaitMilliseconds = PosixFiles::kLockWaitMilliseconds;
  std::ostream* diagnostics = &std::cerr;
  DriveMap drives;
  std::ostream* warnings = nullptr;
  ReadProgress* progress = nullptr;
  std::uint64_t readAheadFrom = PosixFiles::kReadAheadFrom;
  std::shared_ptr<const SearchedTexts> longLineTexts;
};

void PosixFiles::Impl::checkTarget(const struct stat& st, Mode mode) {
  // Devices such as /dev/null are fine to write to; a FIFO or socket would
  // block or vanish, and a directory is no file at all.
  const bool usable =
      mode == Mode::Read ? S_ISREG(st.st_mode) : S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
  if (!usable)
    failBecause(errnum::PathFileAccess, S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
  if (!S_ISREG(st.st_mode)) return;
  for (auto& [id, f] : files) {
    if (!f.regular || f.device != st.st_dev || f.inode != st.st_ino) continue;
    // The activity log can become a name of the mailer log while the
    // mailer log is read aside (a rotation by hard link); a run without the
    // thread would open it, so this one does too.
    if (f.aside) {
      f.openedMeanwhile = true;
      continue;
    }
    failBecause(errnum::FileAlreadyOpen, "already open in this run");
  }
}

bool PosixFiles::Impl::sameAsRead(const std::string& path, const struct stat& st) const {
  auto it = readIdentity.find(absolute(path));
  return it == readIdentity.end() ||
         (it->second.first == st.st_dev && it->second.second == st.st_ino);
}

FileId PosixFiles::Impl::add(OpenFile f) {
  const FileId id = nextId++;
  files.emplace(id, std::move(f));
  return id;
}

FileId PosixFiles::Impl::discardedAppend(std::string_view name, std::string_view why) {
  *diagnostics << "tallyrix: " << name << ' ' << why << "; no stamp line written\n";
  diagnostics->flush();
  OpenFile f;
  f.mode = Mode::Append;
  f.discard = true;
  return add(std::move(f));
}

FileId PosixFiles::Impl::openReplacement(std::string_view name, const std::string& path,
                                         const struct stat* existing) {
  // The new file takes the old one's permissions (and, for root, its owner),
  // so that the BBS can still read the report. Copies a killed run left are
  // only cleared away under the lock: another run may be writing its own.
  auto replacement = std::make_unique<Replacement>();
  const int err = replacement->create(path, existing, lockFd >= 0);
  // Without room for a new file there is none for the text either, and the
  // old one must stay whole.
  if (err == ENOSPC || err == EDQUOT) failWithErrno(err);
  struct stat st;
  if (err != 0 || ::fstat(replacement->fd(), &st) != 0) return 0;
  OpenFile f;
  f.fd = replacement->fd();
  f.mode = Mode::Replace;
  // Compared by the target's identity, so that a second file opened as the
  // same target is still a file already open.
  f.device = existing != nullptr ? existing->st_dev : st.st_dev;
  f.inode = existing != nullptr ? existing->st_ino : st.st_ino;
  f.regular = true;
  f.name = std::string(name);
  f.path = path;
  f.targetPath = targetOf(path);
  f.replacement = std::move(replacement);
  return add(std::move(f));
}

void PosixFiles::Impl::finish(OpenFile& f) {
  if (f.replacement) {
    // The descriptor is the replacement's, and goes with it.
    f.fd = -1;
    if (const int err = f.replacement->commit(f.pending); err != 0) failWithErrno(err);
    return;
  }
  if (f.fd < 0) return;
  const int fd = f.fd;
  f.fd = -1;
  int err = 0;
  if (f.mode == Mode::Replace) {
    err = writeInPlace(fd, f.pending);
  } else if (f.mode == Mode::Append && f.wrote && f.regular) {
    // On the disk before the run says it is done: a stamp line, a log
    // entry or an error report is never lost to a power cut after that.
    int rc;
    do rc = ::fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINVAL) err = errno;
    if (err == 0 && f.created) {
      const int dir =
          retryingOpen(parentOf(f.targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
      if (dir >= 0) {
        do rc = ::fsync(dir);
        while (rc != 0 && errno == EINTR);
        if (rc != 0 && errno != EINVAL) err = errno;
        ::close(dir);
      }
    }
  }
  // The descriptor is gone even when close reports EINTR; retrying could
  // close a descriptor opened meanwhile.
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  if (err != 0) failWithErrno(err);
}

FileId PosixFiles::Impl::open(std::string_view name, Mode mode, bool aside) {
  std::string path;
  try {
    return openChecked(name, mode, aside, path);
  } catch (RunError& failure) {
    describe(failure,
             mode == Mode::Read      ? "opening"
             : mode == Mode::Replace ? "writing"
                                     : "appending to",
             name, path);
    throw;
  }
}

FileId PosixFiles::Impl::openChecked(std::string_view name, Mode mode, bool aside,
                                     std::string& path) {
  checkInterrupt();
  if (name.empty()) failBecause(errnum::BadFileNumber, "an empty name");
  checkName(name);
  path = findOnDisk(drives.hostPath(name));
  const DirTrust dir = mode == Mode::Read ? DirTrust{} : trustOf(path);

  // Checked before opening as well as after: opening must not truncate a
  // file that this run is reading, and opening a FIFO for writing would fail
  // with a less telling error.
  struct stat st;
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed) checkTarget(st, mode);

  // In a shared directory a link is followed only when its owner is
  // trusted; anything else is opened without following a link, so one put
  // there after this look fails the open instead of redirecting it.
  struct stat link;
  const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (dir.shared && isLink && !trustedOwner(link.st_uid, dir))
    throw RunError(errnum::PathFileAccess);
  const int noFollow = dir.shared && !isLink ? O_NOFOLLOW : 0;

  if (mode == Mode::Append && existed && !sameAsRead(path, st)) {
    return discardedAppend(name, "is no longer the file that was read (replaced or renamed)");
  }
  if (mode == Mode::Append && !existed && readIdentity.count(absolute(path)) != 0) {
    return discardedAppend(name, "is gone since it was read");
  }

  if (mode == Mode::Replace) {
    // A file the sysop made read-only stays as it is, for root as well:
    // replacing it needs only the directory, which would defeat that.
    if (existed) refuseReadOnly(path, st);
    const std::string target = targetOf(path);
    for (const auto& [id, f] : files) {
      if (f.mode == Mode::Replace && f.targetPath == target)
        failBecause(errnum::FileAlreadyOpen, "already open in this run");
    }
    // The report and its copy are written beside their target and renamed
    // over it, so that a reader never sees half of one. A link, a file with
    // other names or a device is replaced in place instead, as is a target
    // whose directory takes no new file.
    if (!isLink && (!existed || (S_ISREG(st.st_mode) && st.st_nlink == 1))) {
      if (existed) checkSharedTarget(st, dir);
      if (const FileId id = openReplacement(name, path, existed ? &st : nullptr)) return id;
    }
  }

  // Non-blocking so that a FIFO put where a log should be cannot hang the
  // run; the mode is cleared again once the file is known to be usable.
  const int common = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow;
  int flags = common | O_RDONLY;
  if (mode == Mode::Append) flags = common | O_RDWR | O_CREAT | O_APPEND;
  if (mode == Mode::Replace) flags = common | O_WRONLY | O_CREAT;
  // In a shared directory a file that does not exist yet is made new:
  // nobody else's file can be opened in its place.
  if (dir.shared && mode != Mode::Read && !existed && !isLink) flags |= O_EXCL;
  int fd = retryingOpen(path.c_str(), flags, 0666);
  // Reading back the last byte needs read access, which a write-only
  // log may not grant; appending must still work there.
  if (fd < 0 && errno == EACCES && (flags & O_RDWR) != 0) {
    flags = (flags & ~O_RDWR) | O_WRONLY;
    fd = retryingOpen(path.c_str(), flags, 0666);
  }
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      throw RunError(mode == Mode::Read && parentIsDirectory(path) ? errnum::FileNotFound
                                                                   : errnum::PathNotFound,
                     err);
    }
    // A name put there since the look above, or a link where none may be.
    if (err == EEXIST || (err == ELOOP && noFollow != 0)) throw RunError(errnum::PathFileAccess);
    failWithErrno(err);
  }
  FdGuard guard(fd);

  if (::fstat(fd, &st) != 0) failWithErrno(errno);
  checkTarget(st, mode);
  if (mode != Mode::Read) checkSharedTarget(st, dir);
  if (mode == Mode::Append && !sameAsRead(path, st)) {
    return discardedAppend(name, "is no longer the file that was read (replaced or renamed)");
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) failWithErrno(errno);
  // What the link leads to now must be no read-only file either; the old
  // text stays until close, when the new one has its room.
  if (mode == Mode::Replace) refuseReadOnly(path, st);

  OpenFile f;
  f.fd = fd;
  f.mode = mode;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.regular = S_ISREG(st.st_mode);
  f.readable = (flags & O_ACCMODE) != O_WRONLY;
  f.name = std::string(name);
  f.path = path;
  f.targetPath = targetOf(path);
  f.created = mode == Mode::Append && !existed;
  if (mode == Mode::Read) startReading(f, st, aside);
  guard.release();
  return add(std::move(f));
}

void PosixFiles::Impl::startReading(OpenFile& f, const struct stat& st, bool aside) {
  const int fd = f.fd;
  if (!f.path.starts_with('/')) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) f.dir = cwd;
  }
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The progress shown is the other file's, read meanwhile.
  ReadProgress* const shown = aside ? nullptr : progress;
  if (shown != nullptr) {
    shown->reading = true;
    shown->name = f.name;
    shown->bytesRead = 0;
    shown->totalBytes = static_cast<std::uint64_t>(st.st_size);
  }
  // A large log is read ahead on a thread of its own; a small file is not
  // worth a thread, nor is anything but a regular file, whose reads could
  // keep the run from stopping.
  if (f.regular && static_cast<std::uint64_t>(st.st_size) >= readAheadFrom) {
    f.source = std::make_unique<FdSource>(fd, nullptr);
    try {
      f.ahead = std::make_unique<ReadAheadLines>(*f.source, shown, LineReader::kDefaultBlockSize,
                                                 longLineTexts);
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): read as a small file is.
      f.source = std::make_unique<FdSource>(fd, shown);
    } catch (const std::bad_alloc&) {
      f.source = std::make_unique<FdSource>(fd, shown);
    }
  } else {
    f.source = std::make_unique<FdSource>(fd, shown);
  }
  if (!f.ahead) {
    f.reader = std::make_unique<LineReader>(*f.source);
    f.reader->searchLongLinesFor(longLineTexts);
  }
  // A file read aside is opened under a name relative to another
  // directory than the one its stamp is written in; it counts as read only
  // once it is taken as read there.
  if (!aside) readIdentity[absolute(f.path)] = {st.st_dev, st.st_ino};
  f.aside = aside;
}

// The control file says which files the run writes and where, so it is
// trusted as a file to be written would be: whoever could have put it or a
// link to it where it is must be the run's own user or the directory's
// owner. Nothing is opened that has not passed, and the checks that count
// are made on the descriptor that is read.
FileId PosixFiles::Impl::openControl(std::string_view name, std::string& path) {
  checkInterrupt();
  if (name.empty()) failBecause(errnum::BadFileNumber, "an empty name");
  checkName(name);
  path = findOnDisk(drives.hostPath(name));
  const DirTrust dir = trustOf(path);
  struct stat st;
  const bool isLink = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (dir.shared && isLink && !trustedOwner(st.st_uid, dir))
    throw ControlFileRefused("another user's link in a directory others may write to");
  // Looked at before it is opened as well, so that no device is opened.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw ControlFileRefused(S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
  const int noFollow = dir.shared && !isLink ? O_NOFOLLOW : 0;
  const int fd =
      retryingOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow, 0);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP && noFollow != 0)
      throw ControlFileRefused("a link put in a directory others may write to");
    if (err == ENOENT) {
      throw RunError(parentIsDirectory(path) ? errnum::FileNotFound : errnum::PathNotFound, err);
    }
    failWithErrno(err);
  }
  FdGuard guard(fd);
  if (::fstat(fd, &st) != 0) failWithErrno(errno);
  if (!S_ISREG(st.st_mode)) throw ControlFileRefused("not a regular file");
  if (dir.shared && !trustedOwner(st.st_uid, dir))
    throw ControlFileRefused("another user's file in a directory others may write to");
  if (dir.shared && st.st_nlink > 1)
    throw ControlFileRefused("a file with other names in a directory others may write to");
  checkTarget(st, Mode::Read);
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) failWithErrno(errno);

  OpenFile f;
  f.fd = fd;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.regular = true;
  f.readable = true;
  f.name = std::string(name);
  f.path = path;
  startReading(f, st, false);
  guard.release();
  return add(std::move(f));
}

// The lines of a file read aside, for the thread that takes them. It
// touches nothing but its own file: the run's other files are opened and
// closed meanwhile, and the current directory may change under it.
class PosixFiles::Impl::AsideFeed : public LineFeed {
 public:
  AsideFeed(OpenFile& file, std::string hostPath) : file_(file), hostPath_(std::move(hostPath)) {}

  std::span<const std::string_view> next(std::span<std::string_view> room) override {
    OpenFile& f = file_;
    try {
      const bool endedBefore = f.readToEnd;
      const std::span<const std::string_view> lines = f.nextBatch(room);
      if (lines.empty() && !endedBefore) noteStateAtEnd();
      return lines;
    } catch (RunError& failure) {
      describe(failure, "reading", f.name, hostPath_);
      throw;
    }
  }

 private:
  void noteStateAtEnd() {
    OpenFile& f = file_;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return;
    // Read to its physical end, the file gave every byte it held; had it
    // grown between the last read and now, the lines would lack what it
    // grew by. Past a 0x1A the text is over whatever follows.
    if (!f.endMarkOffset() && f.bytesRead() != static_cast<std::uint64_t>(st.st_size)) return;
    f.stateAtEnd = FileState::of(st);
  }

  OpenFile& file_;
  const std::string hostPath_;
};

bool PosixFiles::Impl::takeAsRead(FileId file, std::string_view name) {
  auto it = files.find(file);
  if (it == files.end()) return false;
  OpenFile& f = it->second;
  if (!f.aside || f.openedMeanwhile || !f.readToEnd || !f.stateAtEnd || name.empty()) return false;
  checkName(name);
  std::string path = findOnDisk(drives.hostPath(name));
  // Followed through a link, as opening it to read would be. A file
  // rewritten in place keeps its size and its inode but not its times: what
  // a run reading it now would count is then no longer what was counted.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !(FileState::of(st) == *f.stateAtEnd)) {
    return false;
  }
  struct stat own;
  if (::fstat(f.fd, &own) != 0 || !(FileState::of(own) == *f.stateAtEnd)) return false;
  std::string dir;
  if (!path.starts_with('/')) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    dir = cwd;
  }
  std::string taken(name);
  readIdentity[absolute(path)] = {st.st_dev, st.st_ino};
  f.name.swap(taken);
  f.path.swap(path);
  f.dir.swap(dir);
  f.aside = false;
  return true;
}

PosixFiles::Impl::OpenFile& PosixFiles::Impl::handle(FileId file) {
  auto it = files.find(file);
  if (it == files.end()) throw RunError(errnum::BadFileNumber);
  return it->second;
}

void PosixFiles::Impl::warnOfEndMark(const OpenFile& f) const {
  if (warnings == nullptr || !f.reading() || !f.readToEnd) return;
  const std::optional<std::uint64_t> mark = f.endMarkOffset();
  struct stat st;
  if (!mark || ::fstat(f.fd, &st) != 0) return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size <= *mark + 1) return;
  try {
    *warnings << "tallyrix: warning: " << f.name << " (" << absolutePath(f.path)
              << "): 0x1A at byte " << *mark << ": the " << size - *mark - 1
              << " bytes after it are not read\n";
    warnings->flush();
  } catch (...) {
  }
}

PosixFiles::PosixFiles(DriveMap drives) : impl_(std::make_unique<Impl>()) {
  impl_->drives = std::move(drives);
  if (!impl_->drives.empty()) impl_->drives.chooseCurrentDrive(".", canonicalPath);
}

void PosixFiles::setWarnings(std::ostream* warnings) { impl_->warnings = warnings; }

void PosixFiles::setProgress(ReadProgress* progress) { impl_->progress = progress; }

void PosixFiles::setReadAheadFrom(std::uint64_t bytes) { impl_->readAheadFrom = bytes; }

void PosixFiles::searchLongLinesFor(std::span<const std::string_view> texts) {
  impl_->longLineTexts = std::make_shared<const SearchedTexts>(texts);
}

void PosixFiles::failPastEnd(FileId file) {
  RunError failure(errnum::InputPastEnd);
  failure.reason = "no more lines";
  if (auto it = impl_->files.find(file); it != impl_->files.end()) {
    describe(failure, "reading", it->second.name, it->second.path);
  }
  throw failure;
}

PosixFiles::~PosixFiles() {
  closeAll();
  if (impl_->lockFd >= 0) ::close(impl_->lockFd);
}

FileId PosixFiles::openRead(std::string_view name) { return impl_->open(name, Mode::Read); }

FileId PosixFiles::openReplace(std::string_view name) { return impl_->open(name, Mode::Replace); }

FileId PosixFiles::openAppend(std::string_view name) { return impl_->open(name, Mode::Append); }

AsideRead PosixFiles::openReadAside(std::string_view name) {
  const FileId id = impl_->open(name, Mode::Read, true);
  Impl::OpenFile& f = impl_->files.at(id);
  try {
    f.feed = std::make_unique<Impl::AsideFeed>(
        f, std::filesystem::path(f.hostPath()).lexically_normal().string());
  } catch (...) {
    close(id);
    throw;
  }
  return {id, f.feed.get()};
}

bool PosixFiles::takeAsRead(FileId file, std::string_view name) {
  try {
    return impl_->takeAsRead(file, name);
  } catch (...) {
    return false;
  }
}

bool PosixFiles::nextLine(FileId file, std::string_view& line) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  try {
    const bool more = f.nextLine(line);
    if (!more) f.readToEnd = true;
    f.lines += more;
    return more;
  } catch (RunError& failure) {
    describe(failure, "reading", f.name, f.path);
    throw;
  }
}

std::size_t PosixFiles::nextLines(FileId file, std::span<std::string_view> lines) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  try {
    const std::size_t n = f.nextLines(lines);
    if (n == 0) f.readToEnd = true;
    f.lines += n;
    return n;
  } catch (RunError& failure) {
    describe(failure, "reading", f.name, f.path);
    throw;
  }
}

std::span<const std::string_view> PosixFiles::nextBatch(FileId file,
                                                        std::span<std::string_view> room) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  try {
    return f.nextBatch(room);
  } catch (RunError& failure) {
    describe(failure, "reading", f.name, f.path);
    throw;
  }
}

ReadFacts PosixFiles::readFacts(FileId file) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  ReadFacts facts;
  facts.hostPath = f.hostPath();
  facts.bytes = f.bytesRead();
  facts.lines = f.lines;
  return facts;
}

void PosixFiles::write(FileId file, std::string_view bytes) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode == Mode::Read) throw RunError(errnum::BadFileNumber);
  // Checked before the first byte and not between the pieces of one write,
  // so that a stamp line or a log entry goes out whole or not at all.
  checkInterrupt();
  if (f.discard || bytes.empty()) return;
  if (f.mode == Mode::Replace) {
    f.pending.append(bytes);
    f.wrote = true;
    f.lastWritten = bytes.back();
    return;
  }
  if (f.regular) {
    struct stat st;
    if (::fstat(f.fd, &st) == 0) {
      // What cannot fit under the file-size limit is refused before a byte
      // is written, and the room is made first where the file system can,
      // so that an append does not fail part way.
      struct rlimit limit;
      if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
          static_cast<rlim_t>(st.st_size) + bytes.size() > limit.rlim_cur) {
        throw RunError(errnum::DiskFull);
      }
      if (::fallocate(f.fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(bytes.size())) !=
              0 &&
          (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        failWithErrno(errno);
      }
    }
  }
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(f.fd, next, left);
    if (n < 0 && errno == EINTR) continue;
    const int err = n < 0 ? errno : 0;
    if (n <= 0) {
      const std::size_t written = static_cast<std::size_t>(next - bytes.data());
      // A disk that fills up part way takes the bytes that fit in the last
      // block and refuses the rest. Appended bytes are taken back, so that a
      // log never ends in half a stamp line and the next entry of
      // TALLYRIX.LOG does not follow half of this one.
      if (f.regular && written > 0) takeBackPartialAppend(f.fd, written);
      // Only a zero-length request may write nothing; anything else would loop.
      RunError failure =
          n == 0 ? RunError(errnum::DeviceIo) : RunError(errorNumberFromErrno(err), err);
      if (n == 0) failure.reason = "nothing was written";
      describe(failure, "writing to", f.name, f.path);
      throw failure;
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  f.wrote = true;
  f.lastWritten = bytes.back();
}

bool PosixFiles::lacksFinalLineEnd(FileId file) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.discard) return false;
  struct stat st;
  if (::fstat(f.fd, &st) != 0) failWithErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return false;
  if (!f.readable) {
    // Without read access only what this run wrote is known.
    return f.wrote && f.lastWritten != '\n';
  }
  char last = 0;
  ssize_t n;
  do n = ::pread(f.fd, &last, 1, st.st_size - 1);
  while (n < 0 && errno == EINTR);
  if (n < 0) failWithErrno(errno);
  return n == 1 && last != '\n';
}

void PosixFiles::close(FileId file) {
  auto it = impl_->files.find(file);
  if (it == impl_->files.end()) throw RunError(errnum::BadFileNumber);
  // A file read aside and not taken as read was never the file shown, and
  // is read again the usual way.
  if (it->second.mode == Mode::Read && !it->second.aside) {
    impl_->warnOfEndMark(it->second);
    if (impl_->progress != nullptr) impl_->progress->reading = false;
  }
  Impl::OpenFile f = std::move(it->second);
  impl_->files.erase(it);
  f.stopReading();
  try {
    Impl::finish(f);
  } catch (RunError& failure) {
    describe(failure,
             f.mode == Mode::Read      ? "closing"
             : f.mode == Mode::Replace ? "writing to"
                                       : "appending to",
             f.name, f.mode == Mode::Read ? f.path : f.targetPath);
    throw;
  }
}

void PosixFiles::closeAll() {
  // A replacement that was not finished leaves its target as it was.
  for (auto& [id, f] : impl_->files) {
    f.stopReading();
    if (f.replacement) {
      f.replacement->abandon();
    } else if (f.fd >= 0) {
      ::close(f.fd);
    }
  }
  impl_->files.clear();
}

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
    std::string where = absolutePath(dir);
    if (where.size() > 1 && where.back() == '/') where.pop_back();
    *diagnostics << "tallyrix: warning: " << where << " cannot be locked (" << std::strerror(err)
                 << "); this run goes on, but a second run at the same time is not kept out\n";
    diagnostics->flush();
  } catch (...) {
  }
}

void PosixFiles::setLockCall(int (*lock)(int fd, int operation)) { impl_->lockCall = lock; }

void PosixFiles::setLockWait(int milliseconds) { impl_->lockWaitMilliseconds = milliseconds; }

FileId PosixFiles::openControl(std::string_view name) {
  std::string path;
  try {
    return impl_->openControl(name, path);
  } catch (RunError& failure) {
    describe(failure, "opening", name, path);
    throw;
  }
}

void PosixFiles::setDiagnostics(std::ostream& diagnostics) { impl_->diagnostics = &diagnostics; }

void PosixFiles::changeDir(std::string_view dir) {
  std::string path;
  try {
    impl_->changeDir(dir, path);
  } catch (RunError& failure) {
    describe(failure, "entering", dir, path);
    throw;
  }
}

void PosixFiles::Impl::changeDir(std::string_view dir, std::string& path) {
  checkInterrupt();
  if (dir.empty()) failBecause(errnum::PathNotFound, "an empty name");
  checkName(dir);
  const DriveMap::DirChange change = drives.planChangeDir(dir);
  path = findOnDisk(change.hostPath);
  // Another drive's current directory must exist and be enterable as
  // well, though the working directory stays where it is.
  const int rc =
      change.movesWorkingDirectory ? ::chdir(path.c_str()) : ::access(path.c_str(), X_OK);
  struct stat st;
  if (rc == 0 && !change.movesWorkingDirectory &&
      (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    throw RunError(errnum::PathNotFound, ENOTDIR);
  }
  if (rc != 0) {
    const int err = errno;
    if (err == ENOENT) throw RunError(errnum::PathNotFound, err);
    failWithErrno(err);
  }
  drives.changedDir(change);
}

}  // namespace tallyrix
