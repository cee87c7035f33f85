#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/append_file.h"
#include "platform/dir_trust.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/name_lookup.h"
#include "platform/posix_files_impl.h"
#include "platform/replacement.h"
#include "platform/run_error.h"

namespace tallyrix {

using namespace posix;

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
  auto it = readIdentity.find(absolutePath(path));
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
  f.targetPath = normalPath(path);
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
    const std::string dir = parentOf(f.targetPath);
    err = syncAppended(fd, f.created ? &dir : nullptr);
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
    noteDrive(failure, drives, name);
    throw;
  }
}

FileId PosixFiles::Impl::openChecked(std::string_view name, Mode mode, bool aside,
                                     std::string& path) {
  checkInterrupt();
  const Look look = lookAt(name, mode, path);
  if (mode == Mode::Append) {
    if (const FileId id = appendElsewhere(name, path, look)) return id;
  }
  if (mode == Mode::Replace) {
    if (const FileId id = replaceBeside(name, path, look)) return id;
  }
  int flags = 0;
  const int fd = openFor(path, mode, look, flags);
  return takeOpened(name, mode, aside, path, look, fd, flags);
}

// Checked before opening as well as after: opening must not truncate a
// file that this run is reading, and opening a FIFO for writing would fail
// with a less telling error.
PosixFiles::Impl::Look PosixFiles::Impl::lookAt(std::string_view name, Mode mode,
                                                std::string& path) {
  if (name.empty()) failBecause(errnum::BadFileNumber, "an empty name");
  path = lookUp(drives, name);
  Look look;
  if (mode != Mode::Read) look.dir = trustOf(path);
  look.existed = ::stat(path.c_str(), &look.st) == 0;
  if (look.existed) checkTarget(look.st, mode);
  look.link = lookAtLink(path, look.dir);
  if (!look.link.followable) throw RunError(errnum::PathFileAccess);
  return look;
}

// A stamp goes only to the file that was read.
FileId PosixFiles::Impl::appendElsewhere(std::string_view name, const std::string& path,
                                         const Look& look) {
  if (look.existed && !sameAsRead(path, look.st)) {
    return discardedAppend(name, "is no longer the file that was read (replaced or renamed)");
  }
  if (!look.existed && readIdentity.count(absolutePath(path)) != 0) {
    return discardedAppend(name, "is gone since it was read");
  }
  return 0;
}

// The report and its copy are written beside their target and renamed
// over it, so that a reader never sees half of one. None when the target
// is to be written in place.
FileId PosixFiles::Impl::replaceBeside(std::string_view name, const std::string& path,
                                       const Look& look) {
  // A file the sysop made read-only stays as it is, for root as well:
  // replacing it needs only the directory, which would defeat that.
  if (look.existed) refuseReadOnly(path, look.st);
  const std::string target = normalPath(path);
  for (const auto& [id, f] : files) {
    if (f.mode == Mode::Replace && f.targetPath == target)
      failBecause(errnum::FileAlreadyOpen, "already open in this run");
  }
  const struct stat* existing = look.existed ? &look.st : nullptr;
  if (!replacedBeside(look.link.isLink, existing)) return 0;
  if (existing != nullptr) checkSharedTarget(look.st, look.dir);
  return openReplacement(name, path, existing);
}

// Non-blocking so that a FIFO put where a log should be cannot hang the
// run; the mode is cleared again once the file is known to be usable.
int PosixFiles::Impl::openFor(const std::string& path, Mode mode, const Look& look, int& flags) {
  const int common = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | look.link.openFlag;
  flags = common | O_RDONLY;
  if (mode == Mode::Append) flags = common | O_RDWR | O_CREAT | O_APPEND;
  if (mode == Mode::Replace) flags = common | O_WRONLY | O_CREAT;
  // In a shared directory a file that does not exist yet is made new:
  // nobody else's file can be opened in its place.
  if (look.dir.shared && mode != Mode::Read && !look.existed && !look.link.isLink) flags |= O_EXCL;
  int fd = retryingOpen(path.c_str(), flags, 0666);
  // Reading back the last byte needs read access, which a write-only
  // log may not grant; appending must still work there.
  if (fd < 0 && errno == EACCES && (flags & O_RDWR) != 0) {
    flags = (flags & ~O_RDWR) | O_WRONLY;
    fd = retryingOpen(path.c_str(), flags, 0666);
  }
  if (fd >= 0) return fd;
  const int err = errno;
  if (err == ENOENT) {
    throw RunError(mode == Mode::Read && parentIsDirectory(path) ? errnum::FileNotFound
                                                                 : errnum::PathNotFound,
                   err);
  }
  // A name put there since the look above, or a link where none may be.
  if (err == EEXIST || (err == ELOOP && look.link.openFlag != 0))
    throw RunError(errnum::PathFileAccess);
  failWithErrno(err);
}

// The checks that count, made again on what was opened.
FileId PosixFiles::Impl::takeOpened(std::string_view name, Mode mode, bool aside,
                                    const std::string& path, const Look& look, int fd,
                                    int flags) {
  FdGuard guard(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) failWithErrno(errno);
  checkTarget(st, mode);
  if (mode != Mode::Read) checkSharedTarget(st, look.dir);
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
  f.targetPath = normalPath(path);
  f.created = mode == Mode::Append && !look.existed;
  if (mode == Mode::Read) startReading(f, st, aside);
  guard.release();
  return add(std::move(f));
}

// The control file is trusted as a file to be written would be: whoever
// could have put it or a link to it where it is must be the run's own user
// or the directory's owner. Nothing is opened that has not passed, and the
// checks that count are made on the descriptor that is read.
FileId PosixFiles::Impl::openControl(std::string_view name, std::string& path) {
  checkInterrupt();
  if (name.empty()) failBecause(errnum::BadFileNumber, "an empty name");
  path = lookUp(drives, name);
  const DirTrust dir = trustOf(path);
  const LinkLook link = lookAtLink(path, dir);
  if (!link.followable)
    throw ControlFileRefused("another user's link in a directory others may write to");
  // Looked at before it is opened as well, so that no device is opened.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw ControlFileRefused(S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
  const int fd =
      retryingOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | link.openFlag, 0);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP && link.openFlag != 0)
      throw ControlFileRefused("a link put in a directory others may write to");
    if (err == ENOENT) {
      throw RunError(parentIsDirectory(path) ? errnum::FileNotFound : errnum::PathNotFound, err);
    }
    failWithErrno(err);
  }
  FdGuard guard(fd);
  if (::fstat(fd, &st) != 0) failWithErrno(errno);
  checkControlFile(st, dir);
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

PosixFiles::Impl::OpenFile& PosixFiles::Impl::handle(FileId file) {
  auto it = files.find(file);
  if (it == files.end()) throw RunError(errnum::BadFileNumber);
  return it->second;
}

PosixFiles::PosixFiles(DriveMap drives) : impl_(std::make_unique<Impl>()) {
  impl_->drives = std::move(drives);
  if (!impl_->drives.empty()) impl_->drives.chooseCurrentDrive(".", canonicalPath);
}

PosixFiles::~PosixFiles() {
  closeAll();
  if (impl_->lockFd >= 0) ::close(impl_->lockFd);
}

FileId PosixFiles::openRead(std::string_view name) { return impl_->open(name, Mode::Read); }

FileId PosixFiles::openReplace(std::string_view name) { return impl_->open(name, Mode::Replace); }

FileId PosixFiles::openAppend(std::string_view name) { return impl_->open(name, Mode::Append); }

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
  try {
    if (f.regular) makeRoomToAppend(f.fd, bytes.size());
    appendAll(f.fd, bytes, f.regular);
  } catch (RunError& failure) {
    describe(failure, "writing to", f.name, f.path);
    throw;
  }
  f.wrote = true;
  f.lastWritten = bytes.back();
}

std::string PosixFiles::writtenPath(FileId file) {
  const Impl::OpenFile& f = impl_->handle(file);
  if (f.mode == Mode::Read || f.discard) return {};
  return f.targetPath;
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

FileId PosixFiles::openControl(std::string_view name) {
  std::string path;
  try {
    return impl_->openControl(name, path);
  } catch (RunError& failure) {
    describe(failure, "opening", name, path);
    noteDrive(failure, impl_->drives, name);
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
    noteDrive(failure, impl_->drives, dir);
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
