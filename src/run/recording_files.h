#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/files_wrapper.h"

namespace tallyrix {

// Passes every operation on to another file layer and keeps what the
// reading of each scanned log gave (see ReadFacts). A scanned log is one
// that is read (or read aside and taken as read), closed and at once
// opened again for appending its stamp line; the style test's reading and
// the report read back for its ANSI copy are no such reading. Put in front
// of the real layer only when a run's outputs list the logs it read.
class RecordingFiles : public FilesWrapper {
 public:
  explicit RecordingFiles(Files& inner) : FilesWrapper(inner) {}

  FileId openRead(std::string_view name) override;
  FileId openReplace(std::string_view name) override;
  FileId openAppend(std::string_view name) override;
  // A log read aside and taken as read is read under `name` as if openRead
  // had opened it: its scan is noted as the scan of a log read in its turn.
  bool takeAsRead(FileId file, std::string_view name) override;
  void close(FileId file) override;
  void closeAll() override;

  // The name and facts of every scanned log, in the order of the scans.
  const std::vector<std::pair<std::string, ReadFacts>>& scannedLogs() const { return scanned_; }

 private:
  std::map<FileId, std::string> reading_;
  std::optional<std::pair<std::string, ReadFacts>> lastClosed_;
  std::vector<std::pair<std::string, ReadFacts>> scanned_;
};

}  // namespace tallyrix
