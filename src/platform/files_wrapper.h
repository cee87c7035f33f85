#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/run_error.h"

namespace tallyrix {

// A file layer that passes every operation on to another one: the base of
// a layer put in front of the real files, which then overrides only what
// it changes. Whatever the layer underneath can do (reading aside, the
// control file's trust, the run's lock) thus reaches the run through every
// layer in front of it.
class FilesWrapper : public Files {
 public:
  explicit FilesWrapper(Files& target) : target_(target) {}

  Files& target() const { return target_; }

  FileId openRead(std::string_view name) override { return target_.openRead(name); }
  FileId openControl(std::string_view name) override { return target_.openControl(name); }
  FileId openReplace(std::string_view name) override { return target_.openReplace(name); }
  FileId openAppend(std::string_view name) override { return target_.openAppend(name); }
  bool nextLine(FileId file, std::string_view& line) override {
    return target_.nextLine(file, line);
  }
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override {
    return target_.nextLines(file, lines);
  }
  std::span<const std::string_view> nextBatch(FileId file,
                                              std::span<std::string_view> room) override {
    return target_.nextBatch(file, room);
  }
  [[noreturn]] void failPastEnd(FileId file) override {
    target_.failPastEnd(file);
    // Not reached; the compiler cannot see that through the virtual call.
    throw RunError(errnum::InputPastEnd);
  }
  void write(FileId file, std::string_view bytes) override { target_.write(file, bytes); }
  bool lacksFinalLineEnd(FileId file) override { return target_.lacksFinalLineEnd(file); }
  ReadFacts readFacts(FileId file) override { return target_.readFacts(file); }
  std::string writtenPath(FileId file) override { return target_.writtenPath(file); }
  LogIdentity identify(FileId file) override { return target_.identify(file); }
  std::uint64_t digestOf(FileId file, std::uint64_t from, std::uint64_t to) override {
    return target_.digestOf(file, from, to);
  }
  bool startAt(FileId file, std::uint64_t offset, bool skipStampLineEnd) override {
    return target_.startAt(file, offset, skipStampLineEnd);
  }
  TextEnd textEnd(FileId file) override { return target_.textEnd(file); }
  void close(FileId file) override { target_.close(file); }
  void closeAll() override { target_.closeAll(); }
  void changeDir(std::string_view dir) override { target_.changeDir(dir); }
  AsideRead openReadAside(std::string_view name) override { return target_.openReadAside(name); }
  ByteRanges* rangesOf(FileId file) override { return target_.rangesOf(file); }
  bool takeAsRead(FileId file, std::string_view name) override {
    return target_.takeAsRead(file, name);
  }
  void searchLongLinesFor(std::span<const std::string_view> texts) override {
    target_.searchLongLinesFor(texts);
  }
  bool lockRun(std::string_view controlName) override { return target_.lockRun(controlName); }

 private:
  Files& target_;
};

}  // namespace tallyrix
