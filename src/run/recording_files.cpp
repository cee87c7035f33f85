#include "run/recording_files.h"

namespace tallyrix {

FileId RecordingFiles::openRead(std::string_view name) {
  lastClosed_.reset();
  const FileId file = inner_.openRead(name);
  reading_[file] = std::string(name);
  return file;
}

FileId RecordingFiles::openReplace(std::string_view name) {
  lastClosed_.reset();
  return inner_.openReplace(name);
}

FileId RecordingFiles::openAppend(std::string_view name) {
  if (lastClosed_ && lastClosed_->first == name) scanned_.push_back(std::move(*lastClosed_));
  lastClosed_.reset();
  return inner_.openAppend(name);
}

void RecordingFiles::close(FileId file) {
  if (auto it = reading_.find(file); it != reading_.end()) {
    lastClosed_.emplace(it->second, inner_.readFacts(file));
    reading_.erase(it);
  }
  inner_.close(file);
}

void RecordingFiles::closeAll() {
  reading_.clear();
  lastClosed_.reset();
  inner_.closeAll();
}

}  // namespace tallyrix
