/*
 * Describes three record layouts by hand and wraps one of them in a ready-made file. Each layout
 * pairs a plain struct with a field table that maps its members to byte offsets in the stored
 * record, so struct, table and record length must change together. PeopleFile ties the keyed
 * layout to a temporary installation, one shared record buffer and an open RecordFile: tests fill
 * or read the buffer, and the file's calls move it to and from disk.
 */
#pragma once
// A small keyed record layout and a keyless one, in a temporary installation, for the
// record-file tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/array1.hpp"
#include "platform/decimal2.hpp"
#include "platform/record_file.hpp"
#include "platform/record_layout.hpp"
#include "platform/text.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {

// The members are what the program works with; their places on disk come from kPeoFields, so
// compiler padding in this struct doesn't matter.
struct PeoRecord {
  Text<12> Name;
  std::int16_t Age = 0;
  Text<20> Note;
  Decimal2 Shift;
  Array1<std::uint8_t, 4> Tag;
};

// Stored fields follow each other without gaps: 12 + 2 + 20 + 3 + 4 = 41 bytes, the length given
// in kPeoLayout. A Decimal2 takes 3 bytes in the record, whatever its size in memory.
inline const FieldDesc kPeoFields[] = {
    {"Name", FieldType::Text, 12, 1, 0, 12, offsetof(PeoRecord, Name), sizeof(Text<12>)},
    {"Age", FieldType::Int16, 2, 1, 12, 2, offsetof(PeoRecord, Age), sizeof(std::int16_t)},
    {"Note", FieldType::Text, 20, 1, 14, 20, offsetof(PeoRecord, Note), sizeof(Text<20>)},
    {"Shift", FieldType::Decimal2, 3, 1, 34, 3, offsetof(PeoRecord, Shift), sizeof(Decimal2)},
    {"Tag", FieldType::Bytes, 4, 1, 37, 4, offsetof(PeoRecord, Tag), 4},
};
inline const RecordLayout kPeoLayout{"PEO", "PEOPLE.DAT", "\\VELDRANE\\DATA\\PEOPLE.DAT", 41,
                                     kPeoFields, "NameKey", 0, 1};

struct CfgRecord {
  Text<8> Value;
  std::int32_t Count = 0;
};

inline const FieldDesc kCfgFields[] = {
    {"Value", FieldType::Text, 8, 1, 0, 8, offsetof(CfgRecord, Value), sizeof(Text<8>)},
    {"Count", FieldType::Int32, 4, 1, 8, 4, offsetof(CfgRecord, Count), sizeof(std::int32_t)},
};
// A file without a key has an empty key name and -1 where the keyed layouts have 0.
inline const RecordLayout kCfgLayout{"CFG", "SETTINGS.DAT", "\\VELDRANE\\DATA\\SETTINGS.DAT", 12,
                                     kCfgFields, "", -1, 1};

struct NumRecord {
  std::int16_t Number = 0;
  Text<4> Label;
};

// This layout is keyed by an integer, while kPeoLayout is keyed by text.
inline const FieldDesc kNumFields[] = {
    {"Number", FieldType::Int16, 2, 1, 0, 2, offsetof(NumRecord, Number), sizeof(std::int16_t)},
    {"Label", FieldType::Text, 4, 1, 2, 4, offsetof(NumRecord, Label), sizeof(Text<4>)},
};
inline const RecordLayout kNumLayout{"NUM", "NUMBERS.DAT", "\\VELDRANE\\DATA\\NUMBERS.DAT", 6,
                                     kNumFields, "NumberKey", 0, 1};

// PEOPLE.DAT created and open shared, with records added by name (record numbers from 1).
class PeopleFile {
 public:
  // Ages are numbered from 1 in the order of the names, so they match the record numbers in the
  // new file. Errors are not checked here; a test asks LastErrorCode itself.
  explicit PeopleFile(const std::vector<std::string>& names = {}) : file(kPeoLayout, &rec) {
    file.CreateFile();
    file.OpenShared();
    for (std::size_t i = 0; i < names.size(); ++i) add(names[i], static_cast<std::int16_t>(i + 1));
  }
  std::int32_t add(const std::string& name, std::int16_t age = 0) {
    // Clearing first keeps Shift and Tag of the previous record out of the new one, as they are
    // not set below.
    file.ClearRecord();
    rec.Name = name;
    rec.Age = age;
    rec.Note = "note " + name;
    file.AddRecord();
    return file.RecordNumber();
  }
  // The file path on the host.
  std::string path() const { return (install.data() / "PEOPLE.DAT").string(); }

  // The order of these members matters: the installation is set up before the file object and
  // removed after it, and rec is the buffer whose address the file holds.
  TempInstall install;
  PeoRecord rec;
  RecordFile file;
};

}  // namespace talvorin::testing
