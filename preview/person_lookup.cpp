#include "preview/person_lookup.hpp"

#include <set>
#include <string_view>

#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "base/type_ahead.hpp"
#include "base/paths.hpp"
#include "preview/tool_error.hpp"
#include "records/record_file.hpp"
#include "shell/records.hpp"

namespace talvorin::preview {

namespace {

// Names listed when several match; the rest are counted.
constexpr std::size_t kListed = 20;

// Expects trailing blanks already removed; with one at the end the result would be empty.
std::string_view lastWord(std::string_view name) {
  const std::size_t blank = name.find_last_of(' ');
  return blank == std::string_view::npos ? name : name.substr(blank + 1);
}

}  // namespace

std::string foldCase(std::string text) {
  for (char& c : text) c = static_cast<char>(typeAheadFold(static_cast<unsigned char>(c)));
  return text;
}

std::string resolvePersonName(const std::filesystem::path& dir, const std::string& given) {
  const std::string wanted = foldCase(given);
  if (wanted.empty()) return given;
  setDriveRoot(dir.string());
  ObiRecord rec;
  RecordFile file(kObiLayout, &rec);
  file.OpenShared();
  if (LastErrorCode() != FileError::None) {
    file.CloseFile();
    return given;  // the run opens the file itself and says why it cannot
  }
  file.ClearRecord();
  rec.Name = given;
  file.GetByKey();
  if (LastErrorCode() == FileError::None && rec.Name.trimmed() == given) {
    file.CloseFile();
    return given;
  }
  // Neither a prefix in any case nor a surname can use the key's order: every name is read.
  std::set<std::string> matches, whole;
  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  while (!file.AtEnd()) {
    file.NextRecord();
    if (LastErrorCode() != FileError::None) break;
    const std::string name(rec.Name.trimmed());
    const std::string folded = foldCase(name);
    if (folded.starts_with(wanted) || lastWord(folded) == wanted) matches.insert(name);
    if (folded == wanted) whole.insert(name);
  }
  file.CloseFile();
  // "zoe muller" is the whole of "Zo\x89 M\x81ller", even beside "Zo\x89 M\x81ller-Ruiz".
  if (whole.size() == 1) return *whole.begin();
  if (matches.empty()) return given;
  if (matches.size() == 1) return *matches.begin();

  std::string list;
  std::size_t shown = 0;
  for (const std::string& name : matches) {
    if (shown++ == kListed) break;
    list += "\n  " + name;
  }
  if (matches.size() > kListed) list += "\n  ... and " + std::to_string(matches.size() - kListed) + " more";
  // In CP437 like every record text: the command that shows it converts it once.
  throw ToolError("\"" + given + "\" names " + std::to_string(matches.size()) +
                  " persons in OBITDATA.DAT; give more of the name, or the whole of one of:" + list);
}

}  // namespace talvorin::preview
