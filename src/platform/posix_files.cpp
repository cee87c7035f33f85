#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_name.h"
#include "platform/interrupt.h"
#include "platform/line_reader.h"
#include "platform/run_error.h"

namespace tallyrix {

namespace {

enum class Mode { Read, Replace, Append };

[[noreturn]] void failWithErrno(int err) { throw RunError(errorNumberFromErrno(err)); }

class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}

  // Each block read is a point where a run asked to stop can stop: nothing
  // has been half done there.
  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      checkInterrupt();
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        bytes_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) failWithErrno(errno);
    }
  }

  std::uint64_t bytes() const { return bytes_; }

 private:
  int fd_;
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
    if (static_cast<unsigned char>(c) < 0x20) throw RunError(errnum::BadFileName);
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
  const std::string parent =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

struct PosixFiles::Impl {
  struct OpenFile {
    int fd = -1;
    Mode mode = Mode::Read;
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
    bool readable = false;
    bool wrote = false;
    char lastWritten = 0;
    std::unique_ptr<FdSource> source;
    std::unique_ptr<LineReader> reader;
    std::string path;  // as opened, relative to the directory current then
    std::string dir;   // that directory
    std::uint64_t lines = 0;
  };

  FileId open(std::string_view name, Mode mode);
  // Raises 75 for what is no file to read or write, 55 for a file already open.
  void checkTarget(const struct stat& st, Mode mode) const;
  OpenFile& handle(FileId file);

  std::map<FileId, OpenFile> files;
  FileId nextId = 1;
};

void PosixFiles::Impl::checkTarget(const struct stat& st, Mode mode) const {
  // Devices such as /dev/null are fine to write to; a FIFO or socket would
  // block or vanish, and a directory is no file at all.
  const bool usable = mode == Mode::Read ? S_ISREG(st.st_mode)
                                         : S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
  if (!usable) throw RunError(errnum::PathFileAccess);
  if (!S_ISREG(st.st_mode)) return;
  for (const auto& [id, f] : files) {
    if (f.regular && f.device == st.st_dev && f.inode == st.st_ino) {
      throw RunError(errnum::FileAlreadyOpen);
    }
  }
}

FileId PosixFiles::Impl::open(std::string_view name, Mode mode) {
  checkInterrupt();
  if (name.empty()) throw RunError(errnum::BadFileNumber);
  checkName(name);
  const std::string path = findOnDisk(dosToPosix(name));

  // Checked before opening as well as after: opening must not truncate a
  // file that this run is reading, and opening a FIFO for writing would fail
  // with a less telling error.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) checkTarget(st, mode);

  // Non-blocking so that a FIFO put where a log should be cannot hang the
  // run; the mode is cleared again once the file is known to be usable.
  const int common = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int flags = common | O_RDONLY;
  if (mode == Mode::Append) flags = common | O_RDWR | O_CREAT | O_APPEND;
  if (mode == Mode::Replace) flags = common | O_WRONLY | O_CREAT;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
    // Reading back the last byte needs read access, which a write-only
    // log may not grant; appending must still work there.
    if (fd < 0 && errno == EACCES && (flags & O_RDWR) != 0) {
      flags = (flags & ~O_RDWR) | O_WRONLY;
      fd = ::open(path.c_str(), flags, 0666);
    }
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      throw RunError(mode == Mode::Read && parentIsDirectory(path) ? errnum::FileNotFound
                                                                   : errnum::PathNotFound);
    }
    failWithErrno(err);
  }
  FdGuard guard(fd);

  if (::fstat(fd, &st) != 0) failWithErrno(errno);
  checkTarget(st, mode);
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) failWithErrno(errno);
  if (mode == Mode::Replace && S_ISREG(st.st_mode)) {
    int rc;
    do rc = ::ftruncate(fd, 0);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) failWithErrno(errno);
  }

  OpenFile f;
  f.fd = fd;
  f.mode = mode;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.regular = S_ISREG(st.st_mode);
  f.readable = (flags & O_ACCMODE) != O_WRONLY;
  if (mode == Mode::Read) {
    f.path = path;
    if (!path.starts_with('/')) {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) != nullptr) f.dir = cwd;
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    f.source = std::make_unique<FdSource>(fd);
    f.reader = std::make_unique<LineReader>(*f.source);
  }
  const FileId id = nextId++;
  files.emplace(id, std::move(f));
  guard.release();
  return id;
}

PosixFiles::Impl::OpenFile& PosixFiles::Impl::handle(FileId file) {
  auto it = files.find(file);
  if (it == files.end()) throw RunError(errnum::BadFileNumber);
  return it->second;
}

PosixFiles::PosixFiles() : impl_(std::make_unique<Impl>()) {}

PosixFiles::~PosixFiles() { closeAll(); }

FileId PosixFiles::openRead(std::string_view name) { return impl_->open(name, Mode::Read); }

FileId PosixFiles::openReplace(std::string_view name) { return impl_->open(name, Mode::Replace); }

FileId PosixFiles::openAppend(std::string_view name) { return impl_->open(name, Mode::Append); }

bool PosixFiles::nextLine(FileId file, std::string_view& line) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  const bool got = f.reader->next(line);
  f.lines += got;
  return got;
}

std::size_t PosixFiles::nextLines(FileId file, std::span<std::string_view> lines) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  const std::size_t n = f.reader->next(lines);
  f.lines += n;
  return n;
}

ReadFacts PosixFiles::readFacts(FileId file) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  ReadFacts facts;
  facts.hostPath = f.path.starts_with('/') || f.dir.empty() ? f.path : f.dir + "/" + f.path;
  facts.bytes = f.source->bytes();
  facts.lines = f.lines;
  return facts;
}

void PosixFiles::write(FileId file, std::string_view bytes) {
  Impl::OpenFile& f = impl_->handle(file);
  if (f.mode == Mode::Read) throw RunError(errnum::BadFileNumber);
  // Checked before the first byte and not between the pieces of one write,
  // so that a stamp line or a log entry goes out whole or not at all.
  checkInterrupt();
  off_t sizeBefore = -1;
  if (f.mode == Mode::Append && f.regular) {
    struct stat st;
    if (::fstat(f.fd, &st) == 0) sizeBefore = st.st_size;
  }
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(f.fd, next, left);
    if (n < 0 && errno == EINTR) continue;
    const int err = n < 0 ? errno : 0;
    if (n <= 0) {
      // A disk that fills up part way takes the bytes that fit in the last
      // block and refuses the rest. Appended bytes are taken back, so that a
      // log never ends in half a stamp line and the next entry of
      // TALLYRIX.LOG does not follow half of this one.
      if (sizeBefore >= 0 && next != bytes.data()) {
        int rc;
        do rc = ::ftruncate(f.fd, sizeBefore);
        while (rc != 0 && errno == EINTR);
      }
      // Only a zero-length request may write nothing; anything else would loop.
      if (n == 0) throw RunError(errnum::DeviceIo);
      failWithErrno(err);
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!bytes.empty()) {
    f.wrote = true;
    f.lastWritten = bytes.back();
  }
}

bool PosixFiles::lacksFinalLineEnd(FileId file) {
  Impl::OpenFile& f = impl_->handle(file);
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
  const int fd = it->second.fd;
  impl_->files.erase(it);
  // The descriptor is gone even when close reports EINTR; retrying could
  // close a descriptor opened meanwhile.
  if (::close(fd) != 0 && errno != EINTR) failWithErrno(errno);
}

void PosixFiles::closeAll() {
  for (const auto& [id, f] : impl_->files) ::close(f.fd);
  impl_->files.clear();
}

void PosixFiles::changeDir(std::string_view dir) {
  checkInterrupt();
  if (dir.empty()) throw RunError(errnum::PathNotFound);
  checkName(dir);
  const std::string path = findOnDisk(dosToPosix(dir));
  if (::chdir(path.c_str()) != 0) {
    const int err = errno;
    if (err == ENOENT) throw RunError(errnum::PathNotFound);
    failWithErrno(err);
  }
}

}  // namespace tallyrix
