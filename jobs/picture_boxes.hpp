#pragma once
// The photo box and the artwork box of each form, kept in \VELDRANE\DATA\PICBOXES.TXT beside
// the data files (the form record has no room for them), keyed by the form's name: where each
// stands on every card of the form, how big it is, and whether the picture fills or fits it.
// On forms of several cards the box repeats on every card. The pictures of a page job (the
// person's photo and the form's artwork) screened and written as raster graphics for the
// printer of the run.
//
// The file is text, one box per line, the fields separated by tabs (a form name never holds a
// tab):  <form name> TAB photo|artwork TAB <left> TAB <top> TAB <width> TAB <height> TAB in|mm
// TAB fill|fit [TAB <artwork picture file>]. Lines starting with '#' are comments.
//
// Where the installation's records are on a database server (DATABASE.CFG), the boxes and the
// artwork pictures themselves are kept there instead (records/picture_box_store.hpp), so every
// workstation prints a form with the boxes another one set; the file and the artwork files on
// disk are then not read.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal2.hpp"
#include "jobs/form_cards.hpp"
#include "photos/grey_image.hpp"
#include "printer/pcl_raster.hpp"
#include "records/picture_box_store.hpp"

namespace talvorin {

inline constexpr std::string_view kPictureBoxesPath = "\\VELDRANE\\DATA\\PICBOXES.TXT";
// An artwork picture file is at most a letter page at 600 dpi.
inline constexpr std::size_t kArtworkMostBytes = 64u << 20;

enum class PictureKind { Photo, Artwork };
enum class BoxUnit { Inches, Millimetres };

struct PictureBox {
  // From the card's top left corner, in `unit`.
  Decimal2 left, top, width, height;
  BoxUnit unit = BoxUnit::Inches;
  PictureFit fit = PictureFit::Fill;
  std::string file;  // artwork: the picture's file (a DOS path); empty for the photo
  friend bool operator==(const PictureBox&, const PictureBox&) = default;
};

struct FormPictures {
  std::optional<PictureBox> photo;
  std::optional<PictureBox> artwork;
  bool empty() const { return !photo && !artwork; }
  friend bool operator==(const FormPictures&, const FormPictures&) = default;
};

struct PictureBoxTable {
  struct Entry {
    std::string form;  // the form's name without trailing blanks
    FormPictures pictures;
  };
  std::vector<Entry> entries;
  // What is wrong with the file, as "PICBOXES.TXT line <n>: <why>" (empty when usable).
  std::string problem;

  // The boxes of a form (trailing blanks of the name do not count); none when not listed.
  FormPictures of(std::string_view form) const;
  // Sets (or, when empty, removes) the boxes of a form.
  void set(std::string_view form, const FormPictures& pictures);
};

PictureBoxTable parsePictureBoxes(std::string_view text);
std::string formatPictureBoxes(const PictureBoxTable& table);

// Reads the installation's boxes: PICBOXES.TXT below the drive root (a missing file is an
// empty table), or the server's table. What cannot be read is the table's problem; nothing is
// thrown and no record file is touched, so a screen's files stay as it left them.
PictureBoxTable loadPictureBoxes();
// PICBOXES.TXT alone, whatever DATABASE.CFG says (a move to a server reads it so).
PictureBoxTable loadLocalPictureBoxes();
// Writes the table whole into PICBOXES.TXT (a new file renamed into place); false with `error`
// set on failure.
bool savePictureBoxes(const PictureBoxTable& table, std::string& error);
// Sets (or, when empty, removes) the boxes of one form where the installation keeps them: in
// PICBOXES.TXT, read again first so another form's boxes saved meanwhile stay, or in one
// transaction on the server, the artwork's picture read from its file into the row. False with
// `error` set, and nothing changed, on failure.
bool saveFormPictures(std::string_view form, const FormPictures& pictures, std::string& error);

// The boxes as the store's rows and back. A row the table cannot take makes `problem`.
std::vector<PictureBoxRow> rowsOfTable(const PictureBoxTable& table);
PictureBoxTable tableOfRows(const std::vector<PictureBoxRow>& rows);

// The server's store of the boxes when DATABASE.CFG names one; none on local files. Throws
// BackendError when DATABASE.CFG cannot be used.
std::unique_ptr<PictureBoxStore> serverPictureBoxStore();

// A box's size and place in dots of 1/600 inch.
struct DotBox {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const DotBox&, const DotBox&) = default;
};
// The box in dots of 1/600 inch from its card's corner (left, top, width, height).
DotBox boxDots(const PictureBox& box);
// "2.00 x 2.50 in at 0.25, 0.40" as the Forms screen and the messages show a box.
std::string describeBox(const PictureBox& box);
// A box as the Forms screen types it: "left top width height in|mm fill|fit", e.g.
// "0.25 0.40 2 2.5 in fill" (the unit and the fit may be left out: inches, fill).
std::string boxText(const PictureBox& box);
// The box typed; nullopt with `error` set (a sentence saying what to type) when it is not one.
// A box typed without its unit is in `bare`.
std::optional<PictureBox> readBoxText(std::string_view typed, std::string& error, BoxUnit bare = BoxUnit::Inches);
// The box with its lengths in `unit` (to the hundredth, as boxes are typed).
PictureBox boxInUnit(const PictureBox& box, BoxUnit unit);
// Why a box cannot be printed (a size not positive, a corner left of or above its card), or
// empty when it can.
std::string boxProblem(const PictureBox& box);

// Why the box does not fit on a card of the form type ("The box reaches past its card's right
// edge: the card is 2.50 x 4.17 in"), or empty when it does. A box past its card would print
// over the next card or off the sheet.
std::string boxPastCard(char formType, const PictureBox& box);

// The cards of a form type that carry the page job's texts, as paper rectangles in dots of
// 1/600 inch of the sheet as viewed (the name band of the name-only form counts as its card).
std::vector<DotBox> pageCards(char formType);

// Where a box stands on every card of a form type, on the paper in dots of 1/600 inch, moved by
// the run's alignment (tenths of an inch right, lines of 1/6 inch down) as the texts are.
std::vector<DotBox> boxesOnSheet(char formType, const PictureBox& box, Decimal2 rightShift,
                                 Decimal2 downShift);

// A place on the sheet text must keep out of: paper dots of 1/300 inch of the sheet as viewed.
struct KeepClear {
  std::string name;  // "the photo box"
  preview::Box box;
};
// The photo box of the form on every card, as the fit checks keep text out of it (artwork is
// printed under the text, so text may stand on it). None when the form has no photo box or the
// pictures file cannot be read.
std::vector<KeepClear> photoBoxesToKeepClear(char formType, std::string_view formName, Decimal2 rightShift,
                                             Decimal2 downShift);

// How the printer of a run takes pictures.
struct RasterTarget {
  bool colour = false;
  int resolution = 600;
};
// The printer map's word for the port (colour, 300dpi); a port the map does not name, or no
// usable map, prints 1-bit at 600 dpi.
RasterTarget rasterTargetForPort(int port);

// The raster commands of one picture put in every one of `boxes` of a sheet of the form type
// (paper dots of 1/600 inch), screened once. Empty when the picture is empty.
std::string sheetPictures(char formType, const GreyImage& picture, PictureFit fit,
                          const std::vector<DotBox>& boxes, const RasterTarget& target);

// Where the page job gets a person's photo: by the name key of OBITDATA. The photo store
// (loadPersonPhoto) unless another source is put in; an empty source prints no photo.
using PhotoSource = std::function<std::optional<GreyImage>(std::string_view name)>;
void setPhotoSource(PhotoSource source);
const PhotoSource& photoSource();

// Reads an artwork picture file (binary PGM, "P5", 8 bits), as the Forms screen stores it.
std::optional<GreyImage> loadArtwork(std::string_view dosPath, std::string& error);
// The picture of a PGM file's bytes; `name` names it in the error.
std::optional<GreyImage> parseArtwork(std::string_view bytes, std::string_view name, std::string& error);
// The artwork of a form where the installation keeps it: the file its box names, or the
// picture in the server's row.
std::optional<GreyImage> formArtwork(std::string_view form, const PictureBox& box, std::string& error);
// Writes a grey picture as binary PGM.
std::string pgmBytes(const GreyImage& picture);

// The raster commands of the page job's pictures for the run in the shared variables and
// record buffers: the form GLO.FormName's boxes, the photo of GLO.Name, the alignment and the
// printer of GLO.PrinterPort (SYS.PrinterPort when 0). Empty when the form has no box or there
// is nothing to put in one, so such a job is the same as without pictures.
std::string runPictures(char formType);

}  // namespace talvorin
