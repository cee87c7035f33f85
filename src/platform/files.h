#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/run_error.h"

namespace tallyrix {

using FileId = int;

class ByteRanges;

// The lines of a file opened with Files::openReadAside, taken by a thread
// of their own while the run goes on with its other files.
class LineFeed {
 public:
  virtual ~LineFeed() = default;
  // As Files::nextBatch on the file: at least one line, or none at the
  // end of the text; the views are valid until the next call. Failures are
  // raised as nextBatch raises them.
  virtual std::span<const std::string_view> next(std::span<std::string_view> room) = 0;
  // Before the first line is taken: the file's bytes, for counting its
  // lines in parts on several threads (see PartedCount) instead of taking
  // them through next; null when it cannot be read so.
  virtual ByteRanges* ranges() { return nullptr; }
};

struct AsideRead {
  FileId file = 0;
  LineFeed* feed = nullptr;  // null when nothing was opened
};

// What a file open for reading has given so far.
struct ReadFacts {
  std::string hostPath;  // absolute, as found on the host; empty when unknown
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
};

// Which file a log is and how it begins, for telling whether it is still
// the file a history counted from.
struct LogIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t headDigest = 0;  // of its first 4 KiB, or of all of it when shorter
};

// Where the text of a file read to its end stopped: where its next line
// would begin (past the last line end, or at a 0x1A that ended the text),
// and whether its last line had no line end.
struct TextEnd {
  std::uint64_t offset = 0;
  bool lastLineUnended = false;
};

// A control file that the run must not obey: no regular file, or one that
// somebody else could have put, or linked, where it is (see
// Files::openControl). Its reason says which.
struct ControlFileRefused : RunError {
  explicit ControlFileRefused(std::string why) : RunError(errnum::PathFileAccess) {
    reason = std::move(why);
  }
};

// The file operations of a run. Names are DOS names as the control file
// gives them (see dos_name.h) and are opened relative to the current
// directory. Every failure is raised as RunError with the run's error
// number: 52 empty name, 53 file to read missing, 55 already open in this
// run, 62 read past the end, 64 bad name, 75 access refused or a directory
// where a file is wanted, 76 a directory of the path missing; others keep
// their own number (57, 61, 67, 70). A layer put in front of another one
// derives from FilesWrapper (files_wrapper.h), which passes on what it
// does not change.
class Files {
 public:
  virtual ~Files() = default;

  virtual FileId openRead(std::string_view name) = 0;
  // Opens the control file for reading as openRead does, once it is known
  // to be a regular file that nobody but the run's own user or the owner of
  // a directory others may write to could have put there, with no other
  // name there; raises ControlFileRefused when it is not.
  virtual FileId openControl(std::string_view name) { return openRead(name); }
  // Creates the file, or empties an existing one.
  virtual FileId openReplace(std::string_view name) = 0;
  // Creates the file when missing; writes go to its end.
  virtual FileId openAppend(std::string_view name) = 0;

  // Sets `line` to the next line (without its line end) and returns true,
  // or returns false at the end of the text (see LineReader). The view is
  // valid until the next call on the same file.
  virtual bool nextLine(FileId file, std::string_view& line) = 0;

  // Fills `lines` from the start with as many of the next lines as are at
  // hand, at least one, and returns how many; 0 at the end of the text. The
  // views are valid until the next call on the same file.
  virtual std::size_t nextLines(FileId file, std::span<std::string_view> lines);

  // The next lines as the file layer holds them: at least one, or none at
  // the end of the text, valid until the next call on the same file. A
  // layer that holds no lines of its own puts them in `room`.
  virtual std::span<const std::string_view> nextBatch(FileId file,
                                                      std::span<std::string_view> room) {
    return room.first(nextLines(file, room));
  }

  // The next line; reading past the end fails with 62.
  std::string_view readLine(FileId file);
  // Raises the 62 of reading past the end of `file`, with what the file
  // layer knows of it.
  [[noreturn]] virtual void failPastEnd(FileId file);

  // Writes the bytes with one call to the file system. A layer may keep a
  // replaced file's bytes until close, which then raises what writing
  // them meets.
  virtual void write(FileId file, std::string_view bytes) = 0;
  // Writes the text and CR LF with one call.
  void writeLine(FileId file, std::string_view text);

  // For a file open for appending: true when it holds bytes and the last of
  // them is not LF, so that what is appended would join its last line.
  virtual bool lacksFinalLineEnd(FileId file) = 0;

  // For a file open for reading: where it is and what has been read of it.
  virtual ReadFacts readFacts(FileId file) {
    (void)file;
    return {};
  }

  // For a file open for appending or replacing: the absolute host path its
  // bytes go to; empty when they go nowhere or the layer cannot tell.
  virtual std::string writtenPath(FileId /*file*/) { return {}; }

  // For a file open for reading (openRead or openReadAside), before its
  // first line is read: which file it is. A layer that cannot tell gives
  // all zeros, which no history takes for a file it knows.
  virtual LogIdentity identify(FileId /*file*/) { return {}; }
  // For a file open for reading: the digest (see digest.h) of its bytes
  // from `from` to `to`, at most 4 KiB, read where they stand without
  // moving the reading; 0 when they cannot be read.
  virtual std::uint64_t digestOf(FileId /*file*/, std::uint64_t /*from*/, std::uint64_t /*to*/) {
    return 0;
  }
  // For a file open for reading, before its first line is read: reading
  // goes on from `offset`, a line's start, as if every byte before it had
  // been read (line and byte counts and readFacts count from there). With
  // `skipStampLineEnd` the bytes at `offset` must be the CR LF that a stamp
  // put after a last line without a line end, and reading goes on past
  // them. False, with nothing changed, when the file is shorter than that
  // or the CR LF is not there, or the layer cannot start elsewhere.
  virtual bool startAt(FileId /*file*/, std::uint64_t /*offset*/, bool /*skipStampLineEnd*/) {
    return false;
  }
  // For a file open for reading with openRead, before its first line is
  // read: its bytes, for counting its lines in parts on several threads
  // (see PartedCount) instead of taking them through nextBatch; null when
  // it cannot be read so. Valid until the file is closed.
  virtual ByteRanges* rangesOf(FileId /*file*/) { return nullptr; }
  // For a file read to the end of its text: where it stopped.
  virtual TextEnd textEnd(FileId /*file*/) { return {}; }

  virtual void close(FileId file) = 0;
  // Closes whatever is open; never fails.
  virtual void closeAll() = 0;

  virtual void changeDir(std::string_view dir) = 0;

  // Opens a file for reading as openRead does, for one other thread to
  // take its lines through the feed while this layer serves the run's other
  // files. Until that thread is done with the feed, nothing but the feed
  // may touch the file, and closing it is left until then. The file is not
  // shown as the file being read, and a 0x1A before its end is not reported
  // unless it is taken as read. Nor is it open as far as the run's other
  // openings go: one that opens the same file goes ahead, as it would in a
  // run that read this file in its turn, and the file is then not taken as
  // read. A layer that cannot read aside opens
  // nothing and returns an AsideRead without a feed. Failures are raised as
  // openRead raises them.
  virtual AsideRead openReadAside(std::string_view /*name*/) { return {}; }
  // Once the feed's thread is done with it: true when the feed gave every
  // line to the end and `name`, looked up in the current directory now, is
  // the file read aside, unchanged since its end was reached (size and
  // times alike) and not opened again by the run meanwhile. The
  // file then counts as read under `name` in the current directory, as if
  // openRead had opened it there: its stamp, its 0x1A warning at close and
  // readFacts go by that name. False leaves the file as it was, to be
  // closed and read again the usual way. Never fails.
  virtual bool takeAsRead(FileId /*file*/, std::string_view /*name*/) { return false; }

  // The texts that the lines of files opened for reading from now on
  // (openRead, openReadAside) are searched for anywhere in them, which a
  // line too long to keep whole then keeps findable (see LineReader); each
  // call replaces the texts of the one before. A layer whose lines are
  // never cut short need not keep them.
  virtual void searchLongLinesFor(std::span<const std::string_view> /*texts*/) {}

  // Takes the lock that lets one run at a time use the installation whose
  // control file this is, waiting a little for a run that holds it; false
  // when that run still holds it. Held until the process ends; a save of
  // the control file does not end it.
  virtual bool lockRun(std::string_view /*controlName*/) { return true; }
};

// Calls `onBatch` with every batch of lines of the file from the next to
// the last (see nextBatch: each valid until the next).
template <typename OnBatch>
void forEachBatch(Files& files, FileId file, OnBatch&& onBatch) {
  std::array<std::string_view, 512> room;
  for (;;) {
    const std::span<const std::string_view> batch = files.nextBatch(file, room);
    if (batch.empty()) return;
    onBatch(batch);
  }
}

// Calls `onLine` with every line of the file from the next to the last.
template <typename OnLine>
void forEachLine(Files& files, FileId file, OnLine&& onLine) {
  // Fetched by the batch: a large log has tens of millions of lines, and a
  // call through the interface for each of them is a cost of its own.
  forEachBatch(files, file, [&](std::span<const std::string_view> batch) {
    for (const std::string_view line : batch) onLine(line);
  });
}

}  // namespace tallyrix
