#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "history/history_store.h"
#include "history/sqlite_history.h"
#include "platform/dir_trust.h"
#include "platform/host_path.h"

namespace tallyrix {

namespace {

// Long enough for a dashboard's query to end, short enough that a run
// started by cron beside a program that keeps the history says so at once.
constexpr int kBusyMillis = 2000;

// What SQLite keeps beside a database while it is open, and after a crash.
constexpr std::array<const char*, 3> kSidecars = {"-wal", "-shm", "-journal"};

constexpr const char* kRestore = "; restore it from a backup or name another history";

[[noreturn]] void refuse(const std::string& label, const std::string& reason) {
  throw HistoryRefused("tallyrix: " + label + ": " + reason);
}

std::string nameOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Connection {
  sqlite3* db = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (db != nullptr) sqlite3_close_v2(db);
  }
  sqlite3* release() {
    sqlite3* taken = db;
    db = nullptr;
    return taken;
  }
};

// SQLite creates and opens the journal files beside a database by name, at
// moments of its own choosing; it follows no link there, but takes any file
// it finds and reads a journal's pages into the database. In a directory
// others may write to, every file it opens is held to what a write target
// there must be, at the open itself, so that another user's file put there
// after the checks below fails the open instead of being read or written.
using OpenCall = int (*)(const char*, int, int);
OpenCall plainOpen = nullptr;

int guardedOpen(const char* path, int flags, int mode) {
  DirTrust dir = trustOf(path);
  if (!dir.shared) return plainOpen(path, flags, mode);
  int fd = plainOpen(path, flags | O_NOFOLLOW, mode);
  if (fd < 0) return fd;
  struct stat st;
  if (::fstat(fd, &st) == 0 &&
      (S_ISDIR(st.st_mode) ||
       (S_ISREG(st.st_mode) && trustedOwner(st.st_uid, dir) && st.st_nlink <= 1))) {
    return fd;
  }
  ::close(fd);
  errno = EACCES;
  return -1;
}

void guardOpens() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr) return;
    plainOpen = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
    if (plainOpen != nullptr)
      vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&guardedOpen));
  });
}

std::string sqliteReason(int rc, sqlite3* db) {
  // A backup's failure is the code it returns; the source connection
  // keeps only the system's error behind it.
  std::string said =
      db != nullptr && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "another program is using it (" + said + "); try again once it has finished";
    case SQLITE_NOTADB:
      return "not a tallyrix history (" + said + ")";
    case SQLITE_CORRUPT:
      return "damaged (" + said + ")" + kRestore;
    case SQLITE_CANTOPEN: {
      int err = db != nullptr ? sqlite3_system_errno(db) : 0;
      if (err == EACCES || err == ELOOP) {
        return "cannot be opened: a file beside it is a link or another user's file, in a "
               "directory others may write to";
      }
      return "cannot be opened (" + said +
             (err != 0 ? std::string(": ") + std::strerror(err) : "") + ")";
    }
    default:
      return said;
  }
}

// Opens and readies a connection, raising HistoryRefused when SQLite cannot.
void openConnection(const std::string& label, Connection& c, const std::string& name, int flags) {
  int rc = sqlite3_open_v2(name.c_str(), &c.db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) refuse(label, sqliteReason(rc, c.db));
  sqlite3_extended_result_codes(c.db, 1);
  sqlite3_busy_timeout(c.db, kBusyMillis);
  try {
    execSql(c.db, "PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY");
  } catch (const SqliteFailure& failure) {
    refuse(label, sqliteReason(failure.code, c.db));
  }
}

void checkHistory(const std::string& label, sqlite3* db) {
  std::string reason;
  try {
    reason = historyRefusal(db);
  } catch (const SqliteFailure& failure) {
    refuse(label, sqliteReason(failure.code, db));
  }
  if (!reason.empty()) refuse(label, reason);
}

void begin(const std::string& label, sqlite3* db, const char* sql) {
  try {
    execSql(db, sql);
  } catch (const SqliteFailure& failure) {
    refuse(label, sqliteReason(failure.code, db));
  }
}

std::unique_ptr<HistoryStore> emptyHistory(std::string label) {
  Connection c;
  openConnection(label, c, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  begin(label, c.db, "BEGIN IMMEDIATE");
  try {
    createHistorySchema(c.db);
  } catch (const SqliteFailure& failure) {
    refuse(label, sqliteReason(failure.code, c.db));
  }
  return storeOver(c.release(), std::move(label));
}

bool present(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The name of `path` after links are followed, where they may be: a
// history's journal files lie beside the file it is, not beside a link to
// it, so that is the directory to be trusted.
std::string settledPath(const std::string& label, const std::string& hostPath) {
  if (hostPath.empty()) refuse(label, "an empty name");
  std::string path = absolutePath(hostPath);
  if (path.empty()) refuse(label, "the current directory cannot be had");
  DirTrust dir = trustOf(path);
  LinkLook look = lookAtLink(path, dir);
  if (!look.isLink) return path;
  if (!look.followable) {
    refuse(label,
           "a link that another user may have put in a directory others may write to; name the "
           "history's own file");
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    int err = errno;
    refuse(label, err == ENOENT
                      ? "a link to a file that does not exist; a new history is made "
                        "only under its own name"
                      : std::string("a link that cannot be followed: ") + std::strerror(err));
  }
  std::string resolved = real;
  std::free(real);
  return resolved;
}

DirTrust knownDirectory(const std::string& label, const std::string& path) {
  DirTrust dir = trustOf(path);
  if (dir.known) return dir;
  struct stat st;
  int err = ::stat(parentOf(path).c_str(), &st) == 0 ? 0 : errno;
  refuse(label, err == ENOENT
                    ? "its directory does not exist"
                    : std::string("its directory cannot be looked at: ") + std::strerror(err));
}

void checkFile(const std::string& label, const struct stat& st, const DirTrust& dir) {
  if (S_ISLNK(st.st_mode)) refuse(label, "a link put there while it was being looked at");
  if (!S_ISREG(st.st_mode)) refuse(label, "not a regular file");
  if (dir.shared && !trustedOwner(st.st_uid, dir)) {
    refuse(label,
           "another user's file in a directory others may write to; a history there must be "
           "yours or the directory owner's");
  }
  if (dir.shared && st.st_nlink > 1)
    refuse(label, "a file with other names in a directory others may write to");
}

// A journal file SQLite would read into the history must be one that
// nobody else could have put there; one without the history is a leftover
// that a new history must not start from.
void checkSidecars(const std::string& label, const std::string& path, bool exists,
                   const DirTrust& dir) {
  for (const char* suffix : kSidecars) {
    struct stat st;
    if (!present(path + suffix, st)) continue;
    std::string name = nameOf(path) + suffix;
    if (!exists) {
      refuse(label, name + " is there without the history; remove it if no program is using it");
    }
    if (dir.shared && (!S_ISREG(st.st_mode) || !trustedOwner(st.st_uid, dir) || st.st_nlink > 1)) {
      refuse(label, name +
                        " beside it is a link or another user's file, in a directory others "
                        "may write to");
    }
  }
}

std::uint32_t bigEndian(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// What the first 100 bytes say, read before SQLite is let near the file:
// SQLite would take an empty file for a new database and write into it,
// and reads a truncated one as far as it goes.
void checkHeader(const std::string& label, const std::string& path, const struct stat& looked,
                 bool walHoldsPages) {
  if (looked.st_size == 0) {
    refuse(label,
           "an empty file, not a history; remove it and the next run makes a new history there");
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) refuse(label, std::string("cannot be read: ") + std::strerror(errno));
  unsigned char header[100] = {};
  ssize_t got = ::pread(fd, header, sizeof header, 0);
  int err = errno;
  struct stat st;
  bool same = ::fstat(fd, &st) == 0 && st.st_dev == looked.st_dev && st.st_ino == looked.st_ino;
  ::close(fd);
  if (got < 0) refuse(label, std::string("cannot be read: ") + std::strerror(err));
  if (!same) refuse(label, "replaced while it was being looked at");
  static constexpr char kMagic[] = "SQLite format 3";
  if (got < static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    refuse(label, "not a tallyrix history (no SQLite database); name another file");
  }
  std::uint32_t pageSize = bigEndian(header + 16, 2);
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
    refuse(label, std::string("damaged (its header gives no page size)") + kRestore);
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size % pageSize != 0)
    refuse(label, std::string("truncated (it ends inside a page)") + kRestore);
  // The page count in the header holds only while its change counter is
  // the one it was written with, and tells the file's size only when no
  // -wal holds pages: a checkpoint that stopped (a kill, a power cut)
  // after the first page leaves the rest of them there, where SQLite
  // reads them, and its quick check finds any that are missing.
  if (!walHoldsPages && bigEndian(header + 24, 4) == bigEndian(header + 92, 4)) {
    std::uint64_t pages = bigEndian(header + 28, 4);
    if (pages * pageSize > size) {
      refuse(label, "truncated (its header counts " + std::to_string(pages) +
                        " pages, the file holds " + std::to_string(size / pageSize) + ")" +
                        kRestore);
    }
  }
  if (bigEndian(header + 68, 4) != kHistoryApplicationId)
    refuse(label, "an SQLite database of another program, not a tallyrix history");
}

void syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw SqliteFailure(SQLITE_IOERR, std::string("opening to sync: ") + std::strerror(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw SqliteFailure(SQLITE_IOERR, std::string("syncing: ") + std::strerror(err));
}

// A new history is made whole beside its name and then given the name
// without replacing anything, so that a crash leaves no history or a
// whole one, never the empty file that the next run would refuse.
void createHistoryFile(const std::string& label, const std::string& path) {
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST || attempt == 99)
      refuse(label, std::string("cannot be made: ") + std::strerror(errno));
  }
  try {
    {
      Connection c;
      openConnection(label, c, temp, SQLITE_OPEN_READWRITE);
      // Nothing but this run knows the file yet: no journal is needed.
      execSql(c.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = FULL; BEGIN");
      createHistorySchema(c.db);
      execSql(c.db, "COMMIT; PRAGMA journal_mode = WAL");
    }
    syncPath(temp, 0);
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) {
        // Another run made it first; that one is opened, as any other.
        ::unlink(temp.c_str());
        return;
      }
      if (errno != EINVAL && errno != ENOSYS)
        throw SqliteFailure(SQLITE_IOERR, std::string("naming it: ") + std::strerror(errno));
      if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        throw SqliteFailure(SQLITE_IOERR, std::string("naming it: ") + std::strerror(errno));
      ::unlink(temp.c_str());
    }
    syncPath(parentOf(path), O_DIRECTORY);
  } catch (const SqliteFailure& failure) {
    ::unlink(temp.c_str());
    refuse(label, std::string("cannot be made: ") + failure.what());
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

void checkWritable(const std::string& label, const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    refuse(label, std::string("cannot be written: ") + std::strerror(errno));
  if (::faccessat(AT_FDCWD, parentOf(path).c_str(), W_OK, AT_EACCESS) != 0) {
    refuse(label, std::string("its directory cannot be written, where SQLite keeps the "
                              "history's journal: ") +
                      std::strerror(errno));
  }
}

std::string uriOf(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::strchr("-._~/", c) != nullptr) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

bool copyInto(sqlite3* into, sqlite3* from) {
  sqlite3_backup* backup = sqlite3_backup_init(into, "main", from, "main");
  if (backup == nullptr) return false;
  int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  return rc == SQLITE_DONE;
}

// A read-only history is read into memory at once: the run then holds no
// lock on the file, and what it writes (a dry run counts as a run would)
// stays in the copy. SQLite reading a history in WAL mode opens, and makes
// when they are missing, its -wal and -shm files; when no -wal is there,
// no program has the history open and the file holds all of it, so it is
// read as an unchanging file instead, and read again the usual way should
// it have changed while it was read.
std::unique_ptr<HistoryStore> readOnlyCopy(std::string label, const std::string& path) {
  Connection memory;
  openConnection(label, memory, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  bool copied = false;
  struct stat before, after, wal;
  if (!present(path + "-wal", wal) && ::stat(path.c_str(), &before) == 0) {
    Connection file;
    openConnection(label, file, uriOf(path) + "?immutable=1",
                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    copied = copyInto(memory.db, file.db) && ::stat(path.c_str(), &after) == 0 &&
             sameFile(before, after) && !present(path + "-wal", wal);
  }
  if (!copied) {
    Connection file;
    openConnection(label, file, path, SQLITE_OPEN_READONLY);
    sqlite3_backup* backup = sqlite3_backup_init(memory.db, "main", file.db, "main");
    if (backup == nullptr) refuse(label, sqlite3_errmsg(memory.db));
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) refuse(label, sqliteReason(rc, file.db));
  }
  checkHistory(label, memory.db);
  begin(label, memory.db, "BEGIN IMMEDIATE");
  return storeOver(memory.release(), std::move(label));
}

// SQLite leaves the -wal and -shm it made for a connection that failed
// (a full disk fails the -shm's mapping) when that connection closes; a
// refused history must have nothing beside it that was not there. They
// are removed only while no connection uses them: each one holds a read
// lock on byte 128 of the -shm for as long as it does, and a -wal that
// holds anything is not this run's.
void removeJournalsLeftBy(const std::string& path, bool walWasThere) {
  const std::string shm = path + "-shm";
  const std::string wal = path + "-wal";
  int fd = ::open(shm.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 128;
  lock.l_len = 1;
  if (::fcntl(fd, F_SETLK, &lock) == 0) {
    struct stat st;
    if (!walWasThere && ::lstat(wal.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      ::unlink(wal.c_str());
    ::unlink(shm.c_str());
  }
  ::close(fd);
}

std::unique_ptr<HistoryStore> openForWriting(std::string label, const std::string& path) {
  Connection c;
  openConnection(label, c, path, SQLITE_OPEN_READWRITE);
  if (sqlite3_db_readonly(c.db, "main") == 1) refuse(label, "cannot be written (read-only)");
  checkHistory(label, c.db);
  // Only now may anything be written: a history made by this program
  // is in WAL mode already, and one that was set back is set again.
  begin(label, c.db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
  begin(label, c.db, "BEGIN IMMEDIATE");
  return storeOver(c.release(), std::move(label));
}

}  // namespace

std::unique_ptr<HistoryStore> openHistory(const std::string& hostPath, bool readOnly) {
  std::string label = "history " + hostPath + " (" + shownPath(hostPath) + ")";
  guardOpens();
  std::string path = settledPath(label, hostPath);
  DirTrust dir = knownDirectory(label, path);
  struct stat st;
  bool exists = present(path, st);
  if (!exists && errno != ENOENT)
    refuse(label, std::string("cannot be looked at: ") + std::strerror(errno));
  if (exists) checkFile(label, st, dir);
  checkSidecars(label, path, exists, dir);
  if (!exists) {
    if (readOnly) return emptyHistory(std::move(label));
    if (::faccessat(AT_FDCWD, parentOf(path).c_str(), W_OK, AT_EACCESS) != 0)
      refuse(label, std::string("cannot be made: ") + std::strerror(errno));
    createHistoryFile(label, path);
    if (!present(path, st))
      refuse(label, std::string("vanished once made: ") + std::strerror(errno));
    checkFile(label, st, dir);
  }
  struct stat wal;
  checkHeader(label, path, st,
              present(path + "-wal", wal) && S_ISREG(wal.st_mode) && wal.st_size > 0);
  if (readOnly) return readOnlyCopy(std::move(label), path);
  checkWritable(label, path);
  struct stat sidecar;
  const bool shmWasThere = present(path + "-shm", sidecar);
  const bool walWasThere = present(path + "-wal", sidecar);
  try {
    return openForWriting(std::move(label), path);
  } catch (const HistoryRefused&) {
    if (!shmWasThere) removeJournalsLeftBy(path, walWasThere);
    throw;
  }
}

std::unique_ptr<HistoryStore> memoryHistory() { return emptyHistory("history (in memory)"); }

}  // namespace tallyrix
