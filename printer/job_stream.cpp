/*
 * Builds a print run's bytes by plain concatenation, with the orientation found in the page job
 * put into the set-up ahead of everything else.
 */
#include "printer/job_stream.hpp"

namespace talvorin {

char firstOrientation(std::string_view pageJob) {
  for (std::size_t at = pageJob.find("\x1b&l"); at != std::string_view::npos;
       at = pageJob.find("\x1b&l", at + 1)) {
    // Needs exactly one digit and then 'O'. Other matches, such as ESC "&l0L", are passed over and
    // the search goes on.
    if (at + 4 < pageJob.size() && pageJob[at + 3] >= '0' && pageJob[at + 3] <= '3' && pageJob[at + 4] == 'O') {
      return pageJob[at + 3];
    }
  }
  return '0';
}

std::string printerSetup(std::string_view pageJob) {
  std::string setup = "\x1b&l";
  setup += firstOrientation(pageJob);
  setup += "O\x1b&l0L\x1b&l0C";
  return setup;
}

std::string runStream(std::string_view copies, std::string_view pageJob, std::string_view verseJob) {
  std::string stream = printerSetup(pageJob);
  stream.reserve(stream.size() + copies.size() + pageJob.size() + verseJob.size() + kPrinterReset.size());
  stream += copies;
  stream += pageJob;
  stream += verseJob;
  stream += kPrinterReset;
  return stream;
}

}  // namespace talvorin
