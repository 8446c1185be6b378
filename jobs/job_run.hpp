#pragma once
// The run shared by the nine job generators: note the record in the settings, open the
// generation window, write the job file (creation mark, page header, one block per record of
// the chosen key, closing mark, page footer), poll the keyboard for Ctrl+Esc after each block,
// and put the record buffer back as it was.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/job_writer.hpp"
#include "records/record_file.hpp"
#include "base/text.hpp"

namespace talvorin {

enum class GenerationWindow { Standard, MultiUpPage, MultiUpVerse };

struct JobRun {
  std::string_view reportFile;     // DOS path of the job file
  RecordFile* file = nullptr;      // OBITDATA or VERSES
  TextRef key{};                   // the key field in that file's buffer (OBI.Name, MCD.Code)
  TextRef noted{};                 // the settings field noted (SYS.LastName, SYS.LastVerse)
  std::optional<TextRef> wanted;   // multi-up: records whose key differs from it are skipped
  GenerationWindow window = GenerationWindow::Standard;
  std::function<void(std::string&)> fill;  // builds the block of the record in the buffer
  // Save and restore the whole record buffer (used when the entry record cannot be read back).
  std::function<void()> saveBuffer;
  std::function<void()> restoreBuffer;
};

// Runs one generator; false when the run was abandoned (Ctrl+Esc, or the job file could not
// be written), in which case GLO.RunAbandoned is set.
bool runJob(const JobRun& run, JobSink& sink);

// True once a run since the last clear could not note its name or verse in the settings
// record because the store lets this workstation only read; the run itself went on.
bool settingsNotNoted();
void clearSettingsNotNoted();

// The record kinds the generators run on.
JobRun pageJobRun(bool multiUp, std::function<void(std::string&)> fill);
JobRun verseJobRun(bool multiUp, std::function<void(std::string&)> fill);

}  // namespace talvorin
