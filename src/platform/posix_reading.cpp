#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "platform/digest.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/name_lookup.h"
#include "platform/posix_files.h"
#include "platform/posix_files_impl.h"
#include "platform/run_error.h"

// Reading with PosixFiles: the lines of a file, read ahead on a thread of
// their own when it is large, and a file read aside while the run does
// other work.

namespace tallyrix {

using namespace posix;

namespace {

// One read of up to `size` bytes, at `offset` or, when it is negative,
// where the descriptor stands. Each block read is a point where a run asked
// to stop can stop: nothing has been half done there. Failures are raised
// undescribed.
std::size_t readBlock(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  for (;;) {
    checkInterrupt();
    const ssize_t n = offset < 0 ? ::read(fd, buffer, size)
                                 : ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) failWithErrno(errno);
  }
}

}  // namespace

std::size_t FdSource::read(char* buffer, std::size_t size) {
  const std::size_t n = readBlock(fd_, buffer, size, at_);
  if (at_ >= 0) at_ += static_cast<std::int64_t>(n);
  if (progress_ != nullptr) progress_->bytesRead += n;
  bytes_ += n;
  return n;
}

void PosixFiles::Impl::startReading(OpenFile& f, const struct stat& st, bool aside) {
  const int fd = f.fd;
  if (!f.path.starts_with('/')) f.dir = currentDirectory();
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The progress shown is the other file's, read meanwhile.
  ReadProgress* const shown = aside ? nullptr : progress;
  if (shown != nullptr) {
    shown->reading = true;
    shown->name = f.name;
    shown->bytesRead = 0;
    shown->totalBytes = static_cast<std::uint64_t>(st.st_size);
  }
  makeReader(f, static_cast<std::uint64_t>(st.st_size), shown);
  // A file read aside is opened under a name relative to another
  // directory than the one its stamp is written in; it counts as read only
  // once it is taken as read there.
  if (!aside) readIdentity[absolutePath(f.path)] = {st.st_dev, st.st_ino};
  f.aside = aside;
}

void PosixFiles::Impl::makeReader(OpenFile& f, std::uint64_t bytes, ReadProgress* shown) {
  const int fd = f.fd;
  f.texts = longLineTexts;
  // A large log is read ahead on a thread of its own; a small file is not
  // worth a thread, nor is anything but a regular file, whose reads could
  // keep the run from stopping.
  if (f.regular && bytes >= readAheadFrom && !oneThread) {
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
}

namespace {

// Reads all `size` bytes at `offset` without moving the reading; false
// when they are not all there or cannot be read.
bool readWhereTheyStand(int fd, char* bytes, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::uint64_t kMostDigested = 4096;

}  // namespace

// Reading from elsewhere starts a new reader there: the reader holds
// nothing of the bytes before a line's start that the lines after it
// depend on, so from there it gives what it gives reading the whole file.
bool PosixFiles::Impl::startAt(OpenFile& f, std::uint64_t offset, bool skipStampLineEnd) {
  if (!f.reading() || !f.regular || f.lines > 0 || f.readToEnd) return false;
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t start = offset + (skipStampLineEnd ? 2 : 0);
  if (start < offset || size < start) return false;
  if (skipStampLineEnd) {
    char lineEnd[2];
    if (!readWhereTheyStand(f.fd, lineEnd, 2, offset) || lineEnd[0] != '\r' ||
        lineEnd[1] != '\n') {
      return false;
    }
  }
  if (start == f.startOffset) return true;
  if (start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  // Stopped before the descriptor moves: reading ahead reads it meanwhile.
  f.stopReading();
  ReadProgress* const shown = f.aside ? nullptr : progress;
  if (::lseek(f.fd, static_cast<off_t>(start), SEEK_SET) < 0) {
    // Refused, reading goes on as if nothing had been asked: from where it
    // would have started.
    ::lseek(f.fd, static_cast<off_t>(f.startOffset), SEEK_SET);
    makeReader(f, size - f.startOffset, shown);
    return false;
  }
  if (shown != nullptr) {
    shown->bytesRead = 0;
    shown->totalBytes = size - start;
  }
  f.startOffset = start;
  makeReader(f, size - start, shown);
  return true;
}

void PosixFiles::Impl::readWithoutAhead(OpenFile& f, ReadProgress* shown) {
  if (!f.ahead) return;
  // Made before the reading ahead stops, so that nothing can fail after.
  auto source = std::make_unique<FdSource>(f.fd, shown, f.startOffset);
  auto reader = std::make_unique<LineReader>(*source);
  reader->searchLongLinesFor(f.texts);
  f.stopReading();
  f.source = std::move(source);
  f.reader = std::move(reader);
}

// Read to its physical end, the file gave every byte it held; had it grown
// between the last read and now, the lines would lack what it grew by.
// Past a 0x1A the text is over whatever follows.
void PosixFiles::Impl::noteStateAtEnd(OpenFile& f) {
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return;
  if (!f.endMarkOffset() &&
      f.startOffset + f.bytesRead() != static_cast<std::uint64_t>(st.st_size)) {
    return;
  }
  f.stateAtEnd = FileState::of(st);
}

// The bytes of a file open for reading, for its lines to be counted in
// parts on several threads; only for a regular file read from its start,
// before its first line.
class PosixFiles::Impl::FileRanges : public ByteRanges {
 public:
  FileRanges(OpenFile& file, std::string hostPath, unsigned processors, std::uint64_t leastShare)
      : file_(file), hostPath_(std::move(hostPath)), processors_(processors),
        leastShare_(leastShare) {}

  // Only a file that will be counted in two parts or more: a smaller one
  // is read as it was, ahead when it is large enough.
  bool usable() {
    const OpenFile& f = file_;
    return f.regular && f.startOffset == 0 && f.lines == 0 && !f.readToEnd && processors_ >= 2 &&
           PartedCount::partsFor(*this) >= 2;
  }

  std::uint64_t size() override {
    struct stat st;
    if (::fstat(file_.fd, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    try {
      return readBlock(file_.fd, buffer, size, static_cast<std::int64_t>(offset));
    } catch (RunError& failure) {
      describe(failure, "reading", file_.name, hostPath_);
      throw;
    }
  }

  unsigned threads() override { return processors_; }
  std::shared_ptr<const SearchedTexts> longLineTexts() override { return file_.texts; }
  std::uint64_t leastShare() override { return leastShare_; }

  void readThrough(const PartsEnd& end) override {
    OpenFile& f = file_;
    f.parted = end;
    f.lines = end.lines;
    f.readToEnd = true;
    if (f.aside) noteStateAtEnd(f);
  }

 private:
  OpenFile& file_;
  const std::string hostPath_;
  const unsigned processors_;
  const std::uint64_t leastShare_;
};

// The lines of a file read aside, for the thread that takes them. It
// touches nothing but its own file: the run's other files are opened and
// closed meanwhile, and the current directory may change under it.
class PosixFiles::Impl::AsideFeed : public LineFeed {
 public:
  AsideFeed(OpenFile& file, const std::string& hostPath, unsigned processors,
            std::uint64_t leastShare)
      : file_(file), hostPath_(hostPath), ranges_(file, hostPath, processors, leastShare) {}

  std::span<const std::string_view> next(std::span<std::string_view> room) override {
    OpenFile& f = file_;
    try {
      const bool endedBefore = f.readToEnd;
      const std::span<const std::string_view> lines = f.nextBatch(room);
      if (lines.empty() && !endedBefore) noteStateAtEnd(f);
      return lines;
    } catch (RunError& failure) {
      describe(failure, "reading", f.name, hostPath_);
      throw;
    }
  }

  ByteRanges* ranges() override {
    if (!ranges_.usable()) return nullptr;
    try {
      readWithoutAhead(file_, nullptr);
    } catch (...) {
      return nullptr;
    }
    return &ranges_;
  }

 private:
  OpenFile& file_;
  const std::string hostPath_;
  FileRanges ranges_;
};

ByteRanges* PosixFiles::rangesOf(FileId file) {
  Impl::OpenFile* f = impl_->reading(file);
  if (f == nullptr || f->aside || !f->reading()) return nullptr;
  if (!f->ranges) {
    try {
      f->ranges = std::make_unique<Impl::FileRanges>(*f, f->path, impl_->processors,
                                                     impl_->leastShare);
    } catch (...) {
      return nullptr;
    }
  }
  if (!static_cast<Impl::FileRanges*>(f->ranges.get())->usable()) return nullptr;
  try {
    Impl::readWithoutAhead(*f, impl_->progress);
  } catch (...) {
    return nullptr;
  }
  return f->ranges.get();
}

bool PosixFiles::Impl::takeAsRead(FileId file, std::string_view name) {
  auto it = files.find(file);
  if (it == files.end()) return false;
  OpenFile& f = it->second;
  if (!f.aside || f.openedMeanwhile || !f.readToEnd || !f.stateAtEnd || name.empty()) return false;
  std::string path = lookUp(drives, name);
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
    dir = currentDirectory();
    if (dir.empty()) return false;
  }
  std::string taken(name);
  readIdentity[absolutePath(path)] = {st.st_dev, st.st_ino};
  f.name.swap(taken);
  f.path.swap(path);
  f.dir.swap(dir);
  f.aside = false;
  return true;
}

void PosixFiles::Impl::warnOfEndMark(const OpenFile& f) const {
  if (warnings == nullptr || !f.reading() || !f.readToEnd) return;
  const std::optional<std::uint64_t> mark = f.endMarkOffset();
  struct stat st;
  if (!mark || ::fstat(f.fd, &st) != 0) return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size <= *mark + 1) return;
  try {
    *warnings << "tallyrix: warning: " << f.name << " (" << shownPath(f.path)
              << "): 0x1A at byte " << *mark << ": the " << size - *mark - 1
              << " bytes after it are not read\n";
    warnings->flush();
  } catch (...) {
  }
}

void PosixFiles::setWarnings(std::ostream* warnings) { impl_->warnings = warnings; }

void PosixFiles::setProgress(ReadProgress* progress) { impl_->progress = progress; }

void PosixFiles::setReadAheadFrom(std::uint64_t bytes) { impl_->readAheadFrom = bytes; }

void PosixFiles::setLeastShare(std::uint64_t bytes) { impl_->leastShare = bytes; }

void PosixFiles::fitThreadsTo(const Processors& processors) {
  impl_->oneThread = processors.usable() == 1;
  impl_->processors = processors.usable();
}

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

AsideRead PosixFiles::openReadAside(std::string_view name) {
  if (impl_->oneThread) return {};
  const FileId id = impl_->open(name, Mode::Read, true);
  Impl::OpenFile& f = impl_->files.at(id);
  try {
    f.feed = std::make_unique<Impl::AsideFeed>(f, normalPath(f.hostPath()), impl_->processors,
                                               impl_->leastShare);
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

// What a history asks of a log never fails: a file this layer does not
// read (another layer's, such as one read back from memory) is no log it
// can tell, read from elsewhere, or say where the text of stopped.
PosixFiles::Impl::OpenFile* PosixFiles::Impl::reading(FileId file) {
  auto it = files.find(file);
  return it == files.end() || it->second.mode != Mode::Read ? nullptr : &it->second;
}

LogIdentity PosixFiles::identify(FileId file) {
  const Impl::OpenFile* f = impl_->reading(file);
  struct stat st;
  if (f == nullptr || ::fstat(f->fd, &st) != 0) return {};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  char head[kMostDigested];
  const auto length = static_cast<std::size_t>(std::min(size, kMostDigested));
  if (!readWhereTheyStand(f->fd, head, length, 0)) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), size,
          digest(std::string_view(head, length))};
}

std::uint64_t PosixFiles::digestOf(FileId file, std::uint64_t from, std::uint64_t to) {
  const Impl::OpenFile* f = impl_->reading(file);
  if (f == nullptr || to < from || to - from > kMostDigested) return 0;
  char bytes[kMostDigested];
  const auto length = static_cast<std::size_t>(to - from);
  if (!readWhereTheyStand(f->fd, bytes, length, from)) return 0;
  return digest(std::string_view(bytes, length));
}

bool PosixFiles::startAt(FileId file, std::uint64_t offset, bool skipStampLineEnd) {
  Impl::OpenFile* f = impl_->reading(file);
  return f != nullptr && impl_->startAt(*f, offset, skipStampLineEnd);
}

TextEnd PosixFiles::textEnd(FileId file) {
  const Impl::OpenFile* f = impl_->reading(file);
  if (f == nullptr || !f->reading() || !f->readToEnd) return {};
  const LineReader::Stop stop = f->stop();
  return {f->startOffset + stop.offset, stop.lastLineUnended};
}

}  // namespace tallyrix
