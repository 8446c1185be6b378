#include "jobs/picture_boxes.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/env.hpp"
#include "base/new_file.hpp"
#include "base/paths.hpp"
#include "base/small_file.hpp"
#include "base/text.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/form_types.hpp"
#include "photos/person_photo.hpp"
#include "printer/printer_map.hpp"
#include "records/database_config.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {

namespace {

constexpr std::string_view kFileName = "PICBOXES.TXT";
constexpr std::size_t kArtworkLimit = kArtworkMostBytes;

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// Dots of 1/600 inch of a length in the box's unit.
int toDots(Decimal2 v, BoxUnit unit) {
  const double inches = unit == BoxUnit::Inches ? v.hundredths() / 100.0 : v.hundredths() / 2540.0;
  return static_cast<int>(std::lround(inches * 600));
}

int round600(double dots300) { return static_cast<int>(std::lround(dots300 * 2)); }

bool readHostFile(const std::string& path, std::string& bytes, int& err) {
  auto f = Env::current().openReadable(path, err);
  if (!f) return false;
  char buf[8192];
  for (;;) {
    const long n = f->read(buf, sizeof buf, err);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

// The person's photo as the photo store keeps it, unless a caller puts another source in.
PhotoSource& photoSourceSlot() {
  static PhotoSource source = [](std::string_view name) { return loadPersonPhoto(name); };
  return source;
}

}  // namespace

FormPictures PictureBoxTable::of(std::string_view form) const {
  const std::string_view name = trimRight(form);
  for (const Entry& e : entries) {
    if (e.form == name) return e.pictures;
  }
  return {};
}

void PictureBoxTable::set(std::string_view form, const FormPictures& pictures) {
  const std::string name(trimRight(form));
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.form == name; });
  if (pictures.empty()) {
    if (it != entries.end()) entries.erase(it);
    return;
  }
  if (it == entries.end()) {
    entries.push_back({name, pictures});
  } else {
    it->pictures = pictures;
  }
}

PictureBoxTable parsePictureBoxes(std::string_view text) {
  PictureBoxTable table;
  int lineNo = 0;
  auto bad = [&](const std::string& why) {
    table.entries.clear();
    table.problem = std::string(kFileName) + " line " + std::to_string(lineNo) + ": " + why;
    return table;
  };
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto f = splitTabs(line);
    if (f.size() != 8 && f.size() != 9) {
      return bad("expected 8 or 9 fields separated by tabs, found " + std::to_string(f.size()) + ".");
    }
    const std::string form(trimRight(f[0]));
    if (form.empty()) return bad("no form name.");
    const std::string kind = lower(f[1]);
    if (kind != "photo" && kind != "artwork") return bad("'" + std::string(f[1]) + "' is neither photo nor artwork.");
    PictureBox box;
    Decimal2* values[] = {&box.left, &box.top, &box.width, &box.height};
    for (int i = 0; i < 4; ++i) {
      const auto v = Decimal2::parse(f[static_cast<std::size_t>(2 + i)]);
      if (!v) return bad("'" + std::string(f[static_cast<std::size_t>(2 + i)]) + "' is not a number.");
      *values[i] = *v;
    }
    const std::string unit = lower(f[6]);
    if (unit == "in") {
      box.unit = BoxUnit::Inches;
    } else if (unit == "mm") {
      box.unit = BoxUnit::Millimetres;
    } else {
      return bad("the unit '" + std::string(f[6]) + "' is neither in nor mm.");
    }
    const std::string fit = lower(f[7]);
    if (fit == "fill") {
      box.fit = PictureFit::Fill;
    } else if (fit == "fit") {
      box.fit = PictureFit::Fit;
    } else {
      return bad("'" + std::string(f[7]) + "' is neither fill nor fit.");
    }
    if (const std::string why = boxProblem(box); !why.empty()) return bad(why);
    const bool artwork = kind == "artwork";
    if (artwork) {
      if (f.size() != 9 || f[8].empty()) return bad("an artwork box needs its picture file.");
      box.file = std::string(f[8]);
    } else if (f.size() == 9) {
      return bad("a photo box takes no picture file.");
    }
    FormPictures pictures = table.of(form);
    std::optional<PictureBox>& slot = artwork ? pictures.artwork : pictures.photo;
    if (slot) return bad("the " + kind + " box of '" + form + "' is given a second time.");
    slot = box;
    table.set(form, pictures);
  }
  return table;
}

std::string formatPictureBoxes(const PictureBoxTable& table) {
  std::string out =
      "# The photo and artwork boxes of the forms, one box per line, fields separated by tabs:\n"
      "# form name, photo or artwork, left, top, width, height (from the card's top left corner),\n"
      "# in or mm, fill or fit, and for artwork its picture file. Kept by the Forms screen.\n";
  auto line = [&](const std::string& form, std::string_view kind, const PictureBox& b) {
    out += form;
    out += '\t';
    out += kind;
    for (const Decimal2 v : {b.left, b.top, b.width, b.height}) {
      out += '\t';
      out += v.format();
    }
    out += b.unit == BoxUnit::Inches ? "\tin" : "\tmm";
    out += b.fit == PictureFit::Fill ? "\tfill" : "\tfit";
    if (!b.file.empty()) {
      out += '\t';
      out += b.file;
    }
    out += '\n';
  };
  for (const auto& e : table.entries) {
    if (e.pictures.photo) line(e.form, "photo", *e.pictures.photo);
    if (e.pictures.artwork) line(e.form, "artwork", *e.pictures.artwork);
  }
  return out;
}

PictureBoxTable loadLocalPictureBoxes() {
  std::string bytes;
  int err = 0;
  if (!readHostFile(hostPath(kPictureBoxesPath), bytes, err)) {
    PictureBoxTable table;
    if (err != ENOENT) table.problem = std::string(kFileName) + ": cannot be read: " + std::strerror(err);
    return table;
  }
  return parsePictureBoxes(bytes);
}

std::unique_ptr<PictureBoxStore> serverPictureBoxStore() {
  const DatabaseConfigResult config = readDatabaseConfig();
  if (!config.present) return nullptr;
  if (!config.config) throw BackendError(FileError::Other, "the picture boxes: " + config.error);
  return makePostgresPictureBoxStore(config.config->service);
}

PictureBoxTable loadPictureBoxes() {
  try {
    const std::unique_ptr<PictureBoxStore> server = serverPictureBoxStore();
    if (!server) return loadLocalPictureBoxes();
    return tableOfRows(server->rows());
  } catch (const BackendError& e) {
    PictureBoxTable table;
    table.problem = std::string("The picture boxes cannot be read: ") + e.what() + ".";
    return table;
  }
}

std::vector<PictureBoxRow> rowsOfTable(const PictureBoxTable& table) {
  std::vector<PictureBoxRow> rows;
  for (const auto& e : table.entries) {
    if (e.pictures.photo) rows.push_back({e.form, "photo", boxText(*e.pictures.photo), "", ""});
    if (e.pictures.artwork) {
      rows.push_back({e.form, "artwork", boxText(*e.pictures.artwork), e.pictures.artwork->file, ""});
    }
  }
  return rows;
}

PictureBoxTable tableOfRows(const std::vector<PictureBoxRow>& rows) {
  PictureBoxTable table;
  for (const PictureBoxRow& row : rows) {
    const std::string form(trimRight(row.form));
    auto bad = [&](const std::string& why) {
      table.entries.clear();
      table.problem = "The " + row.kind + " box of '" + form + "' on the server: " + why;
      return table;
    };
    if (form.empty()) return bad("no form name.");
    const bool artwork = row.kind == "artwork";
    if (!artwork && row.kind != "photo") return bad("neither photo nor artwork.");
    std::string error;
    std::optional<PictureBox> box = readBoxText(row.box, error);
    if (!box) return bad(error + ".");
    if (artwork && row.file.empty()) return bad("an artwork box needs its picture file.");
    if (artwork) box->file = row.file;
    FormPictures pictures = table.of(form);
    std::optional<PictureBox>& slot = artwork ? pictures.artwork : pictures.photo;
    if (slot) return bad("given a second time.");
    slot = std::move(box);
    table.set(form, pictures);
  }
  return table;
}

bool savePictureBoxes(const PictureBoxTable& table, std::string& error) {
  const int e = writeWholeFile(hostPath(kPictureBoxesPath), formatPictureBoxes(table));
  if (e == 0) return true;
  error = std::string(kFileName) + ": cannot be written: " + std::strerror(e);
  return false;
}

bool saveFormPictures(std::string_view form, const FormPictures& pictures, std::string& error) {
  try {
    const std::unique_ptr<PictureBoxStore> server = serverPictureBoxStore();
    if (!server) {
      // Read again: another workstation may have saved another form's boxes since.
      PictureBoxTable table = loadLocalPictureBoxes();
      if (!table.problem.empty()) {
        error = table.problem;
        return false;
      }
      table.set(form, pictures);
      return savePictureBoxes(table, error);
    }
    PictureBoxTable one;
    one.set(form, pictures);
    std::vector<PictureBoxRow> rows = rowsOfTable(one);
    for (PictureBoxRow& row : rows) {
      if (row.kind != "artwork") continue;
      const SmallFile f = readSmallFile(hostPath(row.file), kArtworkLimit);
      if (f.error.empty()) {
        if (!parseArtwork(f.bytes, row.file, error)) return false;
        row.picture = f.bytes;
        continue;
      }
      // Not on this workstation's disk: the picture the server keeps under the same file name
      // stays (another workstation put it there).
      const PictureBoxTable now = tableOfRows(server->rows());
      const FormPictures was = now.of(form);
      const std::optional<std::string> kept =
          was.artwork && was.artwork->file == row.file ? server->artwork(trimRight(form)) : std::nullopt;
      if (!kept || kept->empty()) {
        error = f.error;
        return false;
      }
      row.picture = *kept;
    }
    server->replaceForm(trimRight(form), rows);
    return true;
  } catch (const BackendError& e) {
    error = std::string("The pictures were not saved: ") + e.what();
    return false;
  }
}

DotBox boxDots(const PictureBox& box) {
  return {toDots(box.left, box.unit), toDots(box.top, box.unit), toDots(box.width, box.unit),
          toDots(box.height, box.unit)};
}

std::string describeBox(const PictureBox& box) {
  const char* unit = box.unit == BoxUnit::Inches ? " in" : " mm";
  return box.width.format() + " x " + box.height.format() + unit + " at " + box.left.format() + ", " +
         box.top.format() + (box.fit == PictureFit::Fill ? ", fill" : ", fit");
}

std::string boxText(const PictureBox& box) {
  return box.left.format() + " " + box.top.format() + " " + box.width.format() + " " + box.height.format() +
         (box.unit == BoxUnit::Inches ? " in" : " mm") + (box.fit == PictureFit::Fill ? " fill" : " fit");
}

std::optional<PictureBox> readBoxText(std::string_view typed, std::string& error, BoxUnit bare) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : typed) {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!word.empty()) words.push_back(lower(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(lower(word));
  const std::string form = "Type left top width height in|mm fill|fit, e.g. 0.25 0.4 2 2.5 in fill";
  PictureBox box;
  box.unit = bare;
  std::vector<Decimal2> numbers;
  for (const std::string& w : words) {
    if (w == "in" || w == "inch" || w == "inches") {
      box.unit = BoxUnit::Inches;
    } else if (w == "mm") {
      box.unit = BoxUnit::Millimetres;
    } else if (w == "fill") {
      box.fit = PictureFit::Fill;
    } else if (w == "fit") {
      box.fit = PictureFit::Fit;
    } else if (const auto v = Decimal2::parse(w)) {
      numbers.push_back(*v);
    } else {
      error = "'" + w + "' is not a number, in, mm, fill or fit";
      return std::nullopt;
    }
  }
  if (numbers.size() != 4) {
    error = form;
    return std::nullopt;
  }
  box.left = numbers[0];
  box.top = numbers[1];
  box.width = numbers[2];
  box.height = numbers[3];
  if (std::string why = boxProblem(box); !why.empty()) {
    why[0] = static_cast<char>(why[0] - 'a' + 'A');
    error = why;
    return std::nullopt;
  }
  return box;
}

PictureBox boxInUnit(const PictureBox& box, BoxUnit unit) {
  if (box.unit == unit) return box;
  // Hundredths of an inch x 25.4 are hundredths of a millimetre, rounded half away from 0.
  const auto convert = [&](Decimal2 v) {
    const std::int64_t h = v.hundredths();
    const std::int64_t n = unit == BoxUnit::Millimetres ? h * 254 : h * 10, d = unit == BoxUnit::Millimetres ? 10 : 254;
    return Decimal2::fromHundredths(h >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
  };
  PictureBox out = box;
  out.unit = unit;
  out.left = convert(box.left);
  out.top = convert(box.top);
  out.width = convert(box.width);
  out.height = convert(box.height);
  return out;
}

std::string boxProblem(const PictureBox& box) {
  const DotBox d = boxDots(box);
  if (d.width <= 0 || d.height <= 0) return "a box needs a width and a height above 0.";
  if (d.x < 0 || d.y < 0) return "a box starts at or right of and below its card's top left corner.";
  // A box larger than a letter page cannot be on any card.
  if (d.width > 11 * 600 || d.height > 11 * 600) return "a box is larger than the sheet.";
  return {};
}

std::string boxPastCard(char formType, const PictureBox& box) {
  const std::vector<DotBox> cards = pageCards(formType);
  if (cards.empty()) return {};
  const DotBox card = cards.front();
  const DotBox b = boxDots(box);
  const char* side = b.x + b.width > card.width ? "right" : b.y + b.height > card.height ? "bottom" : nullptr;
  if (!side) return {};
  const auto size = [&box](int dots) {
    const double v = box.unit == BoxUnit::Inches ? dots / 600.0 : dots * 25.4 / 600.0;
    char text[16];
    std::snprintf(text, sizeof text, box.unit == BoxUnit::Inches ? "%.2f" : "%.1f", v);
    return std::string(text);
  };
  return std::string("The box reaches past its card's ") + side + " edge: the card is " + size(card.width) + " x " +
         size(card.height) + (box.unit == BoxUnit::Inches ? " in" : " mm");
}

std::vector<DotBox> pageCards(char formType) {
  std::vector<DotBox> cards;
  for (const preview::Box& c : preview::stockCards(formType))
    cards.push_back({round600(c.x), round600(c.y), round600(c.width), round600(c.height)});
  return cards;
}

std::vector<DotBox> boxesOnSheet(char formType, const PictureBox& box, Decimal2 rightShift,
                                 Decimal2 downShift) {
  const DotBox b = boxDots(box);
  // 60 dots of 1/600 inch per tenth of an inch, 100 per line of 1/6 inch, as the texts move.
  const int dx = static_cast<int>(std::lround(rightShift.hundredths() * 0.6));
  const int dy = static_cast<int>(std::lround(downShift.hundredths() * 1.0));
  std::vector<DotBox> out;
  for (const DotBox& card : pageCards(formType)) out.push_back({card.x + b.x + dx, card.y + b.y + dy, b.width, b.height});
  return out;
}

std::vector<KeepClear> photoBoxesToKeepClear(char formType, std::string_view formName, Decimal2 rightShift,
                                             Decimal2 downShift) {
  std::vector<KeepClear> out;
  if (trimRight(formName).empty()) return out;
  const PictureBoxTable table = loadPictureBoxes();
  const FormPictures p = table.of(formName);
  if (!p.photo) return out;
  for (const DotBox& b : boxesOnSheet(formType, *p.photo, rightShift, downShift))
    out.push_back({"the photo box", {b.x / 2.0, b.y / 2.0, b.width / 2.0, b.height / 2.0}});
  return out;
}

RasterTarget rasterTargetForPort(int port) {
  RasterTarget t;
  if (port < 1 || port > kPrinterPorts) return t;
  const PrinterMap map = loadPrinterMap();
  if (!map.usable()) return t;
  if (const auto& target = map.port(port)) {
    t.colour = target->colour;
    t.resolution = target->raster300 ? 300 : 600;
  }
  return t;
}

namespace {

// The picture without its first `cut` columns.
std::vector<std::uint8_t> cropColumns(const std::vector<std::uint8_t>& grey, int width, int height, int cut) {
  if (cut <= 0) return grey;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width - cut) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const auto row = grey.begin() + static_cast<std::ptrdiff_t>(y) * width;
    out.insert(out.end(), row + cut, row + width);
  }
  return out;
}

Bitmap cropColumns(const Bitmap& bits, int cut) {
  Bitmap out;
  out.width = bits.width - cut;
  out.height = bits.height;
  out.bits.assign(out.rowBytes() * static_cast<std::size_t>(out.height), 0);
  for (int y = 0; y < out.height; ++y) {
    std::uint8_t* dst = out.bits.data() + static_cast<std::size_t>(y) * out.rowBytes();
    for (int x = 0; x < out.width; ++x) {
      if (bits.ink(x + cut, y)) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
  }
  return out;
}

}  // namespace

std::string sheetPictures(char formType, const GreyImage& picture, PictureFit fit,
                          const std::vector<DotBox>& boxes, const RasterTarget& target) {
  std::string out;
  if (!isWellFormed(picture) || boxes.empty()) return out;
  const GreyView view{picture.width, picture.height, picture.pixels};
  // Every box of a sheet has the same size: the picture is resampled and screened once. The
  // screen's cells start at each box's own corner, so every card looks the same.
  const int scale = 600 / target.resolution;
  const int w = boxes.front().width / scale, h = boxes.front().height / scale;
  const std::vector<std::uint8_t> grey = resampleToBox(view, w, h, fit);
  if (grey.empty()) return out;
  // The logical page starts at the printer's unprintable offset and below the top margin.
  const bool landscape = formKindOf(formType).page == PageForm::MultiUp;
  const preview::PaperGeometry g = preview::paperGeometry(preview::PaperSize::Letter);
  const int originX = 2 * (landscape ? g.landscapeOffset : g.portraitOffset);
  const int originY = 2 * (preview::kDotsPerInch / 2);
  // The printer moves a cursor sent left of the logical page to its left edge, which would
  // print the whole picture further right: a box that starts left of it (the first column of
  // the multi-up stock) is sent from the page's edge on, without the columns that would not
  // print anyway.
  const auto hiddenColumns = [&](const DotBox& b) {
    const int over = originX - b.x;
    return over <= 0 ? 0 : (over + scale - 1) / scale;
  };
  if (target.colour) {
    for (const DotBox& b : boxes) {
      const int cut = hiddenColumns(b);
      if (cut >= w) continue;
      out += pclColourRaster(cropColumns(grey, w, h, cut), w - cut, h, b.x + cut * scale - originX, b.y - originY,
                             target.resolution);
    }
    return out;
  }
  static const std::vector<std::uint8_t> curve = toneCurve(DotGain{});
  const Bitmap bits = screenGrey(grey, w, h, curve);
  for (const DotBox& b : boxes) {
    const int cut = hiddenColumns(b);
    if (cut >= w) continue;
    out += pclMonoRaster(cut == 0 ? bits : cropColumns(bits, cut), b.x + cut * scale - originX, b.y - originY,
                         target.resolution);
  }
  return out;
}

void setPhotoSource(PhotoSource source) { photoSourceSlot() = std::move(source); }
const PhotoSource& photoSource() { return photoSourceSlot(); }

std::optional<GreyImage> loadArtwork(std::string_view dosPath, std::string& error) {
  const SmallFile f = readSmallFile(hostPath(dosPath), kArtworkLimit);
  if (!f.error.empty()) {
    error = f.error;
    return std::nullopt;
  }
  return parseArtwork(f.bytes, dosPath, error);
}

std::optional<GreyImage> parseArtwork(std::string_view s, std::string_view name, std::string& error) {
  // "P5", blanks, width, blanks, height, blanks, 255, one blank, the pixels.
  auto bad = [&] {
    error = std::string(name) + " is not an 8-bit grey picture (binary PGM).";
    return std::nullopt;
  };
  if (s.substr(0, 2) != "P5") return bad();
  std::size_t pos = 2;
  long fields[3] = {0, 0, 0};
  for (long& v : fields) {
    const std::size_t start = pos;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t')) ++pos;
    if (pos == start) return bad();
    const std::size_t digits = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - digits < 6) v = v * 10 + (s[pos++] - '0');
    if (pos == digits) return bad();
  }
  if (pos >= s.size() || fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0) return bad();
  ++pos;
  const auto need = static_cast<std::size_t>(fields[0]) * static_cast<std::size_t>(fields[1]);
  if (s.size() - pos != need) return bad();
  GreyImage image;
  image.width = static_cast<int>(fields[0]);
  image.height = static_cast<int>(fields[1]);
  image.pixels.assign(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end());
  return image;
}

std::optional<GreyImage> formArtwork(std::string_view form, const PictureBox& box, std::string& error) {
  try {
    const std::unique_ptr<PictureBoxStore> server = serverPictureBoxStore();
    if (!server) return loadArtwork(box.file, error);
    const std::optional<std::string> bytes = server->artwork(trimRight(form));
    if (!bytes || bytes->empty()) {
      error = "the server holds no picture for " + box.file + "; save the form's pictures (F10) again.";
      return std::nullopt;
    }
    return parseArtwork(*bytes, box.file, error);
  } catch (const BackendError& e) {
    error = std::string("the artwork cannot be read: ") + e.what();
    return std::nullopt;
  }
}

std::string pgmBytes(const GreyImage& picture) {
  std::string out = "P5\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  out.append(picture.pixels.begin(), picture.pixels.end());
  return out;
}

std::string runPictures(char formType) {
  const PictureBoxTable table = loadPictureBoxes();
  if (!table.problem.empty()) return {};
  const FormPictures pictures = table.of(GLO.FormName.view());
  if (pictures.empty()) return {};
  const int port = GLO.PrinterPort != 0 ? GLO.PrinterPort : SYS.PrinterPort;
  const RasterTarget target = rasterTargetForPort(port);
  std::string out;
  // The artwork goes down first, so the photo lies over it where the two meet.
  if (pictures.artwork) {
    std::string error;
    if (const auto art = formArtwork(GLO.FormName.view(), *pictures.artwork, error)) {
      out += sheetPictures(formType, *art, pictures.artwork->fit,
                           boxesOnSheet(formType, *pictures.artwork, GLO.RightShift, GLO.DownShift), target);
    }
  }
  if (pictures.photo && photoSource()) {
    const std::string_view name = GLO.Name.blank() ? OBI.Name.view() : GLO.Name.view();
    if (const auto photo = photoSource()(trimRight(name))) {
      out += sheetPictures(formType, *photo, pictures.photo->fit,
                           boxesOnSheet(formType, *pictures.photo, GLO.RightShift, GLO.DownShift), target);
    }
  }
  return out;
}

}  // namespace talvorin
