/*
 * Resolves a partly typed name to a stored one, trying a cheap keyed read first and reading
 * through the file only when that fails. The record buffer is shared with the file object: it
 * supplies the key before a read and holds the record after it, so a name must be copied out
 * before the next read.
 */
#include "preview/person_lookup.hpp"

#include <set>
#include <string_view>

#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "preview/tool_error.hpp"
#include "records/record_file.hpp"
#include "shell/records.hpp"

namespace talvorin::preview {

namespace {

// Capital and small letter pairs of CP437 above ASCII.
constexpr std::pair<unsigned char, unsigned char> kCasePairs[] = {
    {0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84}, {0x8F, 0x86},
    {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4},
};

// Names listed when several match; the rest are counted.
constexpr std::size_t kListed = 20;

// Expects trailing blanks already removed; with one at the end the result would be empty.
std::string_view lastWord(std::string_view name) {
  const std::size_t blank = name.find_last_of(' ');
  return blank == std::string_view::npos ? name : name.substr(blank + 1);
}

}  // namespace

std::string foldCase(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') {
      c = static_cast<char>(u - 'A' + 'a');
      continue;
    }
    for (const auto& [capital, small] : kCasePairs) {
      if (u == capital) c = static_cast<char>(small);
    }
  }
  return text;
}

std::string resolvePersonName(const std::filesystem::path& dir, const std::string& given) {
  const std::string wanted = foldCase(given);
  // An empty text is a prefix of every name and would match the whole file.
  if (wanted.empty()) return given;
  // Must come before the open, which is given no directory itself.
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
  std::set<std::string> matches;
  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  while (!file.AtEnd()) {
    file.NextRecord();
    if (LastErrorCode() != FileError::None) break;
    const std::string name(rec.Name.trimmed());
    const std::string folded = foldCase(name);
    // "lee" finds "Leeds Ann" by prefix and "Ann Lee" by last word, but not "Ann Leeds".
    if (folded.starts_with(wanted) || lastWord(folded) == wanted) matches.insert(name);
  }
  file.CloseFile();
  if (matches.empty()) return given;
  if (matches.size() == 1) return *matches.begin();

  std::string list;
  std::size_t shown = 0;
  for (const std::string& name : matches) {
    // With 23 matches, 20 are listed and the line after the loop reports 3 more.
    if (shown++ == kListed) break;
    list += "\n  " + name;
  }
  if (matches.size() > kListed) list += "\n  ... and " + std::to_string(matches.size() - kListed) + " more";
  throw ToolError(cp437::toTerminal("\"" + given + "\" names " + std::to_string(matches.size()) +
                                    " persons in OBITDATA.DAT; give more of the name, or the whole of one of:" +
                                    list));
}

}  // namespace talvorin::preview
