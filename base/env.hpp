#pragma once
// The environment of the file runtime: the reads, writes, renames and removals of files, the
// listing of a directory and the clock, behind one small seam. The default works on the host file system and the system
// clock; tests install a variant (FailingEnv) that fails chosen operations as a full disk or a
// lost drive would, or stops the program at a chosen moment.

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

// A file open for reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes: the count read (0 at the end of the file), or -1 with `err` set.
  virtual long read(char* data, std::size_t size, int& err) = 0;
  // Goes back to the start of the same file (whatever has its name now); 0 or an errno
  // (ESPIPE where the file cannot go back).
  virtual int rewind() { return ESPIPE; }
};

// A file open for writing. Writes are buffered; each call returns 0 or the errno of the
// failure (a failure of buffered bytes shows at the latest in close()).
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual int append(std::string_view bytes) = 0;
  // Sends the buffered bytes to the file.
  virtual int flush() = 0;
  // Flushes and closes; the file is closed whatever the result.
  virtual int close() = 0;
};

enum class WriteMode {
  Replace,   // create, or empty an existing file
  MustBeNew, // create; an existing file is an error (EEXIST)
  Append,    // create, or add to the end of an existing file
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens the host path for reading; nullptr with `err` set when that fails.
  virtual std::unique_ptr<ReadableFile> openReadable(const std::string& path, int& err) = 0;
  // The names of the entries of a directory, "." and ".." left out; 0 or an errno.
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // Opens the host path for writing; nullptr with `err` set when that fails.
  virtual std::unique_ptr<WritableFile> openWritable(const std::string& path, WriteMode mode, int& err) = 0;
  // Gives `from` the name `to` in one step (replacing a file of that name); 0 or an errno.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Deletes a file; 0 or an errno.
  virtual int remove(const std::string& path) = 0;
  // Microseconds on a clock that never goes back (for time-outs and waits).
  virtual std::int64_t nowMicros() = 0;
  // Waits about `micros` microseconds.
  virtual void sleepMicros(std::int64_t micros) = 0;

  // The environment in use: the host's unless a test installed another.
  static Env& current();
  // The host's file system and clock.
  static Env& host();
};

// This process's number and the computer's name, as locks and per-program files name them.
long processId();
std::string hostName();
// Whether a process of that number runs on this computer.
bool processRunning(long pid);

// A file of this program's own that must not outlive it: removed by removeSignalExitFile(),
// which the terminal's handlers call when a signal (the terminal closing, a kill) ends the
// program, since no destructor or exit hook runs then. One file; a longer host path than the
// fixed buffer holds is not kept.
void setSignalExitFile(const std::string& hostPath);
// Removes that file; async-signal-safe (unlink of a fixed buffer only).
void removeSignalExitFile();

// Makes `env` the current environment until the guard ends (then the previous one again).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// One operation as FailingEnv sees it.
struct EnvOp {
  enum Kind { Open, Write, Rename, Remove };
  Kind kind;
  std::string path;     // the file written, renamed or removed (for a rename, its old name)
  std::string target;   // a rename's new name
  std::size_t offset = 0;  // a write: bytes already written to this file since it was opened
  std::size_t size = 0;    // a write: bytes in this call
};

// Wraps another environment and asks `decide` before every file operation: 0 lets it go
// through, an errno fails it (a write is cut at the bytes `allow` leaves through, as a disk
// that fills up keeps what fitted). The clock can be made to jump instead of wait.
class FailingEnv final : public Env {
 public:
  using Decide = std::function<int(const EnvOp& op, std::size_t& allow)>;

  explicit FailingEnv(Decide decide, Env& base = Env::host());

  // A disk that is full from the `afterBytes`-th byte written to a file whose host path ends
  // with `suffix` (ENOSPC).
  static Decide fullDiskAt(std::string suffix, std::size_t afterBytes = 0);

  // sleepMicros advances the clock instead of waiting.
  void useVirtualClock() { virtualClock_ = true; }

  // Reads and listings go to the wrapped environment unasked.
  std::unique_ptr<ReadableFile> openReadable(const std::string& path, int& err) override {
    return base_.openReadable(path, err);
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return base_.listDirectory(path, names);
  }
  std::unique_ptr<WritableFile> openWritable(const std::string& path, WriteMode mode, int& err) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  std::int64_t nowMicros() override;
  void sleepMicros(std::int64_t micros) override;

 private:
  Decide decide_;
  Env& base_;
  bool virtualClock_ = false;
  std::int64_t clockOffset_ = 0;
};

}  // namespace talvorin
