/*
 * Sends each file call of a run either to the wrapped files or to a sink held in memory. The sign
 * of the FileId tells them apart: openSink and the read-back branch of openRead hand out negative
 * numbers, and later calls on a file test isSink first. Text written to a kept sink goes to
 * replaced_ and outlives the sink, so it can be read back or asked for after the close. The name
 * lists hold for the current directory, so changeDir empties them.
 */
#include "run/write_filter.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos_name.h"
#include "platform/run_error.h"

namespace tallyrix {

// Since at never passes bytes.size(), the subtraction cannot wrap. Five bytes read through a
// buffer of four give 4, then 1, then 0 at the end.
std::size_t WriteFilter::StringSource::read(char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, bytes.size() - at);
  bytes.copy(buffer, n, at);
  at += n;
  return n;
}

FileId WriteFilter::openRead(std::string_view name) {
  for (const std::string& replaced : replacedHere_) {
    if (!sameDosName(replaced, name)) continue;
    // A sink still open under this name, for writing or reading, stops the open, so a written file
    // must be closed before it is read back.
    for (const auto& [id, sink] : sinks_) {
      if (sameDosName(sink.name, name)) throw RunError(errnum::FileAlreadyOpen);
    }
    const FileId file = nextSink_--;
    Sink& sink = sinks_[file];
    sink.name = std::string(name);
    // replaced_ compares its keys byte for byte, so the spelling used for writing is needed here;
    // stats.rpt would miss STATS.RPT and add an empty entry.
    sink.source = std::make_unique<StringSource>(replaced_[replaced]);
    sink.reader = std::make_unique<LineReader>(*sink.source);
    return file;
  }
  const FileId file = FilesWrapper::openRead(name);
  readHere_.emplace_back(name);
  return file;
}

// Nothing is replaced before the control file is read, so it comes from
// the files underneath, trusted as they trust it.
FileId WriteFilter::openControl(std::string_view name) {
  const FileId file = FilesWrapper::openControl(name);
  readHere_.emplace_back(name);
  return file;
}

bool WriteFilter::replacedHere(std::string_view name) const {
  return std::any_of(replacedHere_.begin(), replacedHere_.end(),
                     [&](const std::string& replaced) { return sameDosName(replaced, name); });
}

// What this dry run replaced reads back from what it wrote, which only
// openRead gives.
AsideRead WriteFilter::openReadAside(std::string_view name) {
  if (replacedHere(name)) return {};
  return FilesWrapper::openReadAside(name);
}

bool WriteFilter::takeAsRead(FileId file, std::string_view name) {
  if (isSink(file) || replacedHere(name)) return false;
  // Made room for first: once the file is taken as read its stamp must go
  // where the stamp of a file opened here would.
  std::string read;
  try {
    read = name;
    readHere_.reserve(readHere_.size() + 1);
  } catch (...) {
    return false;
  }
  if (!FilesWrapper::takeAsRead(file, name)) return false;
  // The string is moved into reserved room, so nothing can throw between the inner files taking
  // the file and its name being noted.
  readHere_.push_back(std::move(read));
  return true;
}

FileId WriteFilter::openReplace(std::string_view name) {
  if (mode_ == Mode::NoStamp) return FilesWrapper::openReplace(name);
  return openSink(name, true);
}

FileId WriteFilter::openAppend(std::string_view name) {
  if (mode_ == Mode::DryRun) return openSink(name, false);
  // Only a name read in this directory loses its stamp; another name is appended to for real.
  for (const std::string& read : readHere_) {
    if (sameDosName(read, name)) return openSink(name, false);
  }
  return FilesWrapper::openAppend(name);
}

std::string WriteFilter::replaced(std::string_view name) const {
  for (const auto& [written, bytes] : replaced_) {
    if (sameDosName(written, name)) return bytes;
  }
  return {};
}

std::string WriteFilter::writtenPath(FileId file) {
  return isSink(file) ? std::string() : FilesWrapper::writtenPath(file);
}

FileId WriteFilter::openSink(std::string_view name, bool keep) {
  if (name.empty()) throw RunError(errnum::BadFileNumber);
  // As the real files would: the ANSI copy named like the report is the
  // same file opened twice.
  for (const auto& [id, sink] : sinks_) {
    if (sameDosName(sink.name, name)) throw RunError(errnum::FileAlreadyOpen);
  }
  if (keep) {
    // Creates the entry or drops earlier text, as truncation would, so a file opened and never
    // written reads back empty.
    replaced_[std::string(name)].clear();
    replacedHere_.emplace_back(name);
  }
  const FileId file = nextSink_--;
  Sink& sink = sinks_[file];
  sink.name = std::string(name);
  sink.keep = keep;
  return file;
}

bool WriteFilter::nextLine(FileId file, std::string_view& line) {
  if (!isSink(file)) return FilesWrapper::nextLine(file, line);
  auto it = sinks_.find(file);
  if (it == sinks_.end() || !it->second.reader) throw RunError(errnum::BadFileNumber);
  return it->second.reader->next(line);
}

std::size_t WriteFilter::nextLines(FileId file, std::span<std::string_view> lines) {
  if (!isSink(file)) return FilesWrapper::nextLines(file, lines);
  auto it = sinks_.find(file);
  if (it == sinks_.end() || !it->second.reader) throw RunError(errnum::BadFileNumber);
  return it->second.reader->next(lines);
}

std::span<const std::string_view> WriteFilter::nextBatch(FileId file,
                                                         std::span<std::string_view> room) {
  if (!isSink(file)) return FilesWrapper::nextBatch(file, room);
  // The wrapper's version would hand the sink's number to the inner files, which did not give it
  // out.
  return Files::nextBatch(file, room);
}

void WriteFilter::write(FileId file, std::string_view bytes) {
  if (!isSink(file)) return FilesWrapper::write(file, bytes);
  auto it = sinks_.find(file);
  if (it == sinks_.end() || it->second.reader) throw RunError(errnum::BadFileNumber);
  // openSink used this same spelling as the key; without keep the bytes are dropped.
  if (it->second.keep) replaced_[it->second.name].append(bytes);
}

bool WriteFilter::lacksFinalLineEnd(FileId file) {
  if (!isSink(file)) return FilesWrapper::lacksFinalLineEnd(file);
  if (!sinks_.contains(file)) throw RunError(errnum::BadFileNumber);
  return false;
}

void WriteFilter::close(FileId file) {
  if (!isSink(file)) return FilesWrapper::close(file);
  if (sinks_.erase(file) == 0) throw RunError(errnum::BadFileNumber);
}

void WriteFilter::closeAll() {
  sinks_.clear();
  FilesWrapper::closeAll();
}

void WriteFilter::changeDir(std::string_view dir) {
  // Comes first, so that if it throws the lists still stand for the directory they were made in.
  FilesWrapper::changeDir(dir);
  readHere_.clear();
  replacedHere_.clear();
}

void WriteFilter::failPastEnd(FileId file) {
  if (isSink(file)) throw RunError(errnum::BadFileNumber);
  FilesWrapper::failPastEnd(file);
}

std::string textAsUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    // Without the cast a signed char such as 0xD5 would be negative and pass for a control byte
    // below.
    const auto byte = static_cast<unsigned char>(cp437[i]);
    if (byte == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    if (byte < 0x20) {
      out += static_cast<char>(byte);
    } else {
      out += cp437ToUtf8(byte);
    }
  }
  return out;
}

}  // namespace tallyrix
