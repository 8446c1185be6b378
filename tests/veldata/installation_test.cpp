// init and demo: what a new installation holds, that an existing one is never touched, and
// that the demo's records are complete and print inside their cards.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "jobs/picture_boxes.hpp"
#include "photos/image_decoder.hpp"
#include "records/photo_store.hpp"
#include "printer/printer_map.hpp"
#include "records/record_file.hpp"
#include "shell/records.hpp"
#include "support/tool_run.hpp"
#include "veldata/data_store.hpp"

namespace talvorin::veldata::testing {
namespace {

namespace fs = std::filesystem;

// Every file below dir with its bytes (folders as empty entries).
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    files[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? ToolTest::read(e.path()) : "";
  }
  return files;
}

template <class Record>
std::vector<Record> records(const std::string& dir, const RecordLayout& layout) {
  DriveRootScope root(dir);
  std::vector<Record> out;
  for (const RecordImage& image : readAllRecords(layout)) {
    Record r;
    image.copyTo(&r);
    out.push_back(r);
  }
  return out;
}

bool executable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) && (st.st_mode & S_IXOTH);
}

using InstallationTest = ToolTest;

TEST_F(InstallationTest, InitMakesEmptyFilesTheKitAndTheCommentedMap) {
  const std::string dir = init();
  const fs::path veldrane = fs::path(dir) / "VELDRANE";
  {
    DriveRootScope root(dir);
    for (int i = 0; i < kDataFileCount; ++i) {
      RecordFile& file = *allDataFiles()[i];
      file.OpenShared();
      EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
      EXPECT_EQ(file.RecordCount(), 0) << file.FileName();
      file.CloseFile();
    }
  }
  for (const char* batch : {"LOADPCL.BAT", "CLEARPRT.BAT"}) {
    EXPECT_EQ(read(veldrane / batch), read(fs::path(TALVORIN_SOURCE_DIR) / "install" / "kit" / batch));
    EXPECT_TRUE(executable(veldrane / batch)) << batch;
  }
  const std::string map = read(veldrane / "PRINTERS.CFG");
  EXPECT_EQ(map, read(fs::path(TALVORIN_SOURCE_DIR) / "install" / "kit" / "PRINTERS.CFG"));
  EXPECT_EQ(map.front(), '#');
  EXPECT_EQ(parsePrinterMap(map).problem, "");
  // The photo window's intake folder is there, empty.
  EXPECT_TRUE(fs::is_directory(veldrane / "PHOTOS" / "NEW"));
  EXPECT_TRUE(fs::is_empty(veldrane / "PHOTOS" / "NEW"));
  // Nothing but the installation is left in the directory.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(dir)) top.push_back(e.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"VELDRANE"});
}

struct Occupied {
  const char* name;
  void (*prepare)(const fs::path& dir);
};

void PrintTo(const std::tuple<const char*, Occupied>& c, std::ostream* os) {
  *os << std::get<0>(c) << " into " << std::get<1>(c).name;
}

class Refusal : public ToolTest, public ::testing::WithParamInterface<std::tuple<const char*, Occupied>> {};

// init and demo never write into a directory that already holds an installation, or any part
// of one: the directory is left exactly as it was.
TEST_P(Refusal, ExistingInstallationIsLeftAlone) {
  const auto& [command, occupied] = GetParam();
  const fs::path dir = at("occupied");
  fs::create_directories(dir);
  occupied.prepare(dir);
  const auto before = tree(dir);

  const ToolRun r = run({command, dir.string()});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
  EXPECT_EQ(tree(dir), before);
}

const Occupied kOccupied[] = {
    {"Demo", [](const fs::path& dir) { ToolTest::run({"demo", dir.string()}); }},
    {"Init", [](const fs::path& dir) { ToolTest::run({"init", dir.string()}); }},
    {"OnlyAMap", [](const fs::path& dir) {
       fs::create_directories(dir / "VELDRANE");
       ToolTest::write(dir / "VELDRANE" / "PRINTERS.CFG", "LPT1=/dev/usb/lp0\n");
     }},
    {"OnlyADataFolder", [](const fs::path& dir) { fs::create_directories(dir / "VELDRANE" / "DATA"); }},
};
INSTANTIATE_TEST_SUITE_P(Occupied, Refusal,
                         ::testing::Combine(::testing::Values("init", "demo"), ::testing::ValuesIn(kOccupied)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Occupied>>& p) {
                           return std::string(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
                         });

TEST_F(InstallationTest, AnEmptyVeldraneFolderIsUsedAndAFileIsRefused) {
  fs::create_directories(at("d") + "/VELDRANE");
  EXPECT_EQ(run({"demo", at("d")}).status, 0);
  EXPECT_TRUE(fs::exists(at("d") + "/VELDRANE/DATA/OBITDATA.DAT"));

  write(at("plain"), "x");
  const ToolRun r = run({"init", at("plain")});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(read(at("plain")), "x");
}

TEST_F(InstallationTest, DemoHoldsEveryKindOfRecord) {
  const std::string dir = demo();

  std::set<char> types;
  bool aligned = false;
  for (const ForRecord& f : records<ForRecord>(dir, kForLayout)) {
    types.insert(f.Type.at(1));
    aligned = aligned || f.RightShift.hundredths() != 0 || f.DownShift.hundredths() != 0;
  }
  for (char t : {'A', 'B', 'C', 'D', 'F'}) EXPECT_TRUE(types.count(t)) << "no form of type " << t;
  EXPECT_GE(types.size(), 6u) << "no form of another letter";
  EXPECT_TRUE(aligned) << "no form carries an alignment";

  const auto verses = records<McdRecord>(dir, kMcdLayout);
  EXPECT_TRUE(std::any_of(verses.begin(), verses.end(), [](const McdRecord& v) { return v.Kind == "M"; }));
  EXPECT_GE(verses.size(), 3u);

  std::map<std::string, int> names;
  for (const ObiRecord& p : records<ObiRecord>(dir, kObiLayout)) ++names[p.Name.str()];
  EXPECT_GE(names.size(), 4u);
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const auto& n) { return n.second == 2; }))
      << "no name with two records";

  const auto settings = records<SysRecord>(dir, kSysLayout);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].PrinterPort, 1);
  EXPECT_TRUE(names.count(settings[0].LastName.str())) << settings[0].LastName;
  EXPECT_TRUE(std::any_of(verses.begin(), verses.end(), [&](const McdRecord& v) { return v.Code == settings[0].LastVerse; }));

  const fs::path veldrane = fs::path(dir) / "VELDRANE";
  const PrinterMap map = parsePrinterMap(read(veldrane / "PRINTERS.CFG"));
  ASSERT_TRUE(map.problem.empty()) << map.problem;
  ASSERT_TRUE(map.port(1).has_value());
  EXPECT_EQ(*map.port(1), (PrinterTarget{PrinterTargetKind::Spool, "\\VELDRANE\\SPOOL\\"}));
  EXPECT_TRUE(fs::is_directory(veldrane / "SPOOL"));
  EXPECT_TRUE(fs::is_directory(veldrane / "PHOTOS" / "NEW"));
  EXPECT_TRUE(executable(veldrane / "LOADPCL.BAT"));

  const ToolRun r = run({"check", dir});
  EXPECT_EQ(r.status, 0) << r.out;
}

// The width slot of a character, as the layout engine looks it up.
int slotOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 2 * (c - 'A' + 1) - 1;
  if (c >= 'a' && c <= 'z') return 2 * (c - 'a' + 1);
  if (c >= '1' && c <= '9') return 53 + (c - '1');
  if (c == '0') return 62;
  static const std::map<char, int> others = {
      {'.', 63}, {',', 64}, {'\'', 65}, {':', 66}, {';', 67}, {'"', 68}, {' ', 69}, {'<', 70}, {'>', 70},
      {'!', 71}, {'@', 72}, {'#', 73}, {'*', 74}, {'+', 75}, {'=', 76}, {'-', 77}, {'_', 78}, {'(', 79},
      {')', 79}, {'|', 80}, {'/', 81}, {'\\', 81}, {'[', 82}, {']', 82}, {'{', 83}, {'}', 83}, {'&', 84},
      {'%', 85}, {'?', 86}, {'~', 87}, {'$', 88}, {'^', 89}, {'`', 91}};
  const auto it = others.find(static_cast<char>(c));
  return it == others.end() ? 69 : it->second;
}

TEST_F(InstallationTest, DemoFontsAreSaneAndMadeFromTheMetrics) {
  const std::string dir = demo();
  const auto fonts = records<FonRecord>(dir, kFonLayout);
  ASSERT_GE(fonts.size(), 4u);
  for (const FonRecord& f : fonts) {
    SCOPED_TRACE("font " + std::to_string(f.Number));
    for (std::size_t k = 1; k <= 92; ++k) {
      if (k == 90 || k == 92) {
        EXPECT_EQ(f.Width[k], 0) << "spare slot " << k;
      } else {
        EXPECT_GT(f.Width[k], 0) << "slot " << k;
        EXPECT_LT(f.Width[k], 150) << "slot " << k;
      }
    }
    EXPECT_GT(f.Width[slotOf('m')], f.Width[slotOf('i')]);
    EXPECT_GT(f.Width[slotOf('W')], f.Width[slotOf('I')]);
    EXPECT_GT(f.Width[slotOf('i')], f.Width[slotOf('.')] / 2);
    // The faces' digits are equally wide; each is rounded to the dot below or above on its own.
    for (char d = '2'; d <= '9'; ++d) {
      EXPECT_LE(std::abs(f.Width[slotOf('1')] - f.Width[slotOf(static_cast<unsigned char>(d))]), 1) << d;
    }
    // PC-8, the code page the texts are stored in, so what is stored is what prints.
    EXPECT_EQ((std::vector<int>{f.Select[1], f.Select[2], f.Select[3], f.Select[4], f.Select[5], f.Select[6]}),
              (std::vector<int>{27, '(', '1', '0', 'U', 27}));
  }
  // Font 1 and font 2 serve the eight-up layouts, whatever the records say.
  EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [](const FonRecord& f) { return f.Number == 1; }));
  EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [](const FonRecord& f) { return f.Number == 2; }));

  // That FONTS.json is what the table maker makes from the font files is held by the entry
  // tests (DemoFonts), which run the table maker in-process.
}

// The demo shows the photo at work: a form with a photo box that every demo person's lines
// clear, and a photo of one demo person with the pixels the box needs at 300 dpi.
TEST_F(InstallationTest, DemoHasAPhotoBoxTheLinesClearAndAPhotoForIt) {
  const std::string dir = demo();
  const PictureBoxTable boxes = parsePictureBoxes(read(fs::path(dir) / "VELDRANE" / "DATA" / "PICBOXES.TXT"));
  ASSERT_EQ(boxes.problem, "");
  std::vector<std::string> formsWithPhoto;
  for (const PictureBoxTable::Entry& e : boxes.entries) {
    if (e.pictures.photo) formsWithPhoto.push_back(e.form);
  }
  ASSERT_EQ(formsWithPhoto.size(), 1u);
  const PictureBox box = *boxes.of(formsWithPhoto[0]).photo;
  char type = 0;
  for (const ForRecord& f : records<ForRecord>(dir, kForLayout)) {
    if (f.Name.trimmed() == formsWithPhoto[0]) type = f.Type.at(1);
  }
  ASSERT_NE(type, 0) << "no demo form named " << formsWithPhoto[0];
  EXPECT_EQ(boxPastCard(type, box), "");

  std::set<std::string> names;
  for (const ObiRecord& p : records<ObiRecord>(dir, kObiLayout)) names.insert(p.Name.str());
  for (const std::string& name : names) {
    ::testing::internal::CaptureStdout();
    const ToolRun r = run({"check-fit", dir, "--form", formsWithPhoto[0], "--name", cp437::toUtf8(name)});
    const std::string out = ::testing::internal::GetCapturedStdout() + r.out + r.err;
    EXPECT_EQ(r.status, 0) << name << ": " << out;
    EXPECT_EQ(out.find("photo box"), std::string::npos) << name << ": " << out;
  }

  DriveRootScope root(dir);
  std::vector<PhotoEntry> photos;
  makePhotoStore()->scan([&](const PhotoEntry& e) { photos.push_back(e); });
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_TRUE(names.count(cp437::fromUtf8(photos[0].name).value_or(""))) << photos[0].name;
  const GreyImage photo = decodeImage(photos[0].image, ImageTarget{});
  const DotBox need = boxDots(box);  // dots of 1/600 inch: half of them at 300 dpi
  EXPECT_GE(photo.width, need.width / 2);
  EXPECT_GE(photo.height, need.height / 2);
}

// Every text of the demo is narrower than the card it prints on, and its placed command fits
// its slot in the job file, so the demo's print runs show the layouts as they are meant to.
TEST_F(InstallationTest, DemoTextsFitTheirCards) {
  const std::string dir = demo();
  std::map<int, FonRecord> fonts;
  for (const FonRecord& f : records<FonRecord>(dir, kFonLayout)) fonts[f.Number] = f;
  auto width = [&](std::string_view text, int font) {
    const FonRecord& f = fonts.at(font == 0 ? 1 : font);
    int w = 0;
    for (unsigned char c : trimRight(text)) w += f.Width[static_cast<std::size_t>(slotOf(c))];
    return w;
  };
  // ESC &l0O, the select command, ESC *p with four-digit positions, the text, ESC (3@.
  auto placedLength = [&](std::string_view text, int font) {
    const FonRecord& f = fonts.at(font == 0 ? 1 : font);
    std::size_t select = 25;
    while (select > 0 && f.Select[select] == ' ') --select;
    return 5 + select + 3 + 4 + 1 + 4 + 1 + trimRight(text).size() + 4;
  };

  // The eight-up forms centre their first column at 9 tenths plus the form's shift (the verse
  // headings one tenth further left); a text wider than twice that would start left of dot 0.
  int pageCentre = 10000, verseCentre = 10000;
  for (const ForRecord& f : records<ForRecord>(dir, kForLayout)) {
    const char t = f.Type.at(1);
    // Type A moves text above line 30 up and text at or below it down: the upper card's last
    // line (29) and the lower card's first (32) must stay on their own sides after the shift.
    if (t == 'A') {
      EXPECT_LT(2900 + f.DownShift.hundredths(), 3000) << f.Name;
      EXPECT_GE(3200 + f.DownShift.hundredths(), 3000) << f.Name;
    }
    if (t == 'A' || t == 'B' || t == 'D' || t == 'F') continue;
    pageCentre = std::min(pageCentre, (900 + f.RightShift.hundredths()) * 30 / 100 - 60);
    verseCentre = std::min(verseCentre, (800 + f.RightShift.hundredths()) * 30 / 100 - 60);
  }
  const int smallCard = std::min(700, 2 * pageCentre);
  const int smallHeading = std::min(700, 2 * verseCentre);
  constexpr int kCard = 1050;       // a card of the folder layouts is 1110 dots wide
  constexpr int kVerse = 975;       // the verse border is 975 dots wide
  constexpr int kSmallVerse = 700;  // eight-up verse columns are 750 dots apart

  for (const ObiRecord& p : records<ObiRecord>(dir, kObiLayout)) {
    SCOPED_TRACE(p.Name.str());
    const std::string line4 = p.Line4Part1.str() + " " + p.Line4Part2.str();
    const std::string line6 = p.Line6Part1.str() + " " + p.Line6Part2.str();
    struct Line { std::string text; int font; int smallFont; };
    std::vector<Line> lines = {
        {p.Line1.str(), p.Line1Font, p.Line1Font}, {p.Name.str(), p.NameFont, p.NameFont},
        {p.Line3.str(), p.Line3Font, 1},
        {p.Line4Part2 == "," ? p.Line4Part1.str() : line4, -1, 2}, {line4, p.Line4Font, -1},
        {p.Line5.str(), p.Line5Font, 2},
        {p.Line6Part2 == "," ? p.Line6Part1.str() : line6, -1, 2}, {line6, p.Line6Font, -1},
        {p.Line7.str(), p.Line7Font, 2}};
    for (std::size_t k = 1; k <= 21; ++k) lines.push_back({p.Body[k].str(), p.BodyFont[k], k == 21 ? 1 : -1});
    for (const Line& l : lines) {
      if (l.font >= 0) {
        EXPECT_LE(width(l.text, l.font), kCard) << l.text;
        EXPECT_LE(placedLength(l.text, l.font), 95u) << l.text;
      }
      if (l.smallFont >= 0) {
        EXPECT_LE(width(l.text, l.smallFont), smallCard) << "eight-up: " << l.text;
      }
    }
  }

  for (const McdRecord& v : records<McdRecord>(dir, kMcdLayout)) {
    SCOPED_TRACE(v.Code.str());
    for (std::size_t k = 1; k <= 17; ++k) {
      const std::string text = v.Line[k].str();
      EXPECT_LE(width(text, v.Font), kVerse) << text;
      EXPECT_LE(placedLength(text, v.Font), 100u) << text;
      // Kind "M" verses are the ones the set-up screen warns may not fit a prayer card.
      if (v.Kind == "M") continue;
      if (k == 1) {
        EXPECT_LE(width(text, 2), smallHeading) << "eight-up heading: " << text;
      } else {
        EXPECT_LE(width(text, 1), kSmallVerse) << "eight-up: " << text;
      }
    }
  }
}

}  // namespace
}  // namespace talvorin::veldata::testing
