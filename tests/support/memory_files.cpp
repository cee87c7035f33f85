/*
 * Keeps a whole file system in maps: bytes, inode numbers and directories by normalised absolute
 * path, and open files by id. Names given to the open calls and changeDir pass through resolve,
 * which turns a DOS name into such a path, while the test's own addFile, contents and exists take
 * POSIX paths. open is the common way in for each mode and raises the run errors; the reading
 * calls then work on the Handle it stored. The journal records opens and directory changes in
 * order, so a test can check what the program asked for.
 */
#include "support/memory_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/digest.h"
#include "platform/dos_name.h"
#include "platform/run_error.h"
#include "support/string_source.h"

namespace tallyrix::testing {

// One open file. The reading members are set up for Mode::Read alone; writes go straight to the
// stored bytes through `path`.
struct MemoryFiles::Handle {
  std::string path;
  Mode mode;
  std::unique_ptr<StringSource> source;
  // Built on `source`, and declared after it so that it is destroyed first.
  std::unique_ptr<LineReader> reader;
  // Where reading started, whether it has, and whether it reached the end.
  std::uint64_t start = 0;
  bool begun = false;
  bool ended = false;
  std::size_t nextLines(std::span<std::string_view> lines) {
    begun = true;
    const std::size_t n = reader->next(lines);
    // The end is known once a read returns no lines, not when the last line is handed out, so a
    // caller must read until it gets 0 before textEnd has an answer.
    if (n == 0) ended = true;
    return n;
  }
  // Read aside: the bytes, the feed, and their size when the feed ended.
  struct Feed : LineFeed {
    explicit Feed(Handle& h) : handle(h) {}
    std::span<const std::string_view> next(std::span<std::string_view> room) override {
      const std::size_t n = handle.nextLines(room);
      // Remembers how long the file was when the feed ran dry, so that takeAsRead can notice bytes
      // added since.
      if (n == 0) handle.sizeAtEnd = handle.bytes->size();
      return room.first(n);
    }
    Handle& handle;
  };
  // Points at the stored bytes themselves, so later additions are seen through it. The entry in
  // files_ must stay in place while the handle is open.
  const std::string* bytes = nullptr;
  std::unique_ptr<Feed> feed;
  std::optional<std::size_t> sizeAtEnd;
};

MemoryFiles::MemoryFiles() { dirs_.insert("/"); }
MemoryFiles::~MemoryFiles() = default;

// Gives one spelling for each path, which the maps rely on as keys. With the current directory
// "/BBS", "../FD//./X" becomes "/FD/X". A ".." at the root stays at the root.
std::string MemoryFiles::normalise(const std::string& posixPath) const {
  std::string full = posixPath.starts_with("/") ? posixPath : cwd_ + "/" + posixPath;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string MemoryFiles::resolve(std::string_view dosName) const {
  // Checked before the conversion, so a name with a NUL byte fails as a bad name.
  if (dosName.find('\0') != std::string_view::npos) throw RunError(errnum::BadFileName);
  return normalise(dosToPosix(dosName));
}

// Expects a normalised path, which has at least one slash: "/BBS/X" gives "/BBS", while "/BBS" and
// "/" both give "/".
std::string MemoryFiles::parentOf(const std::string& path) const {
  std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Adds the directory and its parents, stopping at the first one already there. That is enough
// because a directory enters the set together with its parents, and the constructor put in the
// root.
void MemoryFiles::addDir(const std::string& path) {
  std::string p = normalise(path.starts_with("/") ? path : "/" + path);
  while (dirs_.insert(p).second && p != "/") p = parentOf(p);
}

// A relative path counts from the root here, not from the current directory. An existing file
// keeps its inode number, so it looks like the same file with other bytes.
void MemoryFiles::addFile(const std::string& path, std::string bytes) {
  std::string p = normalise(path.starts_with("/") ? path : "/" + path);
  addDir(parentOf(p));
  files_[p] = std::move(bytes);
  if (inodes_.count(p) == 0) inodes_[p] = nextInode_++;
}

void MemoryFiles::addNewFile(const std::string& path, std::string bytes) {
  // Forgetting the number makes addFile give a fresh one, as when another file takes over the
  // name.
  inodes_.erase(normalise(path.starts_with("/") ? path : "/" + path));
  addFile(path, std::move(bytes));
}

bool MemoryFiles::exists(const std::string& path) const {
  return files_.count(normalise(path)) != 0;
}

const std::string& MemoryFiles::contents(const std::string& path) const {
  auto it = files_.find(normalise(path));
  if (it == files_.end()) {
    ADD_FAILURE() << "no file " << path;
    // Static, so the reference returned stays valid after the failure is recorded.
    static const std::string kNone;
    return kNone;
  }
  return it->second;
}

// The order of the checks decides which error the program sees when several apply. An error
// planted by the test wins over the state of the files.
FileId MemoryFiles::open(std::string_view name, Mode mode, bool aside) {
  if (name.empty()) throw RunError(errnum::BadFileNumber);
  const std::string path = resolve(name);
  // Written before the checks, so failed attempts are in the journal too. A read aside is left out
  // until takeAsRead accepts it.
  if (!aside) {
    journal_.push_back(std::string(mode == Mode::Read      ? "read "
                                   : mode == Mode::Replace ? "replace "
                                                           : "append ") +
                       path);
  }
  if (auto f = openFailures_.find(path); f != openFailures_.end()) throw RunError(f->second);
  if (dirs_.count(path)) throw RunError(errnum::PathFileAccess);
  if (!dirs_.count(parentOf(path))) throw RunError(errnum::PathNotFound);
  // A path can be open once at a time, whatever the mode, and a read aside counts as open.
  for (const auto& [id, h] : handles_) {
    if (h->path == path) throw RunError(errnum::FileAlreadyOpen);
  }
  auto it = files_.find(path);
  if (mode == Mode::Read && it == files_.end()) throw RunError(errnum::FileNotFound);
  // A replaced file is written beside its target and renamed over it.
  if (mode == Mode::Replace) {
    files_[path].clear();
    inodes_[path] = nextInode_++;
  }
  // Appending creates a missing file, while an existing one keeps its bytes and its inode number.
  if (mode == Mode::Append && it == files_.end()) {
    files_[path];
    inodes_[path] = nextInode_++;
  }
  auto h = std::make_unique<Handle>();
  h->path = path;
  h->mode = mode;
  if (mode == Mode::Read) {
    h->bytes = &files_[path];
    h->source = std::make_unique<StringSource>(files_[path], 0);
    h->reader = std::make_unique<LineReader>(*h->source, blockSize);
    h->reader->searchLongLinesFor(longLineTexts_);
  }
  FileId id = nextId_++;
  handles_[id] = std::move(h);
  return id;
}

FileId MemoryFiles::openRead(std::string_view name) { return open(name, Mode::Read); }

void MemoryFiles::searchLongLinesFor(std::span<const std::string_view> texts) {
  // Reaches the readers made from now on, as open and startAt hand over whatever is set at that
  // moment.
  longLineTexts_ = std::make_shared<const SearchedTexts>(texts);
}

AsideRead MemoryFiles::openReadAside(std::string_view name) {
  if (!readsAside) return {};
  const FileId file = open(name, Mode::Read, true);
  Handle& h = handle(file);
  // The handle owns the feed, so the pointer returned is good until the file is closed.
  h.feed = std::make_unique<Handle::Feed>(h);
  return {file, h.feed.get()};
}

// Turns a finished read aside into the read the program would have made, journal line included. It
// refuses when the feed has not reached its end, the name leads to another path, or the size
// differs: a feed that ended at 500 bytes is no use once the file holds 520.
bool MemoryFiles::takeAsRead(FileId file, std::string_view name) {
  auto it = handles_.find(file);
  if (it == handles_.end() || !it->second->feed || !it->second->sizeAtEnd) return false;
  Handle& h = *it->second;
  const std::string path = resolve(name);
  if (path != h.path || *h.sizeAtEnd != h.bytes->size()) return false;
  journal_.push_back("read " + path);
  ++takenAside;
  return true;
}
FileId MemoryFiles::openReplace(std::string_view name) { return open(name, Mode::Replace); }
FileId MemoryFiles::openAppend(std::string_view name) { return open(name, Mode::Append); }

MemoryFiles::Handle& MemoryFiles::handle(FileId file) {
  auto it = handles_.find(file);
  if (it == handles_.end()) throw RunError(errnum::BadFileNumber);
  return *it->second;
}

bool MemoryFiles::nextLine(FileId file, std::string_view& line) {
  Handle& h = handle(file);
  if (h.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  // Set even if no line comes back, since startAt must refuse once reading has been tried.
  h.begun = true;
  const bool more = h.reader->next(line);
  if (!more) h.ended = true;
  return more;
}

std::size_t MemoryFiles::nextLines(FileId file, std::span<std::string_view> lines) {
  Handle& h = handle(file);
  if (h.mode != Mode::Read) throw RunError(errnum::BadFileNumber);
  // An empty span must not reach the reader: its 0 would be taken for the end of the file.
  return lines.empty() ? 0 : h.nextLines(lines);
}

void MemoryFiles::write(FileId file, std::string_view bytes) {
  Handle& h = handle(file);
  if (h.mode == Mode::Read) throw RunError(errnum::BadFileNumber);
  // Thrown before anything is appended, so a failed write leaves no part of its bytes.
  if (auto f = writeFailures_.find(h.path); f != writeFailures_.end()) throw RunError(f->second);
  files_[h.path].append(bytes);
}

bool MemoryFiles::lacksFinalLineEnd(FileId file) {
  const std::string& bytes = files_[handle(file).path];
  return !bytes.empty() && bytes.back() != '\n';
}

void MemoryFiles::close(FileId file) {
  // Called for its exception: erasing an unknown id would otherwise pass unnoticed.
  handle(file);
  handles_.erase(file);
}

void MemoryFiles::closeAll() { handles_.clear(); }

namespace {
// Limits both the opening bytes that identify digests and the longest range digestOf accepts.
constexpr std::uint64_t kMostDigested = 4096;
}  // namespace

// An unsuitable handle gives an empty identity here, where the reading calls throw. The digest
// covers the first 4096 bytes at most, so growth past them changes the size and not the digest.
LogIdentity MemoryFiles::identify(FileId file) {
  const auto it = handles_.find(file);
  if (it == handles_.end() || it->second->mode != Mode::Read) return {};
  const Handle& h = *it->second;
  const std::string& bytes = *h.bytes;
  return {1, inodes_[h.path], bytes.size(),
          digest(std::string_view(bytes).substr(0, kMostDigested))};
}

std::uint64_t MemoryFiles::digestOf(FileId file, std::uint64_t from, std::uint64_t to) {
  const auto it = handles_.find(file);
  if (it == handles_.end()) return 0;
  const Handle& h = *it->second;
  // `to < from` comes first, so the subtraction cannot wrap. A range of 4096 bytes is accepted and
  // one of 4097 gives 0.
  if (h.mode != Mode::Read || to < from || to - from > kMostDigested || to > h.bytes->size()) {
    return 0;
  }
  return digest(std::string_view(*h.bytes).substr(from, to - from));
}

// Moves the start of reading, and must come before the first read. With offset 100 and
// `skipStampLineEnd`, bytes 100 and 101 must be CR LF and reading starts at 102. A start equal to
// the size is allowed and leaves nothing to read.
bool MemoryFiles::startAt(FileId file, std::uint64_t offset, bool skipStampLineEnd) {
  const auto it = handles_.find(file);
  if (it == handles_.end()) return false;
  Handle& h = *it->second;
  if (h.mode != Mode::Read || h.begun) return false;
  const std::string& bytes = *h.bytes;
  const std::uint64_t start = offset + (skipStampLineEnd ? 2 : 0);
  // The first test catches an offset so large that adding 2 wraps. The second keeps the offset
  // within the bytes, without which compare would throw.
  if (start < offset || start > bytes.size()) return false;
  if (skipStampLineEnd && bytes.compare(offset, 2, "\r\n") != 0) return false;
  h.start = start;
  h.source = std::make_unique<StringSource>(bytes, start);
  h.reader = std::make_unique<LineReader>(*h.source, blockSize);
  h.reader->searchLongLinesFor(longLineTexts_);
  return true;
}

TextEnd MemoryFiles::textEnd(FileId file) {
  const auto it = handles_.find(file);
  if (it == handles_.end() || it->second->mode != Mode::Read || !it->second->ended) return {};
  const Handle& h = *it->second;
  const LineReader::Stop stop = h.reader->stop();
  // The reader counts from where it began, so the start is added to give a position in the file: a
  // start of 102 and a stop at 50 give 152.
  return {h.start + stop.offset, stop.lastLineUnended};
}

void MemoryFiles::changeDir(std::string_view dir) {
  if (dir.empty()) throw RunError(errnum::PathNotFound);
  const std::string path = resolve(dir);
  // Journalled before the check, so a failed change is recorded as well; the current directory
  // then stays as it was.
  journal_.push_back("cd " + path);
  if (!dirs_.count(path)) throw RunError(errnum::PathNotFound);
  cwd_ = path;
}

}  // namespace tallyrix::testing
