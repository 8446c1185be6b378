#pragma once
// "Recently deleted and changed": the earlier versions of a file's records that the store keeps
// whenever a program changes or deletes one, newest first. Enter shows a version beside what
// the record holds now; its first choice puts it back (a deleted record is added again, a
// changed one rewritten, its present state kept in turn so the restore can be undone the same
// way).

#include <functional>
#include <string>

#include "records/record_file.hpp"

namespace talvorin::entry {

// `describe` names the record in the file's buffer for the list ("Rosa Delgado").
// `keyMustBeFree`: a version is not put back while another record holds its key.
void showHistory(RecordFile& file, const std::function<std::string()>& describe, bool keyMustBeFree);

// "01.01.2027 12:05": a moment of the history, in local time.
std::string historyTime(std::int64_t secondsSince1970);

}  // namespace talvorin::entry
