// `veldata preview DIR`: the job files of an installation drawn as they will print, with the
// form's cards outlined and every line that runs past its card listed.

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "veldata/commands.hpp"
#include "veldata/preview_job.hpp"
#include "platform/paths.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {

namespace {

struct PreviewArgs {
  std::string dir;
  std::string form;
  std::string type;
};

// The form type the operator named, by form (FORMS.DAT) or by letter.
std::optional<char> chosenFormType(const PreviewArgs& a) {
  if (!a.type.empty()) {
    if (a.type.size() != 1) throw DataError("--type takes one letter (A, B, C, D, F ...)");
    return static_cast<char>(std::toupper(static_cast<unsigned char>(a.type[0])));
  }
  if (a.form.empty()) return std::nullopt;
  std::string error;
  const std::optional<char> t = preview::formTypeOf(a.form, error);
  if (!t) throw DataError(error);
  return t;
}

}  // namespace

void addPreviewCommands(CLI::App& app) {
  auto args = std::make_shared<PreviewArgs>();

  CLI::App* cmd = app.add_subcommand(
      "preview",
      "Draw the job files of an installation (COPIES.TXT, PCLPRINT.TXT, PCLVERSE.TXT) as they "
      "will print: one PDF and PNG pages at 150 and 300 dpi under VELDRANE/PREVIEW/, with the "
      "form's cards outlined and every line that runs past its card listed");
  cmd->add_option("DIR", args->dir, "installation directory")->required();
  cmd->add_option("--form", args->form, "name of the form the job was printed for (FORMS.DAT); "
                                        "read from the job when not given");
  cmd->add_option("--type", args->type, "form type letter, instead of --form");
  cmd->callback([args] {
    preview::PreviewOptions options;
    // The drive root must be the installation before FORMS.DAT is read.
    preview::PreviewReport report;
    std::string error;
    {
      const std::filesystem::path dir(args->dir);
      if (!std::filesystem::is_directory(dir / "VELDRANE" / "DATA")) {
        throw DataError(args->dir + " is no installation (no VELDRANE/DATA folder)");
      }
      talvorin::setDriveRoot(args->dir);
    }
    options.formType = chosenFormType(*args);
    if (!preview::writePreview(args->dir, options, report, error)) throw DataError(error);
    std::cout << "form type " << report.formType << (report.formTypeInferred ? " (read from the job)" : "")
              << ", " << report.sheets << (report.sheets == 1 ? " sheet" : " sheets") << "\n";
    for (const std::string& f : report.files) std::cout << f << "\n";
    for (const std::string& w : report.warnings) std::cout << "warning: " << w << "\n";
    for (const std::string& f : report.fit) std::cout << "does not fit: " << f << "\n";
    if (report.fit.empty()) std::cout << "every line fits its card\n";
  });
}

}  // namespace talvorin::veldata
