// `veldata add|update|delete DIR FILE [RECORD]`: one record of a data file changed from a script,
// given as one JSON object on the command line or on the standard input. The file is opened
// shared, so the print program and the records program may have it open meanwhile; every field
// is checked as an import checks it.

#include <CLI/CLI.hpp>

#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "shell/records.hpp"
#include "veldata/commands.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/transfer.hpp"

namespace talvorin::veldata {

void addRecordCommands(CLI::App& app, std::ostream& out, std::istream& in) {
  struct Options {
    std::string dir;
    std::string file;
    std::string record;
  };
  struct Command {
    const char* name;
    RecordChange change;
    const char* help;
    const char* recordHelp;
  };
  static const Command kCommands[] = {
      {"add", RecordChange::Add, "Add one record to a data file, given as a JSON object (fields left out are blank)",
       "the record, such as '{\"Name\": \"Rosa Delgado\", \"NameFont\": 3}'; without it, read from the standard input"},
      {"update", RecordChange::Update,
       "Change the fields given of one record, found by its RecordNumber field or else by its key",
       "the record's RecordNumber or key and the fields to set; without it, read from the standard input"},
      {"delete", RecordChange::Delete, "Delete one record, found by its RecordNumber field or else by its key",
       "the record's RecordNumber or key, such as '{\"RecordNumber\": 12}'; without it, read from the standard input"},
  };
  for (const Command& c : kCommands) {
    auto options = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(c.name, c.help);
    cmd->add_option("DIR", options->dir, "installation directory")->required();
    cmd->add_option("FILE", options->file, "data file: TITLES, VERSES, FORMS, SYSTEM, OBITDATA or FONTS")->required();
    cmd->add_option("RECORD", options->record, c.recordHelp);
    const RecordChange change = c.change;
    cmd->callback([options, change, &out, &in] {
      const RecordLayout* layout = findLayout(options->file);
      if (!layout) {
        throw ToolError("no data file \"" + options->file + "\": name one of TITLES, VERSES, FORMS, SYSTEM, "
                        "OBITDATA or FONTS");
      }
      std::string record = options->record;
      if (record.empty() || record == "-") record.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      out << changeRecord(options->dir, *layout, change, record).what << "\n";
    });
  }
}

}  // namespace talvorin::veldata
