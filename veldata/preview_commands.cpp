// `veldata preview DIR`: the job files of an installation drawn as they will print, with the
// form's cards outlined and every line that runs past its card listed.

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "veldata/commands.hpp"
#include "printrun/preview_calibrate.hpp"
#include "preview/preview_job.hpp"
#include "printrun/preview_print.hpp"
#include "preview/person_lookup.hpp"
#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "setup/handoff.hpp"
#include "shell/records.hpp"
#include "preview/tool_error.hpp"

namespace talvorin::veldata {

namespace {

// An error whose message is in UTF-8 already (it quotes the command line).
struct Utf8Error : ToolError {
  using ToolError::ToolError;
};

// The command line and the terminal speak UTF-8; the data files hold CP437.
std::string fromTerminal(const std::string& utf8, const char* option) {
  // The conversion gives no value when a character has no place in CP437. The message still quotes
  // the text as typed, in UTF-8, so it is thrown as Utf8Error and not converted a second time by
  // shownInUtf8.
  const std::optional<std::string> cp = cp437::fromUtf8(utf8);
  if (!cp) throw Utf8Error(std::string(option) + " \"" + utf8 + "\" holds a character the data files cannot hold");
  return *cp;
}
// Converts the three texts in place, so it must run exactly once per choice: a second pass would
// read CP437 bytes as UTF-8.
void fromTerminal(preview::PrintChoice& c) {
  c.form = fromTerminal(c.form, "--form");
  c.verse = fromTerminal(c.verse, "--verse");
  c.name = fromTerminal(c.name, "--name");
}
// Texts made of record values and screen texts, shown on the terminal.
std::string toTerminal(const std::string& cp437Text) { return cp437::toTerminal(cp437Text); }

// The person a --name names: a whole name, a unique prefix or a surname; the one found is
// said when it is not what was typed.
void choosePerson(const std::string& dir, preview::PrintChoice& c) {
  // The name must be in CP437 by now, which is why both callers run fromTerminal first. The
  // comparison below is byte for byte, so a difference in case alone also prints the person line.
  const std::string given = c.name;
  c.name = preview::resolvePersonName(dir, given);
  if (c.name != given) std::cout << "person: " << toTerminal(c.name) << "\n";
}

// A command's callback whose errors, which may hold record texts, reach the terminal in UTF-8.
std::function<void()> shownInUtf8(std::function<void()> command) {
  // The wrapper takes the command over by move, and with it the shared pointers the command
  // captured, so both live as long as the callback CLI11 stores.
  return [command = std::move(command)] {
    try {
      command();
    } catch (const Utf8Error&) {
      // This handler has to stand before the one for ToolError, its base class, which would
      // otherwise catch it and convert UTF-8 text as if it were CP437.
      throw;
    } catch (const ToolError& e) {
      // A new error carries the converted text, and the status is handed on so that the exit code
      // stays the one the command chose. Exceptions of other types pass through unconverted.
      throw ToolError(toTerminal(e.what()), e.status());
    }
  };
}

// Filled by CLI11 while it parses; an empty form, type or file means the option was not given.
struct PreviewArgs {
  std::string dir;
  std::string form;
  std::string type;
  std::string file;
};

// The form type the operator named, by form (FORMS.DAT) or by letter.
std::optional<char> chosenFormType(const PreviewArgs& a) {
  // A type letter wins over a form name: with both given, the form is not looked up.
  if (!a.type.empty()) {
    if (a.type.size() != 1) throw ToolError("--type takes one letter (A, B, C, D, F ...)");
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can be. A typed "f" becomes 'F'.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(a.type[0])));
  }
  // No value leaves the type to be read from the job, which the report then says through
  // formTypeInferred.
  if (a.form.empty()) return std::nullopt;
  return preview::formTypeOf(a.form);
}

// The form the previewed job was printed for, for its photo box: the --form named, or the last
// run's form when the kit's files are drawn; nothing for a stream of a form not named. The box
// is placed at the form's own alignment: a temporary one moves the box with the texts, so what
// runs into it is the same.
void chooseRunForm(const PreviewArgs& a, preview::PreviewOptions& options) {
  if (!a.form.empty()) {
    options.formName = a.form;
  } else if (a.file.empty()) {
    const RunDescription run = describeLastRun();
    if (run.known) options.formName = run.form;
  }
  if (options.formName.empty()) return;
  FORMS.OpenShared();
  if (LastErrorCode() != FileError::None) return;
  FORMS.ClearRecord();
  FOR.Name = options.formName;
  FORMS.GetByKey();
  if (LastErrorCode() == FileError::None && FOR.Name.trimmed() == options.formName) {
    options.rightShift = FOR.RightShift;
    options.downShift = FOR.DownShift;
  }
  FORMS.CloseFile();
}

// veldata preview: the last run (or a stream) drawn as it will print, with its problems.
void addPreviewCommand(CLI::App& app) {
  auto args = std::make_shared<PreviewArgs>();

  CLI::App* cmd = app.add_subcommand(
      "preview",
      "Draw what the printer receives for the last run (the kit's printer set-up, COPIES.TXT, "
      "PCLPRINT.TXT, PCLVERSE.TXT and the printer reset) as it will print: one PDF and PNG pages "
      "at 150 and 300 dpi under VELDRANE/PREVIEW/, with the form's cards outlined; lists every "
      "line that runs past its card, sheets the form does not intend, text clipped at the page's "
      "edge, characters the font cannot print and commands the printer does not know; the first "
      "line gives the sheets the printer puts out, with each sheet's copies (exit status 1 when "
      "any problem on paper was found, as check-fit)");
  cmd->add_option("DIR", args->dir, "installation directory")->required();
  cmd->add_option("--form", args->form, "name of the form the job was printed for (FORMS.DAT); "
                                        "read from the job when not given");
  cmd->add_option("--type", args->type, "form type letter, instead of --form");
  cmd->add_option("--file", args->file, "draw this stream instead (a spooled job, for instance)");
  cmd->callback(shownInUtf8([args] {
    preview::PreviewOptions options;
    {
      const std::filesystem::path dir(args->dir);
      if (!std::filesystem::is_directory(dir / "VELDRANE" / "DATA")) {
        throw ToolError(args->dir + " is no installation (no VELDRANE/DATA folder)");
      }
      // The drive root must be the installation before FORMS.DAT is read.
      talvorin::setDriveRoot(args->dir);
    }
    options.formType = chosenFormType(*args);
    if (!args->file.empty()) options.file = std::filesystem::absolute(args->file);
    chooseRunForm(*args, options);
    const preview::PreviewReport report = preview::writePreview(args->dir, options);
    std::cout << "form type " << report.formType << (report.formTypeInferred ? " (read from the job)" : "")
              << ", " << preview::describeSheets(report);
    if (report.drawn < report.sheets) std::cout << "; only the first " << report.drawn << " sheets are drawn";
    std::cout << "\n";
    for (const std::string& f : report.files) std::cout << f << "\n";
    for (const std::string& w : report.warnings) std::cout << "warning: " << toTerminal(w) << "\n";
    for (const std::string& p : report.paper) std::cout << "on paper: " << toTerminal(p) << "\n";
    for (const std::string& w : report.widths) std::cout << "width: " << toTerminal(w) << "\n";
    for (const std::string& f : report.fit) std::cout << "does not fit: " << toTerminal(f) << "\n";
    if (report.fit.empty()) std::cout << "every line fits its card\n";
    if (report.problems()) throw ToolError(preview::problemSummary(report));
  }));
}

// veldata print: a print run without the set-up screen.
void addPrintCommand(CLI::App& app) {
  auto choice = std::make_shared<preview::PrintChoice>();
  auto dir = std::make_shared<std::string>();
  auto noSend = std::make_shared<bool>(false);

  CLI::App* print = app.add_subcommand(
      "print",
      "Print without the set-up screen: the same choices, generators, rewrite and batch command "
      "as \"Start Printing Now\" (exit status 1 when a choice names no record, the printer is not "
      "ready or the batch command fails)");
  print->add_option("DIR", *dir, "installation directory")->required();
  print->add_option("--form", choice->form, "form name (FORMS.DAT)")->required();
  print->add_option("--verse", choice->verse, "verse code (VERSES.DAT)")->required();
  print->add_option("--name", choice->name, "name of the person (OBITDATA.DAT): the whole name, or a "
                                            "unique start of it or surname, in any case")->required();
  print->add_option("--copies", choice->copies, "number of copies, 1 to 99 (default 1)");
  print->add_flag("--no-send", *noSend, "write the job files, send nothing");
  print->callback(shownInUtf8([choice, dir, noSend] {
    choice->send = !*noSend;
    fromTerminal(*choice);
    choosePerson(*dir, *choice);
    const preview::PrintResult r = preview::scriptedPrint(*dir, *choice);
    std::cout << toTerminal(r.message) << "\n";
  }));
}

// veldata calibrate: the calibration sheet of a form.
void addCalibrateCommand(CLI::App& app) {
  auto calForm = std::make_shared<std::string>();
  auto calDir = std::make_shared<std::string>();
  auto calSend = std::make_shared<bool>(false);
  CLI::App* cal = app.add_subcommand(
      "calibrate",
      "Write a calibration sheet for a form (VELDRANE/PREVIEW/CALIBRAT.PCL and its preview): the "
      "card outlines, a crosshair at every text anchor and rulers in tenths and sixths of an inch, "
      "at the form's stored alignment; print it on plain paper and hold it against the stock");
  cal->add_option("DIR", *calDir, "installation directory")->required();
  cal->add_option("--form", *calForm, "form name (FORMS.DAT)")->required();
  cal->add_flag("--send", *calSend, "also send it to the printer through LOADPCL.BAT");
  cal->callback(shownInUtf8([calForm, calDir, calSend] {
    const preview::CalibrationResult r =
        preview::calibrate(*calDir, fromTerminal(*calForm, "--form"), *calSend);
    for (const std::string& f : r.files) std::cout << f << "\n";
    std::cout << toTerminal(r.message) << "\n"
              << "Where a crosshair misses the mark on the stock, change the form's alignment: right "
                 "shift in tenths of an inch, down shift in sixths (the alignment window, or veldata "
                 "import of FORMS)\n";
  }));
}

// veldata check-fit: every line of a person (and a verse) that does not fit its card.
void addCheckFitCommand(CLI::App& app) {
  auto fitChoice = std::make_shared<preview::PrintChoice>();
  auto fitDir = std::make_shared<std::string>();
  CLI::App* fit = app.add_subcommand(
      "check-fit",
      "List every card line of a person (and verse line, with --verse) that runs past the edge of "
      "its card or the printable area on a form, or that its slot cuts (exit status 1 when any)");
  fit->add_option("DIR", *fitDir, "installation directory")->required();
  fit->add_option("--form", fitChoice->form, "form name (FORMS.DAT)")->required();
  fit->add_option("--name", fitChoice->name, "name of the person (OBITDATA.DAT): the whole name, or a "
                                             "unique start of it or surname, in any case")->required();
  fit->add_option("--verse", fitChoice->verse, "verse code (VERSES.DAT), to check its lines too");
  fit->callback(shownInUtf8([fitChoice, fitDir] {
    fromTerminal(*fitChoice);
    choosePerson(*fitDir, *fitChoice);
    const preview::FitReport r = preview::checkFitRecords(*fitDir, *fitChoice);
    for (const std::string& note : r.notes) std::cout << "note: " << toTerminal(note) << "\n";
    for (const std::string& line : r.lines) std::cout << "does not fit: " << toTerminal(line) << "\n";
    if (r.lines.empty()) {
      std::cout << "every line of " << r.records << (r.records == 1 ? " record" : " records")
                << " fits its card\n";
      return;
    }
    // A line the form prints on several cards is listed once per card but counted once, as
    // the set-up screen's warning counts it.
    // Each placed text that does not fit says so once for each way it does not; what is left
    // are the problems on paper.
    std::set<std::pair<std::size_t, std::string>> distinct;
    std::size_t said = 0;
    for (const preview::RunLine& o : r.over) {
      distinct.insert({o.record, o.fit.line});
      said += (o.fit.lostBytes > 0) + (o.fit.over() > 0) + !o.fit.into.empty();
    }
    const std::size_t n = distinct.size() + (r.lines.size() > said ? r.lines.size() - said : 0);
    throw ToolError(std::to_string(n) + (n == 1 ? " line does" : " lines do") +
                    " not fit: shorten them or choose other fonts before printing");
  }));
}

}  // namespace

void addPreviewCommands(CLI::App& app) {
  addPreviewCommand(app);
  addPrintCommand(app);
  addCalibrateCommand(app);
  addCheckFitCommand(app);
}

}  // namespace talvorin::veldata
