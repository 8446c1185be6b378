#pragma once
// The installation's run lock: one print run at a time writes and sends the job files of an
// installation, whichever program runs it (the program, `veldata print`, `veldata calibrate
// --send`). It is an operating-system lock on \VELDRANE\DATA\RUNLOCK.TXT, released by the
// system when its holder ends in any way, and on the data folder, which cannot be deleted
// under a run as the file can; the file names the holder (program, process, host) so that a
// run that finds the lock taken can say who has it. A link or a device planted as the lock
// file is refused, never written through.

#include <cstdint>
#include <string>

namespace talvorin {

class RunLock {
 public:
  // How long a run waits for the lock before it gives up.
  static constexpr std::int64_t kWaitMicros = 3'000'000;

  RunLock() = default;
  ~RunLock() { release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock, waiting up to waitMicros (on the clock of the file environment). False
  // when another run kept it, with holder() naming that run, or when the lock file cannot be
  // opened, with error() saying why.
  bool acquire(std::int64_t waitMicros = kWaitMicros);
  void release();
  bool held() const { return fd_ >= 0 && held_; }

  // The run holding the lock as its file names it ("talvorin, process 4242 on ws1"); empty
  // when it names none.
  const std::string& holder() const { return holder_; }
  const std::string& error() const { return error_; }

  // What the operator is told when acquire() failed.
  std::string busyMessage() const;

 private:
  int fd_ = -1;
  int folderFd_ = -1;
  bool held_ = false;
  std::string holder_;
  std::string error_;
};

// "talvorin, process 4242 on ws1": this process as a lock names it.
std::string thisRunHolder();

}  // namespace talvorin
