#pragma once
// A finished last run made in a test installation, as a print run leaves it: the three job
// files and the completion record that names them.

#include <string>
#include <string_view>

#include "base/paths.hpp"
#include "jobs/last_run.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {

// Writes `bytes` to the job file the generators write now (the staged one during a run).
inline void writeJobFile(std::string_view dosPath, std::string_view bytes) {
  TempInstall::write(hostPath(dosPath), std::string(bytes));
}

// Makes COPIES.TXT, PCLPRINT.TXT and PCLVERSE.TXT a finished run with these contents.
inline bool makeFinishedRun(std::string_view copies, std::string_view page, std::string_view verse) {
  TempInstall::write(hostPath(kCopiesFile), std::string(copies));
  StagedRun run;
  writeJobFile(kStagedPageJobFile, page);
  writeJobFile(kStagedVerseJobFile, verse);
  std::string error;
  return run.commit(error);
}

}  // namespace talvorin::testing
