#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/files_wrapper.h"
#include "platform/line_reader.h"

namespace tallyrix {

// The files of a run that must leave some files alone, in front of the
// real ones. With Mode::NoStamp a log that the run has read is never
// opened for writing: the stamp line that would be appended to it goes
// nowhere. With Mode::DryRun nothing is opened for writing at all: what
// the run writes goes nowhere, except that the bytes written to files
// opened for replacing (the report and its ANSI copy) are kept for
// replaced(), and a file that the dry run replaced in the current
// directory reads back as it was written (the ANSI copy is made from the
// report). Other reading and entering directories go to the real files
// unchanged, and so does the run's lock: a run that writes nothing still
// keeps to one run per installation.
class WriteFilter : public FilesWrapper {
 public:
  enum class Mode { NoStamp, DryRun };

  WriteFilter(Files& inner, Mode mode) : FilesWrapper(inner), mode_(mode) {}

  // What a dry run last wrote to the file of this DOS name opened for
  // replacing (compared as DOS compares names); empty when it wrote none.
  std::string replaced(std::string_view name) const;

  FileId openRead(std::string_view name) override;
  FileId openControl(std::string_view name) override;
  FileId openReplace(std::string_view name) override;
  FileId openAppend(std::string_view name) override;
  bool nextLine(FileId file, std::string_view& line) override;
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override;
  std::span<const std::string_view> nextBatch(FileId file,
                                              std::span<std::string_view> room) override;
  void write(FileId file, std::string_view bytes) override;
  bool lacksFinalLineEnd(FileId file) override;
  std::string writtenPath(FileId file) override;
  void close(FileId file) override;
  void closeAll() override;
  void changeDir(std::string_view dir) override;
  [[noreturn]] void failPastEnd(FileId file) override;
  AsideRead openReadAside(std::string_view name) override;
  bool takeAsRead(FileId file, std::string_view name) override;

 private:
  struct StringSource : ByteSource {
    explicit StringSource(std::string b) : bytes(std::move(b)) {}
    std::size_t read(char* buffer, std::size_t size) override;
    std::string bytes;
    std::size_t at = 0;
  };
  struct Sink {
    std::string name;
    bool keep = false;
    // Set for a written file read back.
    std::unique_ptr<StringSource> source;
    std::unique_ptr<LineReader> reader;
  };
  FileId openSink(std::string_view name, bool keep);
  bool replacedHere(std::string_view name) const;
  static bool isSink(FileId file) { return file < 0; }

  Mode mode_;
  std::map<std::string, std::string> replaced_;
  // Names read in the current directory; a log is opened for its stamp in
  // the directory it was read in.
  std::vector<std::string> readHere_;
  std::vector<std::string> replacedHere_;
  std::map<FileId, Sink> sinks_;
  FileId nextSink_ = -1;
};

// A code-page-437 text as UTF-8 for a Linux terminal or pipe: CR LF line
// ends become LF, other control bytes (the report's form feed) stay as they
// are, and every other byte becomes its glyph.
std::string textAsUtf8(std::string_view cp437);

}  // namespace tallyrix
