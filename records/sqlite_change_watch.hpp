// The change watch of a SQLite record file: whether any connection may have committed since a
// moment noted earlier, read from the WAL-index header without a system call.
#pragma once

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace talvorin::sqlite {

// Tells, without a system call, whether any connection (of this or another program) may have
// committed to the file since a moment noted earlier. Every connection of a WAL database shares
// the wal-index: its header, kept twice, names the last committed frame, the WAL's salts and a
// change counter, and every commit rewrites it (second copy first, then the first). Reading the
// first copy, then the second, and finding them equal gives a consistent picture, the way SQLite
// itself reads it; a header equal to the one noted means nothing was committed in between.
// The header is read through SQLite's own mapping of the shared memory (the VFS's xShmMap on
// the connection's file), so no descriptor of ours ever touches the file's locks.
class ChangeWatch {
 public:
  static constexpr std::size_t kHeaderBytes = 48;
  using Header = std::array<std::uint64_t, kHeaderBytes / 8>;

  // Attaches to the shared memory of db's main file; stays detached (every read fails) when the
  // file is not in WAL mode or its VFS keeps no shared memory.
  void attach(sqlite3* db) {
    detach();
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return;
    if (file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
      return;
    }
    void volatile* region = nullptr;
    // Region 0 exists once the connection has read the file in WAL mode; bExtend = 0 never
    // creates anything.
    if (file->pMethods->xShmMap(file, 0, kRegionBytes, 0, &region) != SQLITE_OK || region == nullptr) return;
    header_ = static_cast<const volatile std::uint64_t*>(region);
  }
  void detach() { header_ = nullptr; }

  // The current header into out; false when it cannot be read consistently (a commit in
  // progress, a wal-index not yet built, no shared memory).
  bool read(Header& out) const {
    if (header_ == nullptr) return false;
    Header second;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = header_[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = header_[out.size() + i];
    if (out != second) return false;
    // isInit, the byte after iVersion, the padding word and iChange.
    unsigned char bytes[kHeaderBytes];
    std::memcpy(bytes, out.data(), sizeof bytes);
    return bytes[12] != 0;
  }

 private:
  static constexpr int kRegionBytes = 32768;  // the wal-index's fixed region size
  const volatile std::uint64_t* header_ = nullptr;
};

}  // namespace talvorin::sqlite
