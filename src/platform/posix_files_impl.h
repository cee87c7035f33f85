#pragma once

// What the files of PosixFiles share: the open files and the state of the
// run's file layer. Only the layer's own sources include this.

#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dir_trust.h"
#include "platform/drive_map.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/line_parts.h"
#include "platform/line_reader.h"
#include "platform/posix_files.h"
#include "platform/read_ahead.h"
#include "platform/replacement.h"
#include "platform/run_error.h"

namespace tallyrix::posix {

enum class Mode { Read, Replace, Append };

[[noreturn]] inline void failWithErrno(int err) {
  throw RunError(errorNumberFromErrno(err), err);
}

[[noreturn]] inline void failBecause(int number, const char* reason) {
  RunError failure(number);
  failure.reason = reason;
  throw failure;
}

// Fills in what a failure was about where the place that raised it did not.
// Messages name the host path in full: a relative one says nothing once
// the run has moved on.
inline void describe(RunError& failure, const char* action, std::string_view name,
                     const std::string& hostPath) {
  if (!failure.action.empty()) return;
  failure.action = action;
  failure.name = std::string(name);
  // A failure in the lookup of the name comes before there is a path to
  // pass, and says itself how far it got.
  failure.hostPath = shownPath(hostPath.empty() ? failure.hostPath : hostPath);
}

// Adds which drive the failing name was on, when the failure is about it.
inline void noteDrive(RunError& failure, const DriveMap& drives, std::string_view name) {
  if (failure.name != name) return;
  const DriveMap::NameDrive on = drives.driveOfName(name);
  failure.drive = on.drive;
  failure.unmountedDrive = on.unmounted;
}

inline int retryingOpen(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

class FdSource : public ByteSource {
 public:
  FdSource(int fd, ReadProgress* progress) : fd_(fd), progress_(progress) {}
  // Reading from `offset` on, wherever the descriptor stands.
  FdSource(int fd, ReadProgress* progress, std::uint64_t offset)
      : fd_(fd), progress_(progress), at_(static_cast<std::int64_t>(offset)) {}

  // Each block read is a point where a run asked to stop can stop: nothing
  // has been half done there.
  std::size_t read(char* buffer, std::size_t size) override;

  std::uint64_t bytes() const { return bytes_; }

 private:
  int fd_;
  ReadProgress* progress_;
  std::int64_t at_ = -1;  // where the next read is, or -1: where the descriptor stands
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

}  // namespace tallyrix::posix

namespace tallyrix {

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
    posix::Mode mode = posix::Mode::Read;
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
    std::unique_ptr<posix::FdSource> source;
    // One of the two; both read `source`, and go before it.
    std::unique_ptr<LineReader> reader;
    std::unique_ptr<ReadAheadLines> ahead;
    std::string name;
    std::string path;
    bool readToEnd = false;
    std::string dir;  // the directory current when it was opened
    std::uint64_t lines = 0;
    // Where reading started: past the bytes a history counted before, or
    // the file's start. Lines and bytes read count from here.
    std::uint64_t startOffset = 0;
    // Read by a thread of its own through `feed`, and not yet taken as read.
    bool aside = false;
    // Opened again by the run while it was read aside: a run without the
    // thread would have found it closed then, and reads it again in its turn.
    bool openedMeanwhile = false;
    // The file as it stood when the feed reached the end of its text; none
    // while it has not, or when the file changed as the end was reached.
    std::optional<FileState> stateAtEnd;
    std::unique_ptr<LineFeed> feed;
    // What reading the text in parts left at its end, in place of what
    // the reader would have.
    std::optional<PartsEnd> parted;
    std::unique_ptr<ByteRanges> ranges;  // once asked for (rangesOf)
    // What its long lines are searched for.
    std::shared_ptr<const SearchedTexts> texts;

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
    std::string hostPath() const { return hostPathIn(dir, path); }
    std::optional<std::uint64_t> endMarkOffset() const {
      if (parted) return parted->endMark;
      const std::optional<std::uint64_t> mark =
          ahead ? ahead->endMarkOffset() : reader->endMarkOffset();
      return mark ? std::optional<std::uint64_t>(startOffset + *mark) : std::nullopt;
    }
    LineReader::Stop stop() const {
      if (parted) return parted->stop;
      return ahead ? ahead->stop() : reader->stop();
    }
    std::uint64_t bytesRead() const {
      if (parted) return parted->bytes;
      return ahead ? ahead->bytesTaken() : source->bytes();
    }
    // Stops reading ahead, before the descriptor is closed.
    void stopReading() {
      ahead.reset();
      reader.reset();
    }
  };

  class AsideFeed;
  class FileRanges;
  // Notes the file as it stands once its text has been read to its end.
  static void noteStateAtEnd(OpenFile& f);
  // Puts a file read ahead back to being read on the thread that takes its
  // lines, from where reading started, before any line is taken: its
  // lines are counted in parts, and the reader is only wanted should they
  // be read whole after all.
  static void readWithoutAhead(OpenFile& f, ReadProgress* shown);

  FileId open(std::string_view name, posix::Mode mode, bool aside = false);
  FileId openReplacement(std::string_view name, const std::string& path,
                         const struct stat* existing);
  FileId add(OpenFile f);
  FileId discardedAppend(std::string_view name, std::string_view why);
  // Puts what was written to a file in place and syncs it; raises the
  // failure undescribed.
  static void finish(OpenFile& f);
  bool sameAsRead(const std::string& path, const struct stat& st) const;
  FileId openChecked(std::string_view name, posix::Mode mode, bool aside, std::string& path);
  // The steps of openChecked, each the policy it applies. Where the name
  // leads and what stands there now; `path` is set as soon as it is known.
  struct Look;
  Look lookAt(std::string_view name, posix::Mode mode, std::string& path);
  // An append that writes nothing, for a name that no longer means the file
  // read in this run; else 0.
  FileId appendElsewhere(std::string_view name, const std::string& path, const Look& look);
  // A report written beside its target; 0 when it is written in place.
  FileId replaceBeside(std::string_view name, const std::string& path, const Look& look);
  // The descriptor, opened non-blocking with the `flags` it sets.
  static int openFor(const std::string& path, posix::Mode mode, const Look& look, int& flags);
  // The open file, once what the descriptor leads to has passed the checks.
  FileId takeOpened(std::string_view name, posix::Mode mode, bool aside, const std::string& path,
                    const Look& look, int fd, int flags);
  bool takeAsRead(FileId file, std::string_view name);
  // Makes `f`, just opened for reading, ready to be read.
  void startReading(OpenFile& f, const struct stat& st, bool aside);
  // Gives `f` its reader, for the `bytes` left from where its descriptor
  // stands; `shown` follows what it reads.
  void makeReader(OpenFile& f, std::uint64_t bytes, ReadProgress* shown);
  bool startAt(OpenFile& f, std::uint64_t offset, bool skipStampLineEnd);
  FileId openControl(std::string_view name, std::string& path);
  // Says on the diagnostics that the run goes on without its lock.
  void sayUnlocked(const std::string& dir, int err);
  void changeDir(std::string_view dir, std::string& path);
  // Says so when a 0x1A byte ended the file before its physical end.
  void warnOfEndMark(const OpenFile& f) const;
  // Raises 75 for what is no file to read or write, 55 for a file already open.
  // A file read aside is not open as far as the run goes; it is marked as
  // opened meanwhile instead.
  void checkTarget(const struct stat& st, posix::Mode mode);
  OpenFile& handle(FileId file);
  // The file open for reading under this id; none when there is no such file.
  OpenFile* reading(FileId file);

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
  std::uint64_t leastShare = PartedCount::kLeastShare;
  bool oneThread = false;
  // The processors the run may use; 0 when not told, and no file is then
  // read in parts.
  unsigned processors = 0;
  std::shared_ptr<const SearchedTexts> longLineTexts;
};

// Where a name leads and what stands there before it is opened.
struct PosixFiles::Impl::Look {
  DirTrust dir;
  bool existed = false;
  struct stat st {};
  LinkLook link;
};

}  // namespace tallyrix
