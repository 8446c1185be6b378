// `veldata add|update|delete DIR FILE [RECORD]`: one record of a data file changed from a script,
// given as one JSON object on the command line or on the standard input. The file is opened
// shared, so the print program and the records program may have it open meanwhile; every field
// is checked as an import checks it.

#include <CLI/CLI.hpp>

#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "photos/image_decoder.hpp"
#include "jobs/photo_of_record.hpp"
#include "photos/person_photo.hpp"
#include "photos/photo_follow.hpp"
#include "records/photo_store.hpp"
#include "shell/records.hpp"
#include "veldata/data_store.hpp"
#include "veldata/commands.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/transfer.hpp"

namespace talvorin::veldata {

void addRecordCommands(CLI::App& app, std::ostream& out, std::istream& in) {
  struct Options {
    std::string dir;
    std::string file;
    std::string record;
    std::string photo;
    bool noPhoto = false;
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
    if (change != RecordChange::Delete) {
      cmd->add_option("--photo", options->photo,
                      "OBITDATA: a JPEG or PNG file that becomes the person's photo (turned upright, grey, at the "
                      "size the largest photo box prints; checked before anything changes)");
    }
    if (change == RecordChange::Update) {
      cmd->add_flag("--no-photo", options->noPhoto, "OBITDATA: remove the person's photo");
    }
    cmd->callback([options, change, &out, &in] {
      const RecordLayout* layout = findLayout(options->file);
      if (!layout) {
        throw ToolError("no data file \"" + options->file + "\": name one of TITLES, VERSES, FORMS, SYSTEM, "
                        "OBITDATA or FONTS");
      }
      std::string record = options->record;
      if (record.empty() || record == "-") record.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if ((!options->photo.empty() || options->noPhoto) && layout != &kObiLayout) {
        throw ToolError("--photo and --no-photo are for OBITDATA only (nothing was changed)");
      }
      if (!options->photo.empty() && options->noPhoto) {
        throw ToolError("give --photo or --no-photo, not both (nothing was changed)");
      }
      // The picture is made first, so a file that is no good changes nothing.
      std::optional<PhotoEntry> photo;
      if (!options->photo.empty()) {
        try {
          photo = makePhotoEntry("", options->photo, options->photo);
        } catch (const ImageError& e) {
          throw ToolError(std::string(e.what()) + " (nothing was changed)");
        }
      }
      // A person's photo follows a changed name, or goes with the person, in the same step.
      std::unique_ptr<PhotoStore> photos;
      std::optional<PhotoFollow> follow;
      KeyFollow keyFollow;
      keyFollow.follow = [&](const std::string& before, const std::string& after) {
        try {
          photos = makePhotoStore();
          follow.emplace(*photos, before, after, personNameInUse);
        } catch (const BackendError& e) {
          throw ToolError(std::string("the photo cannot follow the record: ") + e.what() + " (nothing was changed)");
        }
      };
      keyFollow.settled = [&](bool written) {
        if (!follow) return std::string();
        if (written) return follow->written();
        follow->notWritten();
        return std::string();
      };
      const ChangeResult result =
          changeRecord(options->dir, *layout, change, record, layout == &kObiLayout ? &keyFollow : nullptr);
      out << result.what << "\n";
      if (!result.followed.empty()) out << "PHOTOS: " << result.followed << "\n";
      if (!photo && !options->noPhoto) return;
      DriveRootScope root(options->dir);
      try {
        const std::unique_ptr<PhotoStore> store = makePhotoStore();
        // The photo replaced or removed is kept as a file of the backup folder first.
        if (const std::string kept = keepPhotoBeforeChange(*store, result.key); !kept.empty()) {
          out << "PHOTOS: the photo " << result.key << " had is kept in " << kept << "\n";
        }
        if (photo) {
          photo->name = result.key;
          store->put(*photo);
          out << "PHOTOS: the photo of " << result.key << " is " << describePhotoSize(*summarizeKeptPhoto(*photo))
              << "\n";
        } else {
          out << "PHOTOS: " << (store->remove(result.key) ? "the photo of " + result.key + " was removed"
                                                          : result.key + " had no photo")
              << "\n";
        }
      } catch (const BackendError& e) {
        throw ToolError(result.what + ", but the photo was not " + (photo ? "kept" : "removed") + ": " + e.what());
      }
    });
  }
}

}  // namespace talvorin::veldata
