#include "engine/cache/schema.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/cache/pop_seen.hpp"
#include "store/replace_file.hpp"
#include "store/store_io.hpp"

namespace tovra {
namespace fs = std::filesystem;

const std::string_view kCacheSchema = R"sql(
CREATE TABLE IF NOT EXISTS envelopes (
    account_id  TEXT    NOT NULL,
    folder      TEXT    NOT NULL,
    uid         INTEGER NOT NULL,
    message_id  TEXT    NOT NULL DEFAULT '',
    thread_id   TEXT    NOT NULL DEFAULT '',
    subject     TEXT    NOT NULL DEFAULT '',
    from_name   TEXT    NOT NULL DEFAULT '',
    from_addr   TEXT    NOT NULL DEFAULT '',
    to_json     TEXT    NOT NULL DEFAULT '[]',
    date        INTEGER NOT NULL DEFAULT 0,
    size        INTEGER NOT NULL DEFAULT 0,
    flags       INTEGER NOT NULL DEFAULT 0,
    preview     TEXT    NOT NULL DEFAULT '',
    PRIMARY KEY (account_id, folder, uid)
);
CREATE INDEX IF NOT EXISTS envelopes_by_date ON envelopes (account_id, folder, date DESC);
CREATE INDEX IF NOT EXISTS envelopes_by_thread ON envelopes (account_id, thread_id);

CREATE TABLE IF NOT EXISTS bodies (
    account_id  TEXT    NOT NULL,
    folder      TEXT    NOT NULL,
    uid         INTEGER NOT NULL,
    raw         BLOB    NOT NULL,
    fetched_at  INTEGER NOT NULL,
    PRIMARY KEY (account_id, folder, uid)
);

CREATE TABLE IF NOT EXISTS folder_state (
    account_id   TEXT    NOT NULL,
    folder       TEXT    NOT NULL,
    uid_validity INTEGER NOT NULL DEFAULT 0,
    uid_next     INTEGER NOT NULL DEFAULT 0,
    total        INTEGER NOT NULL DEFAULT 0,
    unseen       INTEGER NOT NULL DEFAULT 0,
    synced_at    INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (account_id, folder)
);

-- POP3 accounts: which permanent ids we already pulled down.
CREATE TABLE IF NOT EXISTS pop_seen (
    account_id  TEXT    NOT NULL,
    uidl        TEXT    NOT NULL,
    uid         INTEGER NOT NULL,
    PRIMARY KEY (account_id, uidl)
);
-- Each message of an account has a number of its own: its body and summary
-- are stored under it.
CREATE UNIQUE INDEX IF NOT EXISTS pop_seen_by_uid ON pop_seen (account_id, uid);

CREATE TABLE IF NOT EXISTS contacts (
    account_id  TEXT    NOT NULL,
    address     TEXT    NOT NULL,
    name        TEXT    NOT NULL DEFAULT '',
    seen_count  INTEGER NOT NULL DEFAULT 1,
    last_seen   INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (account_id, address)
);

CREATE TABLE IF NOT EXISTS events (
    account_id  TEXT    NOT NULL,
    uid         TEXT    NOT NULL,
    json        TEXT    NOT NULL,
    starts_at   INTEGER NOT NULL,
    ends_at     INTEGER NOT NULL,
    PRIMARY KEY (account_id, uid)
);
CREATE INDEX IF NOT EXISTS events_by_start ON events (starts_at);

CREATE TABLE IF NOT EXISTS auto_replied (
    account_id  TEXT    NOT NULL,
    address     TEXT    NOT NULL,
    replied_at  INTEGER NOT NULL,
    PRIMARY KEY (account_id, address)
);

-- Each account's folder list as last listed, as JSON: what the folder pane
-- shows while the server cannot be reached.
CREATE TABLE IF NOT EXISTS known_folders (
    account_id  TEXT    NOT NULL PRIMARY KEY,
    folders     TEXT    NOT NULL,
    listed_at   INTEGER NOT NULL
);

-- Per folder, the UIDs (a JSON list) this program marked \Deleted that a
-- server without UIDPLUS could not remove on their own.
CREATE TABLE IF NOT EXISTS left_marked (
    account_id   TEXT    NOT NULL,
    folder       TEXT    NOT NULL,
    uid_validity INTEGER NOT NULL,
    uids         TEXT    NOT NULL,
    PRIMARY KEY (account_id, folder)
);

-- Each change this cache's programs made to a message's row (flags set, the
-- row removed), numbered across the file, so that a refresh that read the
-- server before the change does not write its older view over it.
CREATE TABLE IF NOT EXISTS local_changes (
    seq         INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id  TEXT    NOT NULL,
    folder      TEXT    NOT NULL,
    uid         INTEGER NOT NULL,
    seen        INTEGER,
    flagged     INTEGER,
    removed     INTEGER NOT NULL DEFAULT 0,
    made_at     INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS local_changes_by_folder ON local_changes (account_id, folder, seq);

-- How many times each account was saved or deleted, by either program: work
-- begun before a change writes nothing (account_versions.hpp).
CREATE TABLE IF NOT EXISTS account_versions (
    account_id  TEXT    NOT NULL PRIMARY KEY,
    version     INTEGER NOT NULL
);

-- Folders whose rows were dropped because their UIDs name other messages
-- now; no action by UID runs in one until it is listed again.
CREATE TABLE IF NOT EXISTS cleared_folders (
    account_id  TEXT    NOT NULL,
    folder      TEXT    NOT NULL,
    PRIMARY KEY (account_id, folder)
);

-- What tovramail's own last listing of each folder showed: its UIDs name
-- messages of that mailbox only, whatever the desktop listed since.
CREATE TABLE IF NOT EXISTS cli_listings (
    account_id       TEXT    NOT NULL,
    folder           TEXT    NOT NULL,
    uid_validity     INTEGER NOT NULL,
    account_version  INTEGER NOT NULL,
    PRIMARY KEY (account_id, folder)
);
)sql";

namespace {

Result<std::int64_t> read_user_version(CacheConnection& db) {
  auto statement = db.prepare("PRAGMA user_version");
  if (!statement) return std::move(statement).take_error();
  auto row = statement->step();
  if (!row) return std::move(row).take_error();
  return *row ? statement->column_int64(0) : std::int64_t{0};
}

bool has_table(CacheConnection& db, std::string_view table) {
  auto statement = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!statement) return false;
  statement->bind(1, table);
  auto row = statement->step();
  return row && *row;
}

// Gives a new file its tables, and an older one those added since and its
// rows made fit for the new indexes; nothing else they hold changes. One
// write transaction, so two programs opening an older file at once upgrade
// it once.
Status upgrade_layout(CacheConnection& db) {
  auto tx = sqlite::Transaction::begin_immediate(db);
  if (!tx) return std::move(tx).take_error();
  Result<std::int64_t> version = read_user_version(db);
  if (!version) return std::move(version).take_error();
  if (*version >= kCacheSchemaVersion) return {};  // the other program did it meanwhile
  // Up to layout 3 two fetches could give two POP3 messages one number; what
  // is stored under it stays with the one recorded first. Layout 4 gave the
  // others new numbers with nothing stored under them, and they were never
  // downloaded again. Either way they are forgotten, to be downloaded again.
  if (*version < 4 && has_table(db, "pop_seen")) {
    if (auto forgotten = forget_shared_pop_uids(db); !forgotten) return forgotten;
  } else if (*version == 4) {
    if (auto forgotten = forget_renumbered_pop_uids(db); !forgotten) return forgotten;
  }
  if (auto applied = db.exec(kCacheSchema); !applied) return applied;
  if (auto stamped = db.exec("PRAGMA user_version = " + std::to_string(kCacheSchemaVersion)); !stamped) {
    return stamped;
  }
  return tx->commit();
}

// Journal, durability, layout check and tables on an open connection.
Status prepare_cache(CacheConnection& db) {
  if (auto set = db.set_busy_timeout(kCacheBusyTimeoutMs); !set) return set;

  // A file system without shared memory cannot use the write-ahead journal;
  // SQLite then keeps its rollback journal, which still works, only with less
  // concurrency. Either pragma failing leaves the cache usable.
  (void)db.exec("PRAGMA journal_mode = WAL");
  (void)db.exec("PRAGMA synchronous = NORMAL");

  // The layout's version is kept in the file, so a future change of the
  // tables never meets an older or newer file without noticing.
  Result<std::int64_t> version = read_user_version(db);
  if (!version) return fail_again(version, "could not prepare the local cache: " + version.error());
  if (*version > kCacheSchemaVersion) {
    return fail("could not prepare the local cache: it was made by a newer version of the program (layout " +
                std::to_string(*version) + ", this program knows " + std::to_string(kCacheSchemaVersion) + ")");
  }
  // A file stamped with this layout got every table before its stamp, so
  // the statements are parsed only for a new or older file.
  if (*version < kCacheSchemaVersion) {
    if (auto upgraded = upgrade_layout(db); !upgraded) {
      return fail_again(upgraded, "could not prepare the local cache: " + upgraded.error());
    }
  }
  return {};
}

constexpr std::string_view kNewCacheInfix = ".new-";
// SQLite's files beside a database, which a killed creator leaves too.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};
// The maker of a new cache holds its lock on a file of its own beside it,
// never on the database: once linked into place the database is the live
// cache, and closing a descriptor of it would drop the locks SQLite holds on
// it for every connection of the process.
constexpr std::string_view kMakerLockSuffix = ".lock";

void remove_with_side_files(const std::string& database) {
  ::unlink(database.c_str());
  for (const char* side : kSideFiles) ::unlink((database + side).c_str());
}

// The lock file of a new cache's maker, locked for as long as the cache is
// being made, so that a start meanwhile tells it from one a killed program
// left (sweep_unfinished_caches). Its name without the suffix is the private
// name of the new database. -1 with errno set when none can be made.
int create_maker_lock(std::string& lock_name, const fs::path& path) {
  for (;;) {
    lock_name = path.string() + std::string(kNewCacheInfix) + "XXXXXX" + std::string(kMakerLockSuffix);
    const int fd = ::mkstemps(lock_name.data(), static_cast<int>(kMakerLockSuffix.size()));
    if (fd < 0) return -1;
    // A sweep may take the lock of a file this new first and remove it.
    if (::flock(fd, LOCK_EX) == 0 && is_file_at(fd, lock_name)) return fd;
    ::close(fd);
  }
}

// Removes the private files of caches whose makers were killed: no live
// maker holds their lock. SQLite's files beside them go too. Only lock
// files are opened here, never a database.
void sweep_unfinished_caches(const fs::path& config_dir) {
  const std::string prefix = std::string(kCacheFileName) + std::string(kNewCacheInfix);
  std::vector<std::string> databases;
  std::error_code ec;
  for (fs::directory_iterator it(config_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    if (name.ends_with(kMakerLockSuffix)) name.resize(name.size() - kMakerLockSuffix.size());
    for (const char* side : kSideFiles) {
      if (name.ends_with(side)) name.resize(name.size() - std::strlen(side));
    }
    if (std::find(databases.begin(), databases.end(), name) == databases.end()) databases.push_back(name);
  }
  for (const std::string& name : databases) {
    const std::string database = (config_dir / name).string();
    // A maker makes its lock before its database and removes it after, so
    // a database without one has no maker left.
    const int lock = lock_file_at(database + std::string(kMakerLockSuffix), /*wait=*/false);
    if (lock < 0) continue;  // its maker is at work
    remove_with_side_files(database);
    ::unlink((database + std::string(kMakerLockSuffix)).c_str());
    ::close(lock);
  }
}

// A new cache is made whole under a private name and then linked into place,
// so it is in write-ahead mode from its first byte: switching a fresh file to
// WAL would first write its header through a rollback journal, with a round
// of disk flushes, and another program never meets a half-made cache. link()
// refuses to replace a name, so of two programs creating the cache at once
// one wins and the other uses the winner's file. Nothing here keeps a
// descriptor of the database once it is in place.
// for_space is set when it failed for want of disk space.
Status create_cache_file(const std::filesystem::path& path, bool& for_space) {
  std::string lock_name;
  const int lock = create_maker_lock(lock_name, path);
  if (lock < 0) {
    for_space = errno == ENOSPC;
    return fail(system_error_text(errno));
  }
  const std::string private_name = lock_name.substr(0, lock_name.size() - kMakerLockSuffix.size());
  Status made = [&]() -> Status {
    // Private from its first byte whatever the umask; no connection can be
    // open to a file this new, so its descriptor may be closed at once.
    const int fd = ::open(private_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      for_space = errno == ENOSPC;
      return fail(system_error_text(errno));
    }
    ::close(fd);
    auto opened = sqlite::Database::open(private_name);
    if (!opened) return std::move(opened).take_error();
    CacheConnection db = std::move(opened).value();
    // Nothing in an empty private file needs a journal; the header is then
    // written once, already naming the write-ahead journal.
    (void)db.exec("PRAGMA journal_mode = OFF");
    if (auto prepared = prepare_cache(db); !prepared) {
      for_space = db.failed_for_space();
      return prepared;
    }
    return {};
  }();  // the connection to the private file is closed before it is linked
  if (made && ::link(private_name.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    for_space = errno == ENOSPC;
    made = fail(system_error_text(errno));
  }
  remove_with_side_files(private_name);
  ::unlink(lock_name.c_str());
  ::close(lock);
  return made;
}

// The cache holds mail: it is kept private to the user whatever the umask.
// SQLite gives its write-ahead and shared-memory files the mode of the
// database file; ones left by an older run are made private here too. The
// modes are set by path: another connection of this process may hold the
// file, and closing any descriptor of it would drop that connection's locks.
Status make_cache_private(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return fail("could not open the mail cache " + path.string() + ": " + system_error_text(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return fail("could not open the mail cache " + path.string() + ": " + system_error_text(EISDIR));
  }
  if ((info.st_mode & 0777) != 0600) ::chmod(path.c_str(), 0600);
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path side = path;
    side += suffix;
    ::chmod(side.c_str(), 0600);  // missing is fine
  }
  return {};
}

// True when the file system holding path (or its nearest folder that is
// there) has no block or no file left for this user.
bool file_system_full(fs::path path) {
  if (path.empty()) path = ".";
  std::error_code ec;
  while (!fs::exists(path, ec) && path.has_relative_path() && path != path.parent_path()) path = path.parent_path();
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return false;
  return (info.f_blocks > 0 && info.f_bavail == 0) || (info.f_files > 0 && info.f_favail == 0);
}

// What SQLite or the system says of a full disk ("disk I/O error") does not
// tell anyone what to do: the failure is said as a full disk instead.
Error cache_failure(const fs::path& config_dir, Error error, bool for_space) {
  if (!for_space && !file_system_full(config_dir)) return error;
  return fail("the disk holding " + config_dir.string() +
              " is full, so the local cache cannot be used; free some space on it and try again");
}

}  // namespace

Result<CacheConnection> open_cache(const std::filesystem::path& config_dir) {
  // Openings in one process go one at a time (the desktop opens its second
  // connection from another thread), so one thread's sweep or making of a
  // new cache never runs beside another's opening.
  static std::mutex opening;
  std::lock_guard one_at_a_time(opening);
  std::error_code ec;
  if (fs::exists(config_dir, ec) && !fs::is_directory(config_dir, ec)) {
    return fail("the configuration folder " + config_dir.string() + " is a file, not a folder");
  }
  if (auto made = create_folder(config_dir); !made) {
    return cache_failure(config_dir, std::move(made).take_error(), false);
  }

  sweep_unfinished_caches(config_dir);
  const fs::path path = config_dir / kCacheFileName;
  if (!fs::exists(path, ec) && !ec) {
    bool for_space = false;
    if (auto created = create_cache_file(path, for_space); !created) {
      return cache_failure(config_dir, fail_again(created, "could not open the mail cache " + path.string() + ": " + created.error()),
                           for_space);
    }
  }
  if (auto made = make_cache_private(path); !made) return std::move(made).take_error();
  auto opened = sqlite::Database::open(path);
  if (!opened) {
    return cache_failure(config_dir, fail_again(opened, "could not open the mail cache " + path.string() + ": " + opened.error()),
                         false);
  }
  CacheConnection db = std::move(opened).value();
  if (auto prepared = prepare_cache(db); !prepared) {
    return cache_failure(config_dir, std::move(prepared).take_error(), db.failed_for_space());
  }
  return db;
}

}  // namespace tovra
