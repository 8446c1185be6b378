#include "entry/history_screen.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

#include "base/file_error.hpp"
#include "entry/look.hpp"
#include "jobs/photo_of_record.hpp"
#include "records/field_model.hpp"
#include "screen/keys.hpp"

namespace talvorin::entry {

namespace {

constexpr std::size_t kShown = 16;

// The fields of the version in the buffer, "Name: Rosa Delgado", the changed ones first.
std::vector<std::string> versionLines(const RecordFile& file, const RecordVersion& v) {
  const FieldModel model(file.layout());
  std::vector<std::string> lines;
  for (const Column& c : model.columns()) {
    std::string value = c.type() == FieldType::Text ? std::string(getTextBytes(file.buffer(), c))
                                                    : formatElement(file.buffer(), c);
    if (value.empty() || value == "0") continue;
    lines.push_back(padded(c.name + ": " + value, 70));
  }
  (void)v;
  return lines;
}

}  // namespace

std::string historyTime(std::int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
  return text;
}

void showHistory(RecordFile& file, const std::function<std::string()>& describe, bool keyMustBeFree) {
  for (;;) {
    const std::vector<RecordVersion> versions = file.History(0, kShown);
    if (LastErrorCode() != FileError::None) {
      showMessage("The earlier versions cannot be read: " + LastErrorText(), true);
      return;
    }
    if (versions.empty()) {
      showMessage("No record of " + std::string(file.layout().fileName) + " has been changed or deleted yet");
      return;
    }
    std::vector<std::string> items;
    std::vector<std::string> names;
    for (const RecordVersion& v : versions) {
      file.ReadVersion(v.id);
      names.push_back(describe());
      // A version kept through a whole-file import or a move may name no record.
      const std::string head = historyTime(v.changedAt) + (v.deleted ? " deleted " : " changed ");
      const std::string tail = v.recordNumber > 0 ? " (" + std::to_string(v.recordNumber) + ")" : " (earlier)";
      constexpr std::size_t kItem = 68;  // the widest row the question's window holds, with its bar
      items.push_back(padded(head + shortened(names.back(), kItem - head.size() - tail.size()) + tail, kItem));
    }
    const int pick = askChoice("RECENTLY DELETED AND CHANGED", {"The newest first. [ENTER] shows one, [ESC] Back"}, items);
    if (pick == 0) return;
    const RecordVersion& v = versions[static_cast<std::size_t>(pick - 1)];
    if (!file.ReadVersion(v.id)) continue;
    std::vector<std::string> lines;
    lines.push_back((v.deleted ? "Deleted " : "Changed ") + historyTime(v.changedAt) + " by " + v.program + " on " +
                    v.workstation);
    if (!v.fields.empty()) lines.push_back(shortened("Changed: " + v.fields, 70));
    lines.push_back("As it was:");
    std::vector<std::string> fields = versionLines(file, v);
    if (fields.size() > 12) {
      fields.resize(12);
      fields.back() = "...";
    }
    lines.insert(lines.end(), fields.begin(), fields.end());
    const int what = askChoice("EARLIER VERSION", lines,
                               {v.deleted ? "Restore it: add it again" : "Restore it: put this version back", "Back"});
    if (what != 1) continue;
    std::string photo;
    const std::int32_t n = restoreVersionWithPhoto(file, v.id, keyMustBeFree, photo);
    if (n == 0) {
      showMessage("Not restored: " + LastErrorText(), true);
      return;
    }
    if (!photo.empty()) {
      showMessage(shortened("Restored (record " + std::to_string(n) + "); " + photo, 78));
      return;
    }
    // Row 24 holds 78 characters: the name is shortened, never the time.
    const std::string tail = " (record " + std::to_string(n) + ") as it was before " + historyTime(v.changedAt);
    const std::string head = "Restored ";
    showMessage(head + shortened(names[static_cast<std::size_t>(pick - 1)], 78 - head.size() - tail.size()) + tail);
    return;
  }
}

}  // namespace talvorin::entry
