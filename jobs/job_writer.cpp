#include "jobs/job_writer.hpp"

#include "layout/layout.hpp"
#include "base/text.hpp"

namespace talvorin {

BlockBuilder& BlockBuilder::slot(std::string_view value, std::size_t width) {
  const std::size_t kept = keptPlacedLength(value, width);
  out_.append(value.data(), kept);
  out_.append(width - kept, ' ');
  return *this;
}

BlockBuilder& BlockBuilder::slot(std::string_view first, std::string_view second, std::size_t width) {
  if (first.size() >= width) return slot(first, width);
  out_.append(first);
  return slot(second, width - first.size());
}

std::string copiesCommand(std::string_view quantity) {
  std::string s = "\x1b&l";
  // Blanks on either side: a typed " 7" counts as a number, and ESC "&l 7X" would end the
  // command at the blank and print "7X" on the card.
  s += trimLeft(trimRight(quantity));
  s += 'X';
  return s;
}

}  // namespace talvorin
