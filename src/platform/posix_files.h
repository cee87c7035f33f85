#pragma once

#include <memory>
#include <string_view>

#include "platform/files.h"

namespace tallyrix {

// Files on the real file system. DOS names are translated by dosToPosix and
// each path component that does not exist as written is looked up
// case-insensitively in its directory.
class PosixFiles : public Files {
 public:
  PosixFiles();
  ~PosixFiles() override;

  FileId openRead(std::string_view name) override;
  FileId openReplace(std::string_view name) override;
  FileId openAppend(std::string_view name) override;
  bool nextLine(FileId file, std::string_view& line) override;
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override;
  void write(FileId file, std::string_view bytes) override;
  bool lacksFinalLineEnd(FileId file) override;
  ReadFacts readFacts(FileId file) override;
  void close(FileId file) override;
  void closeAll() override;
  void changeDir(std::string_view dir) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyrix
