/*
 * Joins each data file to the memory its records are read into. The field tables map places in a
 * record image to members of the buffers, a layout adds the file name, record length and key, and
 * each RecordFile takes one layout and one buffer. Procedures share these buffers, so reading a
 * record replaces what was there before. Start-up, closing and reset walk the files through
 * allDataFiles, while findLayout finds a layout by name.
 */
#include "shell/records.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "base/program_state.hpp"

namespace talvorin {

TitRecord TIT;
McdRecord MCD;
ForRecord FOR;
SysRecord SYS;
ObiRecord OBI;
FonRecord FON;

namespace {

// A scalar field: name, type, record-image width, documented offset, member.
#define TV_FIELD(Rec, Member, Type, Width, Offset)                                              \
  FieldDesc {                                                                                  \
    #Member, FieldType::Type, Width, 1, Offset, Width, offsetof(Rec, Member),                   \
        sizeof(Rec::Member)                                                                     \
  }
// An array field: element 1 at Offset, elements RecordStride apart in the record image.
#define TV_ARRAY(Rec, Member, Type, Width, Count, Offset, RecordStride)                         \
  FieldDesc {                                                                                  \
    #Member, FieldType::Type, Width, Count, Offset, RecordStride, offsetof(Rec, Member),        \
        sizeof(Rec::Member) / (Count)                                                           \
  }

// The macros turn the member's name into the field's name, so renaming a member renames the field
// too. Image offsets are written by hand; memory offsets come from the compiler, so struct padding
// does not shift the image.
const FieldDesc kTitFields[] = {
    TV_FIELD(TitRecord, Title, Text, 50, 0),
};

// The last row fills the record: element 17 of Line starts at 36 + 16 * 65 = 1076 and ends at
// 1141, the length in kMcdLayout.
const FieldDesc kMcdFields[] = {
    TV_FIELD(McdRecord, Code, Text, 8, 0),
    TV_FIELD(McdRecord, Font, Int16, 2, 8),
    TV_FIELD(McdRecord, Text03, Text, 25, 10),
    TV_FIELD(McdRecord, Kind, Text, 1, 35),
    TV_ARRAY(McdRecord, Line, Text, 65, 17, 36, 65),
};

const FieldDesc kForFields[] = {
    TV_FIELD(ForRecord, Name, Text, 46, 0),
    TV_FIELD(ForRecord, Type, Text, 1, 46),
    TV_FIELD(ForRecord, RightShift, Decimal2, 3, 47),
    TV_FIELD(ForRecord, DownShift, Decimal2, 3, 50),
    TV_FIELD(ForRecord, Number05, Decimal2, 3, 53),
};

const FieldDesc kSysFields[] = {
    TV_FIELD(SysRecord, Text01, Text, 30, 0),
    TV_FIELD(SysRecord, Sound, Text, 1, 30),
    TV_FIELD(SysRecord, LastVerse, Text, 8, 31),
    TV_FIELD(SysRecord, LastName, Text, 50, 39),
    TV_FIELD(SysRecord, PrinterPort, Int16, 2, 89),
    TV_FIELD(SysRecord, Color, Text, 1, 91),
    TV_FIELD(SysRecord, PageRule, Text, 1, 92),
    TV_FIELD(SysRecord, Flag08, Text, 1, 93),
    TV_FIELD(SysRecord, Text09, Text, 3, 94),
    TV_FIELD(SysRecord, Text10, Text, 4, 97),
    TV_FIELD(SysRecord, Byte11, UInt8, 1, 101),
    TV_FIELD(SysRecord, VerseBorder, Text, 1, 102),
    TV_FIELD(SysRecord, Flag13, Text, 1, 103),
    TV_FIELD(SysRecord, Flag14, Text, 1, 104),
    TV_FIELD(SysRecord, Byte15, UInt8, 1, 105),
};

// Rows follow the image, not the line numbers: Line3 sits at 315, after Line7. BodyFont and Body
// interleave, one font byte and 65 characters per element, hence the shared stride of 66; element
// 2 has its font at 431 and its text at 432.
const FieldDesc kObiFields[] = {
    TV_FIELD(ObiRecord, Line1Font, UInt8, 1, 0),
    TV_FIELD(ObiRecord, Line1, Text, 50, 1),
    TV_FIELD(ObiRecord, NameFont, UInt8, 1, 51),
    TV_FIELD(ObiRecord, Name, Text, 50, 52),
    TV_FIELD(ObiRecord, Line4Font, UInt8, 1, 102),
    TV_FIELD(ObiRecord, Line4Part1, Text, 25, 103),
    TV_FIELD(ObiRecord, Line4Part2, Text, 25, 128),
    TV_FIELD(ObiRecord, Number08, Int32, 4, 153),
    TV_FIELD(ObiRecord, Line5Font, UInt8, 1, 157),
    TV_FIELD(ObiRecord, Line5, Text, 50, 158),
    TV_FIELD(ObiRecord, Line6Font, UInt8, 1, 208),
    TV_FIELD(ObiRecord, Line6Part1, Text, 25, 209),
    TV_FIELD(ObiRecord, Line6Part2, Text, 25, 234),
    TV_FIELD(ObiRecord, Number14, Int32, 4, 259),
    TV_FIELD(ObiRecord, Line7Font, UInt8, 1, 263),
    TV_FIELD(ObiRecord, Line7, Text, 50, 264),
    TV_FIELD(ObiRecord, Line3Font, UInt8, 1, 314),
    TV_FIELD(ObiRecord, Line3, Text, 50, 315),
    TV_ARRAY(ObiRecord, BodyFont, UInt8, 1, 21, 365, 66),
    TV_ARRAY(ObiRecord, Body, Text, 65, 21, 366, 66),
};

const FieldDesc kFonFields[] = {
    TV_FIELD(FonRecord, Number, Int16, 2, 0),
    TV_FIELD(FonRecord, Byte02, UInt8, 1, 2),
    TV_FIELD(FonRecord, Text03, Text, 25, 3),
    TV_FIELD(FonRecord, Select, Bytes, 25, 28),
    TV_ARRAY(FonRecord, Width, Int16, 2, 92, 53, 2),
};

#undef TV_FIELD
#undef TV_ARRAY

}  // namespace

// The number after the key name is the key field's zero-based row: 3 in kObiLayout is Name.
// SYSTEM.DAT has no key and -1 there, and its settings are fetched by record number.
const RecordLayout kTitLayout{"TIT", "TITLES.DAT", "\\VELDRANE\\DATA\\TITLES.DAT", 50, kTitFields, "TitleKey", 0, 1};
const RecordLayout kMcdLayout{"MCD", "VERSES.DAT", "\\VELDRANE\\DATA\\VERSES.DAT", 1141, kMcdFields, "CodeKey", 0, 1};
const RecordLayout kForLayout{"FOR", "FORMS.DAT", "\\VELDRANE\\DATA\\FORMS.DAT", 56, kForFields, "NameKey", 0, 1};
const RecordLayout kSysLayout{"SYS", "SYSTEM.DAT", "\\VELDRANE\\DATA\\SYSTEM.DAT", 106, kSysFields, "", -1, 1};
const RecordLayout kObiLayout{"OBI", "OBITDATA.DAT", "\\VELDRANE\\DATA\\OBITDATA.DAT", 1751, kObiFields, "NameKey", 3, 1};
const RecordLayout kFonLayout{"FON", "FONTS.DAT", "\\VELDRANE\\DATA\\FONTS.DAT", 237, kFonFields, "NumberKey", 0, 1};

RecordFile TITLES(kTitLayout, &TIT);
RecordFile VERSES(kMcdLayout, &MCD);
RecordFile FORMS(kForLayout, &FOR);
RecordFile SYSTEM(kSysLayout, &SYS);
RecordFile OBITDATA(kObiLayout, &OBI);
RecordFile FONTS(kFonLayout, &FON);

// The list needs kDataFileCount entries: a missing one would leave a null pointer that the loops
// over the files dereference.
RecordFile* const* allDataFiles() {
  static RecordFile* const files[kDataFileCount] = {&TITLES, &VERSES, &FORMS, &SYSTEM, &OBITDATA, &FONTS};
  return files;
}

const RecordLayout* const* allLayouts() {
  static const RecordLayout* const layouts[kDataFileCount] = {&kTitLayout, &kMcdLayout, &kForLayout,
                                                              &kSysLayout, &kObiLayout, &kFonLayout};
  return layouts;
}

// Tries the prefix, the full file name and the name without extension, so obi, obitdata.dat and
// ObitData all find kObiLayout. An empty or unknown name gives a null pointer.
const RecordLayout* findLayout(std::string_view name) {
  auto equalNoCase = [](std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters of b as a has. The
    // unsigned char casts matter because toupper is undefined for most negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
  };
  for (int i = 0; i < kDataFileCount; ++i) {
    const RecordLayout* l = allLayouts()[i];
    if (equalNoCase(l->prefix, name) || equalNoCase(l->fileName, name)) return l;
    // Also accept the file name without its extension ("OBITDATA").
    if (equalNoCase(l->fileName.substr(0, l->fileName.find('.')), name)) return l;
  }
  return nullptr;
}

namespace {
// Every data file closed and every record buffer blank, as at program start.
const ProgramStateReset kReset(30, +[] {
  for (int i = 0; i < kDataFileCount; ++i) {
    RecordFile& f = *allDataFiles()[i];
    // A file that is not open skips the close, but its buffer is cleared all the same.
    if (f.isOpen()) f.CloseFile();
    f.ClearRecord();
  }
});
}  // namespace

}  // namespace talvorin
