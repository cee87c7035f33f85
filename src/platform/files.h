#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tallyrix {

using FileId = int;

// What a file open for reading has given so far.
struct ReadFacts {
  std::string hostPath;  // absolute, as found on the host; empty when unknown
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
};

// The file operations of a run. Names are DOS names as the control file
// gives them (see dos_name.h) and are opened relative to the current
// directory. Every failure is raised as RunError with the run's error
// number: 52 empty name, 53 file to read missing, 55 already open in this
// run, 62 read past the end, 64 bad name, 75 access refused or a directory
// where a file is wanted, 76 a directory of the path missing; others keep
// their own number (57, 61, 67, 70).
class Files {
 public:
  virtual ~Files() = default;

  virtual FileId openRead(std::string_view name) = 0;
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

  // Writes the bytes with one call to the file system.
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

  virtual void close(FileId file) = 0;
  // Closes whatever is open; never fails.
  virtual void closeAll() = 0;

  virtual void changeDir(std::string_view dir) = 0;

  // Takes the lock that lets one run at a time use the installation whose
  // control file this is, waiting a little for a run that holds it; false
  // when that run still holds it. Held until the process ends.
  virtual bool lockRun(std::string_view /*controlName*/) { return true; }
};

// Calls `onLine` with every line of the file from the next to the last.
template <typename OnLine>
void forEachLine(Files& files, FileId file, OnLine&& onLine) {
  // Fetched by the batch: a large log has tens of millions of lines, and a
  // call through the interface for each of them is a cost of its own.
  std::array<std::string_view, 512> room;
  for (;;) {
    const std::span<const std::string_view> batch = files.nextBatch(file, room);
    if (batch.empty()) return;
    for (const std::string_view line : batch) onLine(line);
  }
}

}  // namespace tallyrix
