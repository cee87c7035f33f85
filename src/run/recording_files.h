#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/run_error.h"

namespace tallyrix {

// Passes every operation on to another file layer and keeps what the
// reading of each scanned log gave (see ReadFacts). A scanned log is one
// that is read, closed and at once opened again for appending its stamp
// line; the style test's reading and the report read back for its ANSI copy
// are no such reading. Put in front of the real layer only when a run's
// outputs list the logs it read.
class RecordingFiles : public Files {
 public:
  explicit RecordingFiles(Files& inner) : inner_(inner) {}

  FileId openRead(std::string_view name) override;
  FileId openReplace(std::string_view name) override;
  FileId openAppend(std::string_view name) override;
  bool nextLine(FileId file, std::string_view& line) override {
    return inner_.nextLine(file, line);
  }
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override {
    return inner_.nextLines(file, lines);
  }
  std::span<const std::string_view> nextBatch(FileId file,
                                              std::span<std::string_view> room) override {
    return inner_.nextBatch(file, room);
  }
  void write(FileId file, std::string_view bytes) override { inner_.write(file, bytes); }
  bool lacksFinalLineEnd(FileId file) override { return inner_.lacksFinalLineEnd(file); }
  ReadFacts readFacts(FileId file) override { return inner_.readFacts(file); }
  void close(FileId file) override;
  void closeAll() override;
  void changeDir(std::string_view dir) override { inner_.changeDir(dir); }
  [[noreturn]] void failPastEnd(FileId file) override {
    inner_.failPastEnd(file);
    // Not reached; the compiler cannot see that through the virtual call.
    throw RunError(errnum::InputPastEnd);
  }
  bool lockRun(std::string_view controlName) override { return inner_.lockRun(controlName); }
  // The control file is no log: it is not noted.
  FileId openControl(std::string_view name) override { return inner_.openControl(name); }
  void searchLongLinesFor(std::span<const std::string_view> texts) override {
    inner_.searchLongLinesFor(texts);
  }

  // The name and facts of every scanned log, in the order of the scans.
  const std::vector<std::pair<std::string, ReadFacts>>& scannedLogs() const { return scanned_; }

 private:
  Files& inner_;
  std::map<FileId, std::string> reading_;
  std::optional<std::pair<std::string, ReadFacts>> lastClosed_;
  std::vector<std::pair<std::string, ReadFacts>> scanned_;
};

}  // namespace tallyrix
