/*
 * Tells scanned logs by the order of calls: openRead() or takeAsRead() enters a name in reading_,
 * close() moves it with its facts to lastClosed_, and an openAppend() of the same name adds it to
 * the scanned logs. Opening another file in between clears lastClosed_, so that reading is not
 * noted.
 */
#include "run/recording_files.h"

namespace tallyrix {

FileId RecordingFiles::openRead(std::string_view name) {
  lastClosed_.reset();
  const FileId file = FilesWrapper::openRead(name);
  reading_[file] = std::string(name);
  return file;
}

FileId RecordingFiles::openReplace(std::string_view name) {
  lastClosed_.reset();
  return FilesWrapper::openReplace(name);
}

FileId RecordingFiles::openAppend(std::string_view name) {
  if (lastClosed_ && lastClosed_->first == name) scanned_.push_back(std::move(*lastClosed_));
  lastClosed_.reset();
  return FilesWrapper::openAppend(name);
}

bool RecordingFiles::takeAsRead(FileId file, std::string_view name) {
  // Made room for first: taking a file as read never fails, and once it is
  // taken its scan must be noted.
  std::map<FileId, std::string> noted;
  try {
    noted.emplace(file, name);
  } catch (...) {
    return false;
  }
  if (!FilesWrapper::takeAsRead(file, name)) return false;
  reading_.erase(file);
  // Moving the node over allocates nothing, so this cannot fail after the take.
  reading_.insert(noted.extract(noted.begin()));
  return true;
}

void RecordingFiles::close(FileId file) {
  if (auto it = reading_.find(file); it != reading_.end()) {
    // The facts are asked for while the file is still open.
    lastClosed_.emplace(it->second, FilesWrapper::readFacts(file));
    reading_.erase(it);
  }
  FilesWrapper::close(file);
}

void RecordingFiles::closeAll() {
  reading_.clear();
  lastClosed_.reset();
  FilesWrapper::closeAll();
}

}  // namespace tallyrix
