// The store's file layer: SQLite's default one, with a commit's log frames written at once.
#include "helper/sql/store_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace ov::helper {

namespace {

// SQLite writes each log frame as its 24-byte header and then its page. A commit's last frame
// carries the database's size in pages in header bytes 4 to 7; every other frame carries 0.
constexpr int kFrameHeader = 24;
// Frames of a transaction too large for the page cache are kept back up to this size.
constexpr std::size_t kMaxKept = std::size_t{4} << 20;
// The default layer writes less than 128 KiB a call.
constexpr std::size_t kMaxWrite = std::size_t{124} << 10;

struct File {
  sqlite3_file base;             // what SQLite holds: this layer's methods
  sqlite3_file* real = nullptr;  // the default layer's file, stored right after this struct
  bool log = false;
  const char* name = nullptr;  // a database file's, as its pager opened it
  // A database file and its write-ahead log, opened by one connection's pager.
  File* main = nullptr;
  File* wal = nullptr;
  // Log writes not yet made, contiguous from `kept_at`: they are written before the commit's
  // last frame write returns, and before any other call on the log or the shared-memory locks,
  // so no reader ever finds a frame the log's index names missing from the file.
  std::string kept;
  sqlite3_int64 kept_at = 0;
  bool last_frame = false;
};

File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

const sqlite3_io_methods* Real(File* f) { return f->real->pMethods; }

// What was kept back, written; kept still when the write fails, so the next call on the log
// tries again and fails as loudly.
int WriteKept(File* f) {
  if (!f || f->kept.empty()) return SQLITE_OK;
  for (std::size_t at = 0; at < f->kept.size(); at += kMaxWrite) {
    const std::size_t size = std::min(kMaxWrite, f->kept.size() - at);
    const int rc = Real(f)->xWrite(f->real, f->kept.data() + at, static_cast<int>(size),
                                   f->kept_at + static_cast<sqlite3_int64>(at));
    if (rc != SQLITE_OK) return rc;
  }
  f->kept.clear();
  f->last_frame = false;
  return SQLITE_OK;
}

// At the end of a transaction: what it could not write was never committed.
void WriteOrDropKept(File* f) {
  if (WriteKept(f) == SQLITE_OK) return;
  f->kept.clear();
  f->last_frame = false;
}

// Database files by the name pointer their pager opened them with, which is where
// sqlite3_filename_database points for that pager's log.
std::mutex mains_mu;
std::unordered_map<const char*, File*> mains;

int Close(sqlite3_file* file) {
  File* f = Of(file);
  const int kept_rc = WriteKept(f);
  const int rc = Real(f)->xClose(f->real);
  {
    std::lock_guard lock(mains_mu);
    if (f->main) f->main->wal = nullptr;
    if (f->wal) f->wal->main = nullptr;
    if (auto it = mains.find(f->name); f->name && it != mains.end() && it->second == f) {
      mains.erase(it);
    }
  }
  f->~File();
  return kept_rc != SQLITE_OK ? kept_rc : rc;
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  File* f = Of(file);
  if (!f->log) return Real(f)->xWrite(f->real, data, amount, offset);
  if (!f->kept.empty() && offset != f->kept_at + static_cast<sqlite3_int64>(f->kept.size())) {
    if (const int rc = WriteKept(f); rc != SQLITE_OK) return rc;
  }
  if (f->kept.empty()) f->kept_at = offset;
  const char* bytes = static_cast<const char*>(data);
  f->kept.append(bytes, static_cast<std::size_t>(amount));
  if (amount == kFrameHeader) {
    f->last_frame = std::memcmp(bytes + 4, "\0\0\0\0", 4) != 0;
    return SQLITE_OK;
  }
  if (f->last_frame || f->kept.size() >= kMaxKept) return WriteKept(f);
  return SQLITE_OK;
}

// Calls passed to the default layer's file; on a log, every call but a write first writes what
// was kept back.
template <auto method, class... Args>
int Pass(sqlite3_file* file, Args... args) {
  File* f = Of(file);
  return (Real(f)->*method)(f->real, args...);
}
template <auto method, class... Args>
int AfterKept(sqlite3_file* file, Args... args) {
  File* f = Of(file);
  if (const int rc = WriteKept(f); rc != SQLITE_OK) return rc;
  return (Real(f)->*method)(f->real, args...);
}

// The log index's locks and barrier belong to the database file: its log's kept writes are
// made before either, so a transaction that wrote frames and then rolled back leaves nothing to
// be written over a later writer's frames.
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  File* f = Of(file);
  // A lock is always given up, or other writers would wait for it forever.
  if (flags & SQLITE_SHM_UNLOCK) {
    WriteOrDropKept(f->wal);
  } else if (const int rc = WriteKept(f->wal); rc != SQLITE_OK) {
    return rc;
  }
  return Real(f)->xShmLock(f->real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) {
  File* f = Of(file);
  (void)WriteKept(f->wal);
  Real(f)->xShmBarrier(f->real);
}

// The methods of a file whose real one has `version`: SQLite tells the versions apart by what
// is there, so a file without shared memory must not seem to have it.
sqlite3_io_methods Methods(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = Close;
  m.xRead = AfterKept<&sqlite3_io_methods::xRead>;
  m.xWrite = Write;
  m.xTruncate = AfterKept<&sqlite3_io_methods::xTruncate>;
  m.xSync = AfterKept<&sqlite3_io_methods::xSync>;
  m.xFileSize = AfterKept<&sqlite3_io_methods::xFileSize>;
  m.xLock = AfterKept<&sqlite3_io_methods::xLock>;
  m.xUnlock = AfterKept<&sqlite3_io_methods::xUnlock>;
  m.xCheckReservedLock = Pass<&sqlite3_io_methods::xCheckReservedLock>;
  m.xFileControl = AfterKept<&sqlite3_io_methods::xFileControl>;
  m.xSectorSize = Pass<&sqlite3_io_methods::xSectorSize>;
  m.xDeviceCharacteristics = Pass<&sqlite3_io_methods::xDeviceCharacteristics>;
  if (version >= 2) {
    m.xShmMap = Pass<&sqlite3_io_methods::xShmMap>;
    m.xShmLock = ShmLock;
    m.xShmBarrier = ShmBarrier;
    m.xShmUnmap = Pass<&sqlite3_io_methods::xShmUnmap>;
  }
  if (version >= 3) {
    m.xFetch = AfterKept<&sqlite3_io_methods::xFetch>;
    m.xUnfetch = Pass<&sqlite3_io_methods::xUnfetch>;
  }
  return m;
}

const sqlite3_io_methods* MethodsFor(int version) {
  static const sqlite3_io_methods all[] = {Methods(1), Methods(2), Methods(3)};
  return &all[std::clamp(version, 1, 3) - 1];
}

sqlite3_vfs* base_vfs = nullptr;

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  File* f = new (file) File();
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  const int rc = base_vfs->xOpen(base_vfs, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK || !f->real->pMethods) {
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    f->~File();
    file->pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  f->base.pMethods = MethodsFor(f->real->pMethods->iVersion);
  if (!name) return SQLITE_OK;
  std::lock_guard lock(mains_mu);
  if (flags & SQLITE_OPEN_MAIN_DB) {
    f->name = name;
    mains[name] = f;
  } else if (flags & SQLITE_OPEN_WAL) {
    // A log whose database file is not known here is written through.
    if (auto it = mains.find(sqlite3_filename_database(name)); it != mains.end()) {
      f->log = true;
      f->main = it->second;
      it->second->wal = f;
    }
  }
  return SQLITE_OK;
}

}  // namespace

const char* StoreVfsName() {
  static sqlite3_vfs vfs;
  static const char* const name = [] {
    base_vfs = sqlite3_vfs_find(nullptr);
    vfs = *base_vfs;
    vfs.pNext = nullptr;
    vfs.zName = "ov-store";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + base_vfs->szOsFile;
    vfs.xOpen = Open;
    sqlite3_vfs_register(&vfs, 0);
    return vfs.zName;
  }();
  return name;
}

}  // namespace ov::helper
