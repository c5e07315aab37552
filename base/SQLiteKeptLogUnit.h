#pragma once
// The file layer the programs open their databases through: the system's own, with one change
// at the close of a database's last connection. SQLite cuts the log to nothing there (its size
// limit is never negative), and freeing a log's blocks is the slowest step of that close, on a
// file system that discards freed blocks in particular: a stop closing a thousand databases
// spends seconds on it. Asked for, the layer leaves the log at its size and overwrites its
// header instead, which tells the next open that the log holds no frames. SQLite gets there only
// as the last connection, holding the database's exclusive lock, once every frame is copied into
// the database file and both files are synced, just where it would cut the log; the next writer
// starts the log at its head as after any cut, and the blocks already there serve it.
struct sqlite3;

namespace km {

// The name the layer is known by to sqlite3_open_v2; made known to SQLite at the first call.
const char* KeptLogFilesName();

// From now on the log of aHandle (opened through the layer) keeps its size when the connection's
// close would cut it to nothing; the header's overwrite goes unsynced, as the cut does. False
// when the connection has no log open through the layer (nothing written or read yet).
bool KeepLogSizeAtClose(sqlite3* aHandle);

}  // namespace km
