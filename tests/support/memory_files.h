#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/line_reader.h"

namespace tallyrix::testing {

// An in-memory file system with the error numbers of the real one. Paths
// are POSIX paths after DOS-name translation; names are case-sensitive here
// (the real layer's case-insensitive lookup has its own tests).
class MemoryFiles : public Files {
 public:
  MemoryFiles();
  ~MemoryFiles() override;

  // Adds a file (and its directories); `path` is absolute or relative to "/".
  // A file already there is rewritten in place: it stays the same file
  // (see identify), as a log does that is appended to.
  void addFile(const std::string& path, std::string bytes);
  // Puts a new file where `path` is, as a rename over it does: another
  // file from then on, whatever it holds.
  void addNewFile(const std::string& path, std::string bytes);
  void addDir(const std::string& path);
  bool exists(const std::string& path) const;
  // The bytes of a file; fails the test when it does not exist.
  const std::string& contents(const std::string& path) const;
  std::string currentDir() const { return cwd_; }
  const std::map<std::string, std::string>& allFiles() const { return files_; }

  // Raises `number` when the file at `path` is opened, or written.
  void failOpen(const std::string& path, int number) { openFailures_[normalise(path)] = number; }
  void failWrite(const std::string& path, int number) { writeFailures_[normalise(path)] = number; }

  // Every operation that touched a path, as "read /RA/RA.LOG", "replace ...",
  // "append ...", "cd ...".
  const std::vector<std::string>& journal() const { return journal_; }
  std::size_t openCount() const { return handles_.size(); }

  // Block size of the line readers, small in tests that probe block edges.
  std::size_t blockSize = 64 * 1024;

  // Another run holds the installation's lock; lockRun gives up at once.
  bool lockHeldElsewhere = false;
  bool lockRun(std::string_view) override { return !lockHeldElsewhere; }
  // Why the control file is refused, as the real layer refuses one that
  // somebody else could have put there; empty: it is opened as any file.
  std::string controlRefusal;
  FileId openControl(std::string_view name) override {
    if (!controlRefusal.empty()) {
      ControlFileRefused refusal(controlRefusal);
      refusal.hostPath = resolve(name);
      throw refusal;
    }
    return openRead(name);
  }

  // Reads aside as the real layer does (see Files::openReadAside) when
  // set; off by default, so that a run reads every log the usual way.
  // Reading aside journals nothing until the file is taken as read, which
  // journals "read ..." then, so a run's journal reads alike either way.
  bool readsAside = false;
  // How many files read aside were taken as read.
  int takenAside = 0;
  AsideRead openReadAside(std::string_view name) override;
  bool takeAsRead(FileId file, std::string_view name) override;

  FileId openRead(std::string_view name) override;
  void searchLongLinesFor(std::span<const std::string_view> texts) override;
  FileId openReplace(std::string_view name) override;
  FileId openAppend(std::string_view name) override;
  bool nextLine(FileId file, std::string_view& line) override;
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override;
  void write(FileId file, std::string_view bytes) override;
  bool lacksFinalLineEnd(FileId file) override;
  void close(FileId file) override;
  void closeAll() override;
  void changeDir(std::string_view dir) override;
  // As the real layer's: a file's device is 1 and its inode the number of
  // the file put at its path, which stays while it is written in place.
  LogIdentity identify(FileId file) override;
  std::uint64_t digestOf(FileId file, std::uint64_t from, std::uint64_t to) override;
  bool startAt(FileId file, std::uint64_t offset, bool skipStampLineEnd) override;
  TextEnd textEnd(FileId file) override;

 private:
  enum class Mode { Read, Replace, Append };
  struct Handle;

  std::string normalise(const std::string& posixPath) const;
  std::string resolve(std::string_view dosName) const;
  std::string parentOf(const std::string& path) const;
  FileId open(std::string_view name, Mode mode, bool aside = false);
  Handle& handle(FileId file);

  std::map<std::string, std::string> files_;
  std::set<std::string> dirs_;
  std::string cwd_ = "/";
  std::map<FileId, std::unique_ptr<Handle>> handles_;
  FileId nextId_ = 1;
  std::map<std::string, int> openFailures_;
  std::map<std::string, int> writeFailures_;
  std::vector<std::string> journal_;
  std::shared_ptr<const SearchedTexts> longLineTexts_;
  std::map<std::string, std::uint64_t> inodes_;
  std::uint64_t nextInode_ = 1;
};

}  // namespace tallyrix::testing
