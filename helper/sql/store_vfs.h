// The file layer the store's connections open their files through.
#pragma once

namespace ov::helper {

// SQLite's default file layer, except that the frames a commit appends to the write-ahead log
// reach the file in one write call instead of two a frame: the write turn made some fifty
// system calls a voucher. Registered at the first call; the name to pass to sqlite3_open_v2.
const char* StoreVfsName();

}  // namespace ov::helper
