#include "veldata/data_commands.hpp"

#include <CLI/CLI.hpp>

#include <cstring>

#include <filesystem>
#include <iostream>
#include <string>

#include "preview/tool_error.hpp"
#include "records/photo_store.hpp"
#include "preview/verse_chart.hpp"
#include "shell/records.hpp"
#include "veldata/check.hpp"
#include "veldata/commands.hpp"
#include "veldata/data_store.hpp"
#include "veldata/installation.hpp"
#include "veldata/photo_transfer.hpp"
#include "veldata/picture_transfer.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/transfer.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;

namespace {

// Used both in the help of the FILE argument and in the error of layoutNamed, so the two list the
// same names.
const char* const kFileNames = "TITLES, VERSES, FORMS, SYSTEM, OBITDATA or FONTS";

// Turns the null of findLayout into a usage message, so the callbacks can hold a plain reference
// and stop before any data is touched.
const RecordLayout& layoutNamed(const std::string& name) {
  const RecordLayout* layout = findLayout(name);
  if (!layout) throw ToolError("no data file \"" + name + "\": name one of " + kFileNames);
  return *layout;
}

// A forced format wins over the extension: `--format csv` reads data.json as CSV. An empty
// `forced` means the option was not given, and then the extension decides; if it says nothing
// either, the command fails.
Format formatFor(const fs::path& file, const std::string& forced) {
  if (forced == "json") return Format::Json;
  if (forced == "csv") return Format::Csv;
  if (const std::optional<Format> f = formatOf(file)) return *f;
  throw ToolError(file.string() + ": name a .json or .csv file, or give --format json|csv");
}

// What the command line gives the commands; it outlives the parse, which the callbacks run in.
struct Options {
  std::string dir;
  std::string file;
  std::string path;
  std::string format;
  ImportOptions import;
  bool recordNumbers = false;
};

std::string fileHelp() { return std::string("data file: ") + kFileNames; }

void addInstallationCommands(CLI::App& app, Options& o, std::ostream& out) {
  CLI::App* init = app.add_subcommand("init", "Create an installation with empty data files, the kit and a commented printer map");
  init->add_option("DIR", o.dir, "installation directory (created when missing; must not hold one)")->required();
  init->callback([&] { initInstallation(o.dir, out); });

  CLI::App* demo = app.add_subcommand("demo", "Create a demo installation: sample forms, verses, persons and fonts; jobs are spooled to VELDRANE/SPOOL");
  demo->add_option("DIR", o.dir, "installation directory (created when missing; must not hold one)")->required();
  demo->callback([&] { demoInstallation(o.dir, out); });
}

std::string recordCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// What an import did, and where the records it replaced or changed were kept.
void reportImport(const Options& o, const RecordLayout& layout, const ImportResult& r, std::ostream& out) {
  if (o.import.merge) {
    out << layout.fileName << ": " << recordCount(r.added) << " added and " << recordCount(r.replaced)
        << " replaced from " << o.path << "\n";
    if (!r.backup.empty()) {
      out << "The records it changed were kept as they were in " << r.backup.string() << " (`veldata import "
          << o.dir << " " << o.file << " " << r.backup.string() << " --merge` puts them back)\n";
    }
  } else {
    out << layout.fileName << ": " << recordCount(r.records) << " imported from " << o.path << "\n";
    if (!r.backup.empty()) {
      out << "The records it replaced are in " << r.backup.string() << " (`veldata import " << o.dir << " "
          << o.file << " " << r.backup.string() << "` puts them back)\n";
    }
  }
  if (!r.backup.empty()) {
    out << "The newest " << kBackupsKept << " backups of each data file are kept"
        << (r.backupsRemoved == 0 ? std::string("; older ones are removed")
                                  : "; " + std::to_string(r.backupsRemoved) + " older " +
                                        (r.backupsRemoved == 1 ? "one was" : "ones were") + " removed")
        << "\n";
  }
  for (const std::string& cut : r.cutMerges) out << "Found: " << cut << "\n";
}

std::string photoCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " photo" : " photos"); }

std::unique_ptr<PhotoStore> photoStore() {
  try {
    return makePhotoStore();
  } catch (const BackendError& e) {
    throw ToolError(e.what());
  }
}

// The card texts' photos go with them: a photos folder beside the input replaces (or, merging,
// adds to) the installation's photos, every picture checked before any record changes; the
// photos replaced are kept beside the backup of the records. Without a folder they stay.
// The forms' picture boxes go with the forms alike: a pictures folder beside the input, every
// line and picture checked before any record changes, the boxes replaced kept beside the backup.
void importPictureBoxesAfter(const Options& o, const ImportResult& result, const std::vector<PictureBoxRow>& rows,
                             std::ostream& out) {
  DriveRootScope root(o.dir);
  const std::unique_ptr<PictureBoxStore> store = makePictureBoxStore();
  if (!o.import.merge && !result.backup.empty()) {
    const fs::path kept = picturesFolderFor(result.backup);
    if (const std::size_t n = exportPictureBoxes(*store, kept); n > 0) {
      out << "The " << n << (n == 1 ? " picture box" : " picture boxes") << " it replaced are in " << kept.string()
          << "\n";
    }
  }
  if (!result.backup.empty()) prunePictureBackups(result.backup.parent_path());
  importPictureBoxes(*store, rows, o.import.merge);
  out << "PICTURES: " << rows.size() << (rows.size() == 1 ? " picture box" : " picture boxes") << " imported from "
      << picturesFolderFor(o.path).string() << "\n";
}

void importRecordsWithPhotos(const Options& o, const RecordLayout& layout, std::ostream& out) {
  const fs::path photos = photosFolderFor(o.path);
  std::error_code ec;
  const bool withPhotos = &layout == &kObiLayout && fs::is_directory(photos, ec);
  if (withPhotos) checkPhotosFolder(photos);
  const fs::path pictures = picturesFolderFor(o.path);
  const bool withPictures = &layout == &kForLayout && fs::is_directory(pictures, ec);
  std::vector<PictureBoxRow> boxes;
  if (withPictures) {
    boxes = readPicturesFolder(pictures);
    // The boxes there are now must be readable (they are backed up), before any record changes.
    DriveRootScope root(o.dir);
    try {
      (void)makePictureBoxStore()->rows();
    } catch (const BackendError& e) {
      throw ToolError(std::string("the picture boxes there are now cannot be read: ") + e.what() +
                      " (nothing was changed)");
    }
  }
  const ImportResult result = importRecords(o.dir, layout, o.path, formatFor(o.path, o.format), o.import);
  reportImport(o, layout, result, out);
  if (withPictures) importPictureBoxesAfter(o, result, boxes, out);
  if (!withPhotos) return;
  DriveRootScope root(o.dir);
  const std::unique_ptr<PhotoStore> store = photoStore();
  if (!o.import.merge && !result.backup.empty()) {
    if (const std::size_t kept = exportPhotos(*store, photosFolderFor(result.backup)); kept > 0) {
      out << "The " << photoCount(kept) << " it replaced are in " << photosFolderFor(result.backup).string() << "\n";
    }
  }
  if (!result.backup.empty()) prunePhotoBackups(result.backup.parent_path());
  const std::size_t n = o.import.merge ? mergePhotos(*store, photos) : importPhotos(*store, photos);
  out << "PHOTOS: " << photoCount(n) << " imported from " << photos.string() << "\n";
}

void addImportCommand(CLI::App& app, Options& o, std::ostream& out) {
  CLI::App* import = app.add_subcommand("import", "Replace the records of one data file by those of a JSON or CSV file (all or nothing; the records replaced are backed up under VELDRANE/BACKUP/, where the newest 20 per file are kept)");
  import->add_option("DIR", o.dir, "installation directory")->required();
  import->add_option("FILE", o.file, fileHelp())->required();
  import->add_option("IN", o.path, "JSON or CSV file to read (by its extension)")->required();
  import->add_option("--format", o.format, "json or csv, when the extension does not say")
      ->check(CLI::IsMember({"json", "csv"}));
  import->add_flag("--allow-empty", o.import.allowEmpty, "let an input without records empty the file");
  import->add_flag("--merge", o.import.merge,
                   "change the records of the same RecordNumber field or key, only in the fields given, and "
                   "add the others, instead of replacing the file; works while other programs have the file open");
  import->callback([&] {
    importRecordsWithPhotos(o, layoutNamed(o.file), out);
  });
}

void addExportCommand(CLI::App& app, Options& o, std::ostream& out) {
  CLI::App* exportCmd = app.add_subcommand("export", "Write the records of one data file to a JSON or CSV file (the data file is only read)");
  exportCmd->add_option("DIR", o.dir, "installation directory")->required();
  exportCmd->add_option("FILE", o.file, fileHelp())->required();
  exportCmd->add_option("OUT", o.path, "JSON or CSV file to write (by its extension); - for the standard output")->required();
  exportCmd->add_option("--format", o.format, "json or csv, when the extension does not say (json for -)")
      ->check(CLI::IsMember({"json", "csv"}));
  exportCmd->add_flag("--record-numbers", o.recordNumbers,
                      "start each record with its RecordNumber field, by which update, delete and import "
                      "--merge name one of several records of the same key");
  exportCmd->callback([&] {
    const RecordLayout& layout = layoutNamed(o.file);
    const Format format = o.path == "-" && o.format.empty() ? Format::Json : formatFor(o.path, o.format);
    const std::size_t n = exportRecords(o.dir, layout, o.path, format, out, o.recordNumbers);
    if (o.path != "-") out << layout.fileName << ": " << recordCount(n) << " exported to " << o.path << "\n";
    if (&layout == &kObiLayout && o.path != "-") {
      DriveRootScope root(o.dir);
      const fs::path folder = photosFolderFor(o.path);
      if (const std::size_t photos = exportPhotos(*photoStore(), folder); photos > 0) {
        out << "PHOTOS: " << photoCount(photos) << " exported to " << folder.string() << "\n";
      }
    }
    if (&layout == &kForLayout && o.path != "-") {
      DriveRootScope root(o.dir);
      const fs::path folder = picturesFolderFor(o.path);
      if (const std::size_t boxes = exportPictureBoxes(*makePictureBoxStore(), folder); boxes > 0) {
        out << "PICTURES: " << boxes << (boxes == 1 ? " picture box" : " picture boxes") << " exported to " << folder.string()
            << "\n";
      }
    }
  });
}

void addCheckCommand(CLI::App& app, Options& o, std::ostream& out) {
  CLI::App* check = app.add_subcommand("check", "Check the data files, the kit and the printer map of an installation (exit status 1 on problems)");
  check->add_option("DIR", o.dir, "installation directory")->required();
  check->callback([&] {
    // Each finding is shown as it is made, so a large installation shows its first at once.
    const CheckResult r = checkInstallation(o.dir, [&](bool problem, const std::string& text) {
      out << (problem ? "problem: " : "note: ") << text << "\n" << std::flush;
    });
    if (r.ok()) {
      out << o.dir << ": no problems found\n";
    } else {
      out << o.dir << ": " << r.problems.size() << (r.problems.size() == 1 ? " problem" : " problems") << " found\n";
      throw ToolError("", kExitFailed);
    }
  });
}

void addVerseChartCommand(CLI::App& app, Options& o, std::ostream& out) {
  CLI::App* chart = app.add_subcommand("verse-chart", "Write a PDF of every verse with its code and first lines, for families to choose from (the data files are only read)");
  chart->add_option("DIR", o.dir, "installation directory")->required();
  chart->add_option("--out", o.path, "PDF file to write (default VELDRANE/PREVIEW/VERSES.PDF)");
  chart->callback([&] {
    const fs::path pdf = o.path.empty() ? fs::path(o.dir) / "VELDRANE" / "PREVIEW" / "VERSES.PDF" : fs::path(o.path);
    const std::size_t n = preview::writeVerseChart(o.dir, pdf);
    out << pdf.string() << ": " << n << (n == 1 ? " verse" : " verses") << "\n";
  });
}

// CLI11 reports a mistyped command only as a missing one: name the commands there are.
void refuseUnknownCommand(CLI::App& app, int argc, const char* const* argv) {
  if (argc <= 1 || argv[1][0] == '-') return;
  std::string known;
  bool found = false;
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    found = found || sub->get_name() == argv[1];
    known += (known.empty() ? "" : ", ") + sub->get_name();
  }
  if (!found) {
    throw ToolError("unknown command \"" + std::string(argv[1]) + "\"; the commands are " + known +
                        " (veldata --help describes them)",
                    kExitUsage);
  }
}

// Parses and runs the command; help and CLI11's own errors come back as the status.
int parseAndRun(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // A sub-command's own --help arrives here too, with a success code.
    const int code = app.exit(e, out, err);
    return code == 0 ? kExitOk : kExitUsage;
  }
  return kExitOk;
}

// Parses the command line and runs the command. A command that fails throws ToolError (its
// message, or none when the command's output already says why, and its exit status); CLI11's
// own errors and help come back as the status.
int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"veldata: creates, fills, exports and checks the data of an installation.\n"
               "DIR is the installation directory: the one that holds VELDRANE/ and from which the\n"
               "program is started.",
               "veldata"};
  app.set_version_flag("--version", "veldata " TALVORIN_VERSION);
  app.set_help_all_flag("--help-all", "Print the help of every command and exit");
  app.require_subcommand(1);
  app.fallthrough(false);

  Options o;
  addInstallationCommands(app, o, out);
  addImportCommand(app, o, out);
  addExportCommand(app, o, out);
  addCheckCommand(app, o, out);
  addVerseChartCommand(app, o, out);
  addPreviewCommands(app);
  addMigrateCommands(app);
  addRecordCommands(app, out, std::cin);
  addHistoryCommands(app, out);
  addPrintLogCommands(app, out);

  refuseUnknownCommand(app, argc, argv);
  return parseAndRun(app, argc, argv, out, err);
}

}  // namespace

namespace {

// The JSON library's wording in a message, put in plain words: its exception tag goes, the
// place stays ("at line 3, column 7"), and the grammar terms become what the operator typed
// wrong.
std::string plainJsonMessage(std::string message) {
  const std::size_t tag = message.find("[json.exception.");
  // Stays npos when the tag is absent or never closed, and the message is then returned unchanged.
  const std::size_t tagEnd = tag == std::string::npos ? tag : message.find("] ", tag);
  if (tagEnd == std::string::npos) return message;
  std::string head = message.substr(0, tag);
  std::string rest = message.substr(tagEnd + 2);
  std::string place;
  if (rest.starts_with("parse error")) {
    rest.erase(0, std::string_view("parse error").size());
    if (rest.starts_with(" at ")) {
      const std::size_t end = rest.find(": ");
      // Skips the four characters of " at " and stops before ": ". Without a ": " the whole
      // remainder is the place and no explanation is left.
      place = rest.substr(4, end == std::string::npos ? std::string::npos : end - 4);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 2);
    } else if (rest.starts_with(": ")) {
      rest.erase(0, 2);
    }
  }
  // The record commands read their record inside a list bracket of their own, one character
  // before the first one typed: the column on line 1 is counted as typed.
  constexpr std::string_view kLineOne = "line 1, column ";
  if (head.ends_with("the record: not valid JSON: ") && place.starts_with(kLineOne)) {
    const std::string digits = place.substr(kLineOne.size());
    if (!digits.empty() && digits.size() < 9 && digits.find_first_not_of("0123456789") == std::string::npos &&
        std::stoi(digits) > 1) {
      place = std::string(kLineOne) + std::to_string(std::stoi(digits) - 1);
    }
  }
  if (!place.empty()) {
    if (head.ends_with(": ")) head.resize(head.size() - 2);
    head += (head.empty() || head.ends_with(' ') ? "at " : " at ") + place + ": ";
  }
  if (rest.starts_with("syntax error while parsing ")) {
    // Drops the part that names the grammar rule, up to and including " - ", so the text goes on
    // with what was unexpected.
    if (const std::size_t dash = rest.find(" - "); dash != std::string::npos) rest.erase(0, dash + 3);
  }
  message = head + rest;
  // The library's messages read "unexpected TOKEN; expected TOKEN".
  const std::pair<const char*, const char*> words[] = {
      {"attempting to parse an empty input; check that your input adapter is not empty", "the input is empty"},
      {"; expected string literal", "; expected a field name in double quotes"},
      {"; expected '[', '{', or a literal", "; expected a value"},
      {"; expected end of input", "; expected nothing more after the end of the JSON"},
      {"unexpected end of input", "the input ends too early"},
      {"unexpected string literal", "unexpected text in double quotes"},
      {"unexpected number literal", "unexpected number"},
      {"invalid literal", "a word that is not a value (text needs double quotes)"},
  };
  // "unexpected end of input; expected '[', '{', or a literal" comes out as "the input ends too
  // early; expected a value".
  for (const auto& [from, to] : words) {
    // The search goes on behind the inserted text, so a replacement is not searched again for the
    // same phrase and the loop ends.
    for (std::size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + std::strlen(to))) {
      message.replace(at, std::strlen(from), to);
    }
  }
  return message;
}

}  // namespace

// The one place where a failure becomes the message on standard error and the exit status.
int runDataTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    return runCommand(argc, argv, out, err);
  } catch (const ToolError& e) {
    // An empty message means that the command has already explained itself on `out`; the status is
    // still returned.
    if (*e.what() != '\0') err << "veldata: " << plainJsonMessage(e.what()) << "\n";
    return e.status();
  } catch (const fs::filesystem_error& e) {
    // filesystem_error derives from std::exception, so this handler has to stand before the
    // general one. Its text comes from the standard library and needs no JSON rewording.
    err << "veldata: " << e.what() << "\n";
    return kExitFailed;
  } catch (const std::exception& e) {
    err << "veldata: the command stopped: " << plainJsonMessage(e.what()) << "\n";
    return kExitFailed;
  }
}

}  // namespace talvorin::veldata
