// How a line label typed after F9 names a field of an edit screen.

#include <algorithm>
#include <functional>
#include <string>

#include "base/text.hpp"
#include "entry/record_form.hpp"
#include "entry/record_save.hpp"

namespace talvorin::entry {

int fieldOfLabel(const std::vector<FormField>& fields, std::string_view typed) {
  const std::string want = upperAscii(std::string(trimLeft(trimRight(typed))));
  if (want.empty()) return kNoLabelTyped;
  const auto labelled = [&](const std::function<bool(const std::string&)>& fits) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].label.empty() && fits(upperAscii(fields[i].label))) return static_cast<int>(i);
    }
    return -1;
  };
  int at = labelled([&](const std::string& l) { return l == want; });
  if (at < 0) {
    // The name the fit line gives a line ("Body 21"), typed with or without its blank.
    std::string compact = want;
    std::erase(compact, ' ');
    for (std::size_t i = 0; i < fields.size() && at < 0; ++i) {
      const std::vector<std::string>& names = fields[i].otherNames;
      if (std::find(names.begin(), names.end(), compact) != names.end()) at = static_cast<int>(i);
    }
  }
  if (at < 0) at = labelled([&](const std::string& l) { return l == "L" + want; });
  if (at < 0) at = labelled([&](const std::string& l) { return l.rfind(want, 0) == 0; });
  return at;
}

}  // namespace talvorin::entry
