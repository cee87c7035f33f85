#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "platform/drive_map.h"
#include "platform/files.h"
#include "platform/read_progress.h"

namespace tallyrix {

// Files on the real file system. DOS names are translated through the
// drive mounts (see drive_map.h; without any, by dosToPosix) and each path
// component that does not exist as written is looked up case-insensitively
// in its directory. The current drive is chosen from the working directory
// at construction. Failures carry the DOS name, the host path and the
// operating system's reason.
class PosixFiles : public Files {
 public:
  explicit PosixFiles(DriveMap drives = {});
  ~PosixFiles() override;

  // Where to say that a 0x1A byte ended a file before its physical end;
  // nothing is said without one.
  void setWarnings(std::ostream* warnings);
  // Kept up to date while a file is read; none without one.
  void setProgress(ReadProgress* progress);

  FileId openRead(std::string_view name) override;
  FileId openReplace(std::string_view name) override;
  FileId openAppend(std::string_view name) override;
  bool nextLine(FileId file, std::string_view& line) override;
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override;
  void write(FileId file, std::string_view bytes) override;
  bool lacksFinalLineEnd(FileId file) override;
  void close(FileId file) override;
  void closeAll() override;
  void changeDir(std::string_view dir) override;
  [[noreturn]] void failPastEnd(FileId file) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyrix
