// `veldata history DIR FILE` and `veldata restore DIR FILE ID`: the earlier versions of a data
// file's records that every program keeps when it changes or deletes one, and one of them put
// back. The file is opened shared, so the other programs may have it open meanwhile.

#include <CLI/CLI.hpp>

#include <charconv>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "records/record_file.hpp"
#include "shell/records.hpp"
#include "jobs/photo_of_record.hpp"
#include "veldata/commands.hpp"
#include "veldata/data_store.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {

namespace {

const RecordLayout& layoutOf(const std::string& name) {
  const RecordLayout* layout = findLayout(name);
  if (!layout) {
    throw ToolError("no data file \"" + name + "\": name one of TITLES, VERSES, FORMS, SYSTEM, OBITDATA or FONTS");
  }
  return *layout;
}

void requireInstallation(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(dir) / "VELDRANE" / "DATA", ec)) {
    throw ToolError(dir + " holds no installation (no VELDRANE/DATA folder)");
  }
}

// "2027-01-01 12:05": when a version was replaced, in local time.
std::string versionTime(std::int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// "12" or "#12", as `veldata history` shows a version's number.
std::int64_t versionNumber(const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '#') t.remove_prefix(1);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n <= 0) {
    throw ToolError("\"" + text + "\" is not the number of a version; `veldata history` lists them (#12)");
  }
  return n;
}

std::string describeVersion(const RecordLayout& layout, const RecordVersion& v) {
  std::string line = "#" + std::to_string(v.id) + "  " + versionTime(v.changedAt) + "  " +
                     (v.deleted ? "deleted" : "changed") +
                     // A version kept through a whole-file import or a move may name no record: both number them anew.
                     (v.recordNumber > 0 ? "  record " + std::to_string(v.recordNumber) : "  an earlier record");
  if (layout.hasKey()) line += " (" + cp437::toUtf8(v.key) + ")";
  line += "  by " + v.program + " on " + v.workstation;
  if (!v.fields.empty()) line += ": " + v.fields;
  return line;
}

struct Options {
  std::string dir;
  std::string file;
  std::size_t limit = 20;
  std::string id;
};

void addHistoryList(CLI::App& app, std::ostream& out) {
  auto o = std::make_shared<Options>();
  CLI::App* history = app.add_subcommand(
      "history",
      "List the earlier versions of one data file's records, newest first: the record as it was before each change or "
      "deletion, when, by which program on which computer, and the fields changed (`veldata restore` puts one back)");
  history->add_option("DIR", o->dir, "installation directory")->required();
  history->add_option("FILE", o->file, "data file: TITLES, VERSES, FORMS, SYSTEM, OBITDATA or FONTS")->required();
  history->add_option("--limit", o->limit, "list at most this many versions (20)");
  history->callback([o, &out] {
    const RecordLayout& layout = layoutOf(o->file);
    requireInstallation(o->dir);
    DriveRootScope root(o->dir);
    RecordImage buffer(layout);
    RecordFile file(layout, buffer.data());
    file.OpenReadOnly();
    if (!file.isOpen()) throw ToolError(LastErrorText());
    const std::vector<RecordVersion> versions = file.History(0, o->limit);
    if (LastErrorCode() != FileError::None) throw ToolError(LastErrorText());
    if (versions.empty()) out << layout.fileName << ": no earlier versions are kept yet\n";
    for (const RecordVersion& v : versions) out << describeVersion(layout, v) << "\n";
  });
}

}  // namespace

void addHistoryCommands(CLI::App& app, std::ostream& out) {
  addHistoryList(app, out);

  auto r = std::make_shared<Options>();
  CLI::App* restore = app.add_subcommand(
      "restore",
      "Put back one earlier version that `veldata history` lists: a changed record is rewritten with it (its present "
      "state is kept in turn, so a restore can be undone the same way), a deleted one is added again");
  restore->add_option("DIR", r->dir, "installation directory")->required();
  restore->add_option("FILE", r->file, "data file: TITLES, VERSES, FORMS, SYSTEM, OBITDATA or FONTS")->required();
  restore->add_option("ID", r->id, "the number of the version, as `veldata history` shows it (#12 or 12)")->required();
  restore->callback([r, &out] {
    const RecordLayout& layout = layoutOf(r->file);
    requireInstallation(r->dir);
    DriveRootScope root(r->dir);
    RecordImage buffer(layout);
    RecordFile file(layout, buffer.data());
    file.OpenShared();
    if (!file.isOpen()) throw ToolError(LastErrorText() + " (nothing was changed)");
    const std::int64_t id = versionNumber(r->id);
    std::string photo;
    const std::int32_t n = restoreVersionWithPhoto(file, id, keyIsUnique(layout), photo);
    if (n == 0) throw ToolError(LastErrorText() + " (nothing was changed)");
    out << layout.fileName << " record " << n << ": restored as it was before the change #" << id << "\n";
    if (!photo.empty()) out << "PHOTOS: " << photo << "\n";
  });
}

}  // namespace talvorin::veldata
