#pragma once
// The six data files: their record buffers (one per file, shared by all procedures), their
// layouts and their file objects. A field PRE:Name is written PRE.Name.

#include <cstdint>

#include "base/array1.hpp"
#include "base/decimal2.hpp"
#include "records/record_file.hpp"
#include "records/record_layout.hpp"
#include "base/text.hpp"

namespace talvorin {

// TITLES.DAT: titles; opened at start-up, otherwise never used.
struct TitRecord {
  Text<50> Title;
};

// VERSES.DAT: verses.
struct McdRecord {
  Text<8> Code;
  std::int16_t Font = 0;
  Text<25> Text03;
  Text<1> Kind;
  Array1<Text<65>, 17> Line;
};

// FORMS.DAT: forms (card stock and its alignment).
struct ForRecord {
  Text<46> Name;
  Text<1> Type;
  Decimal2 RightShift;
  Decimal2 DownShift;
  Decimal2 Number05;
};

// SYSTEM.DAT: the settings, record number 1.
struct SysRecord {
  Text<30> Text01;
  Text<1> Sound;
  Text<8> LastVerse;
  Text<50> LastName;
  std::int16_t PrinterPort = 0;
  Text<1> Color;
  Text<1> PageRule;
  Text<1> Flag08;
  Text<3> Text09;
  Text<4> Text10;
  std::uint8_t Byte11 = 0;
  Text<1> VerseBorder;
  Text<1> Flag13;
  Text<1> Flag14;
  std::uint8_t Byte15 = 0;
};

// OBITDATA.DAT: the card texts of one card for a deceased person.
struct ObiRecord {
  std::uint8_t Line1Font = 0;
  Text<50> Line1;
  std::uint8_t NameFont = 0;
  Text<50> Name;
  std::uint8_t Line4Font = 0;
  Text<25> Line4Part1;
  Text<25> Line4Part2;
  std::int32_t Number08 = 0;
  std::uint8_t Line5Font = 0;
  Text<50> Line5;
  std::uint8_t Line6Font = 0;
  Text<25> Line6Part1;
  Text<25> Line6Part2;
  std::int32_t Number14 = 0;
  std::uint8_t Line7Font = 0;
  Text<50> Line7;
  std::uint8_t Line3Font = 0;
  Text<50> Line3;
  Array1<std::uint8_t, 21> BodyFont;
  Array1<Text<65>, 21> Body;
};

// FONTS.DAT: printer fonts, their select command and character widths.
struct FonRecord {
  std::int16_t Number = 0;
  std::uint8_t Byte02 = 0;
  Text<25> Text03;
  Array1<std::uint8_t, 25> Select;
  Array1<std::int16_t, 92> Width;
};

// The record buffers.
extern TitRecord TIT;
extern McdRecord MCD;
extern ForRecord FOR;
extern SysRecord SYS;
extern ObiRecord OBI;
extern FonRecord FON;

// The layouts, as documented (offsets and record lengths of the shared record image).
extern const RecordLayout kTitLayout;
extern const RecordLayout kMcdLayout;
extern const RecordLayout kForLayout;
extern const RecordLayout kSysLayout;
extern const RecordLayout kObiLayout;
extern const RecordLayout kFonLayout;

// The six files in the order start-up opens them.
extern RecordFile TITLES;
extern RecordFile VERSES;
extern RecordFile FORMS;
extern RecordFile SYSTEM;
extern RecordFile OBITDATA;
extern RecordFile FONTS;

inline constexpr int kDataFileCount = 6;
// TITLES, VERSES, FORMS, SYSTEM, OBITDATA, FONTS.
RecordFile* const* allDataFiles();
// The layouts in the same order.
const RecordLayout* const* allLayouts();
// The layout whose prefix ("OBI") or file name ("OBITDATA.DAT", case-insensitive) is given.
const RecordLayout* findLayout(std::string_view prefixOrFileName);

}  // namespace talvorin
