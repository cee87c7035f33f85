#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "history/history_store.h"

namespace tallyrix {

// The number an SQLite database made by tallyrix carries in its header
// ("TlRx"), so that another program's database is told apart from ours
// before a single table of it is read.
inline constexpr std::uint32_t kHistoryApplicationId = 0x546c5278;
// The version of the tables docs/history.md describes.
inline constexpr int kHistorySchemaVersion = 1;

// An SQLite failure on the way, with SQLite's own words for it.
struct SqliteFailure : std::runtime_error {
  SqliteFailure(int rc, const std::string& what) : std::runtime_error(what), code(rc) {}
  int code;
};

// Runs `sql` (one or more statements without results), raising
// SqliteFailure when it fails.
void execSql(sqlite3* db, const char* sql);

// Makes the tables of an empty database and marks it as a history.
void createHistorySchema(sqlite3* db);

// Why the database is no history this program can use ("" when it is one):
// another program's, a newer schema, or damaged as PRAGMA quick_check sees.
std::string historyRefusal(sqlite3* db);

// The store over an open connection whose transaction is already begun;
// it owns the connection. `label` names the history in messages
// ("history FILE (HOSTPATH)").
std::unique_ptr<HistoryStore> storeOver(sqlite3* db, std::string label);

}  // namespace tallyrix
