#pragma once
// `veldata print`: a print run without the set-up screen. The choices are made as the set-up
// screen makes them (form, verse, person, copies), then the same generators and the same
// rewrite run, and unless told not to, the printer hand-off sends the job with the batch
// command. Anything that would ask the operator ends the run with what the screen showed.

#include <filesystem>
#include <string>
#include <vector>

#include "jobs/run_fit.hpp"

namespace talvorin::preview {

struct PrintChoice {
  std::string form;
  std::string verse;
  std::string name;
  std::string copies = "1";
  bool send = true;
};

struct PrintResult {
  std::string message;                // what was done
  std::vector<std::string> commands;  // batch command lines run
};

// Opens the installation `dir` for work without the screen: a backend that asks nobody (a
// question ends the run), the globals reset, every data file open. `send` lets batch commands
// really run. Throws ToolError otherwise. closeAllFiles() closes them again.
void openUnattended(const std::filesystem::path& dir, bool send);
void closeAllFiles();

// Runs the print of `choice` in the installation `dir` (the folder holding VELDRANE/). Throws
// ToolError, with what the operator would have been told, when the run cannot be made or sent.
PrintResult scriptedPrint(const std::filesystem::path& dir, const PrintChoice& choice);


// The fit check of every card line of the person records named choice.name (and, when
// choice.verse is given, every line of that verse) on the form choice.form: each line is
// placed as the generator places it, measured with the same width tables, and held to the edge
// of its card and of the printable area; a placed text that its slot cuts is listed too.
FitReport checkFitRecords(const std::filesystem::path& dir, const PrintChoice& choice);

}  // namespace talvorin::preview
