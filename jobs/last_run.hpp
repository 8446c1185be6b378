#pragma once
// The last print run: the copies file, the page job file and the verse job file in
// \VELDRANE\DATA (COPIES.TXT, PCLPRINT.TXT, PCLVERSE.TXT, the names the kit's batch files
// read), and the completion record LASTRUN.TXT that says they belong together.
//
// A new run is generated under staged names (PCLPRINT.NEW, PCLVERSE.NEW) and becomes the last
// run only when it is whole: commitRun() writes the record of all three files under a staged
// name first, then gives each file its real name, the record last. Until then the previous
// run's files stay as they were. A reprint sends the files only when they are the ones the
// record names, byte for byte. The copies file of the set-up screen's Pages step is kept per
// program (COPIES.<process>.<host>) until a run takes it. All of it is done holding the
// installation's run lock.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvorin {

inline constexpr std::string_view kCopiesFile = "\\VELDRANE\\DATA\\COPIES.TXT";
inline constexpr std::string_view kPageJobFile = "\\VELDRANE\\DATA\\PCLPRINT.TXT";
inline constexpr std::string_view kVerseJobFile = "\\VELDRANE\\DATA\\PCLVERSE.TXT";
inline constexpr std::string_view kStagedPageJobFile = "\\VELDRANE\\DATA\\PCLPRINT.NEW";
inline constexpr std::string_view kStagedVerseJobFile = "\\VELDRANE\\DATA\\PCLVERSE.NEW";
inline constexpr std::string_view kLastRunRecord = "\\VELDRANE\\DATA\\LASTRUN.TXT";

// The files the page and verse generators write: the last run's names, or the staged names
// while a StagedRun is alive.
std::string_view pageJobFile();
std::string_view verseJobFile();

// The copies file this program's Pages step writes (its DOS path).
std::string pendingCopiesFile();
// The Pages step could not write it: a run refuses to start until one does.
void markPendingCopiesLost();

// While alive, the generators write the staged names; a run that is not committed leaves the
// last run as it was and its staged files are removed.
class StagedRun {
 public:
  StagedRun();
  ~StagedRun();
  StagedRun(const StagedRun&) = delete;
  StagedRun& operator=(const StagedRun&) = delete;

  // Makes the staged job files and this program's copies file the last run; false with
  // `error` (the file and the cause) when that could not be done, the last run then unchanged
  // or, when the failure came between the renames, no longer a finished run.
  bool commit(std::string& error);

 private:
  bool committed_ = false;
};

enum class LastRunState {
  Finished,     // the three files are the ones the record names
  NotFinished,  // a run was started and did not finish, or the files were changed since
  None,         // no run was ever finished here
};

// Whether the files on disk are a finished run.
LastRunState lastRunState();

// For a reprint of a finished run: this program's Pages step copies file, when it has one,
// becomes the copies file of the last run. False with `error` when that could not be done.
bool takePendingCopies(std::string& error);

// Finishes the commit of a run that was interrupted after its record was written (the files
// it names all exist), or drops an unfinished record; puts back the last run's files that a
// calibration sheet sent in their place left aside (NAME.SAV). Called holding the run lock,
// before a run looks at the files.
void recoverLastRun();

// The 64-bit digest of the bytes, as the record holds it.
std::uint64_t jobDigest(std::string_view bytes);

// Whether the generators write their job files in clean lines: during a staged run.
bool jobFilesInLines();

// The size and digest of a job file as its writer saw it go out, so the run's record needs no
// second read of it; forgotten when the file is written again and when a run ends.
void noteJobFileWritten(std::string_view dosPath, std::uint64_t size, std::uint64_t digest);
void forgetJobFileWritten(std::string_view dosPath);

}  // namespace talvorin
