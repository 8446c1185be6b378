#include "records/record_file.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "base/decimal2.hpp"
#include "records/field_model.hpp"
#include "records/record_backend.hpp"
#include "records/store_factory.hpp"
#include "base/text.hpp"

namespace talvorin {

namespace {

constexpr std::int64_t kBeforeAllNumbers = std::numeric_limits<std::int64_t>::min();

template <class T>
void storeAs(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

Value toValue(const void* buffer, const Column& c) {
  Value v;
  toStored(buffer, c, v);
  return v;
}

// Fills one element with blanks and zeros, the lowest or the highest value of its type.
void clearElement(void* buffer, const FieldDesc& f, std::size_t element, ClearMode mode) {
  char* p = fieldAddress(buffer, f, element);
  const bool low = mode == ClearMode::Lowest;
  switch (f.type) {
    case FieldType::Text:
      std::memset(p, mode == ClearMode::Blank ? ' ' : low ? 0x00 : 0xFF, f.width);
      break;
    case FieldType::UInt8:
      storeAs<std::uint8_t>(p, mode == ClearMode::Blank || low ? 0 : 0xFF);
      break;
    case FieldType::Int16:
      storeAs<std::int16_t>(p, mode == ClearMode::Blank ? 0
                               : low ? std::numeric_limits<std::int16_t>::min()
                                     : std::numeric_limits<std::int16_t>::max());
      break;
    case FieldType::Int32:
      storeAs<std::int32_t>(p, mode == ClearMode::Blank ? 0
                               : low ? std::numeric_limits<std::int32_t>::min()
                                     : std::numeric_limits<std::int32_t>::max());
      break;
    case FieldType::Decimal2:
      storeAs(p, Decimal2::fromHundredths(mode == ClearMode::Blank ? 0
                                          : low ? -Decimal2::kMaxHundredths
                                                : Decimal2::kMaxHundredths));
      break;
    case FieldType::Bytes:
      std::memset(p, mode == ClearMode::Highest ? 0xFF : 0x00, f.width);
      break;
  }
}

// True when the element holds what clearElement(mode) puts there. Texts compare without the
// padding, so "lowest" is recognised only for the exact pattern.
bool elementIs(const void* buffer, const FieldDesc& f, std::size_t element, ClearMode mode) {
  alignas(std::max_align_t) char probe[512];
  if (f.memberStride > sizeof probe) return false;
  // Build the pattern in a scratch copy laid out like the element.
  FieldDesc local = f;
  local.member = 0;
  clearElement(probe, local, 1, mode);
  return std::memcmp(probe, fieldAddress(buffer, f, element),
                     f.type == FieldType::Text || f.type == FieldType::Bytes ? f.width
                                                                             : f.memberStride) == 0;
}

}  // namespace

// The sequential position. Start: before the first record; End: after the last. Set: a place
// in key order; NextRecord reads the first record at or after (key, nextFrom), PreviousRecord
// the last at or before (key, previousFrom). After a record (k, n) is read, nextFrom = n + 1 and
// previousFrom = n - 1, so reading continues strictly after or before it even when another
// program has deleted it in between.
struct RecordFile::State {
  enum class Kind { Start, End, Set };
  std::vector<Column> columns;
  std::optional<std::size_t> keyColumn;
  Kind kind = Kind::Start;
  Value key;
  std::int64_t nextFrom = 0;
  std::int64_t previousFrom = 0;
  Row row;
};

RecordFile::RecordFile(const RecordLayout& layout, void* buffer) : layout_(layout), buffer_(buffer) {}

// The row just read into the buffer.
void RecordFile::rowToBuffer(State& s) {
  for (std::size_t i = 0; i < s.columns.size(); ++i) fromStored(buffer_, s.columns[i], s.row[i]);
}

RecordFile::~RecordFile() {
  // No error state is touched here: record files are globals and may outlive it.
  if (backend_) backend_->close();
}

RecordFile::State& RecordFile::state() {
  if (!state_) {
    state_ = std::make_unique<State>();
    state_->columns = recordColumns(layout_);
    state_->keyColumn = keyColumn(layout_);
  }
  return *state_;
}

namespace {

// Runs one operation of a record file, turning every failure into the file error state.
template <class Fn>
bool runGuarded(std::string_view fileName, Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const BackendError& e) {
    setFileError(e.code(), e.what());
  } catch (const std::bad_alloc&) {
    setFileError(FileError::Other, std::string(fileName) + ": not enough memory");
  } catch (const std::exception& e) {
    setFileError(FileError::Other, std::string(fileName) + ": " + e.what());
  }
  return false;
}

}  // namespace

void RecordFile::open(OpenMode mode) {
  recordNumber_ = 0;
  State& s = state();
  s.kind = State::Kind::Start;
  runGuarded(layout_.fileName, [&] {
    // The store is chosen anew at every open, so a file follows the installation it is opened in.
    if (!backend_ || !backend_->isOpen()) backend_ = makeRecordBackend(layout_);
    backend_->open(mode);
    // A file whose keys are damaged stays open, so start-up can close it, open it for sole
    // use and rebuild them.
    if (!backend_->keysValid()) {
      setFileError(FileError::KeysNeedRebuilding,
                   std::string(layout_.fileName) + ": its keys need rebuilding");
    } else {
      clearFileError();
    }
  });
}

void RecordFile::OpenShared() { open(OpenMode::Shared); }

void RecordFile::OpenExclusive() { open(OpenMode::Exclusive); }

void RecordFile::OpenReadOnly() { open(OpenMode::ReadOnly); }

void RecordFile::CreateFile() {
  runGuarded(layout_.fileName, [&] {
    if (backend_ && backend_->isOpen()) {
      throw BackendError(FileError::Other, std::string(layout_.fileName) + " is open; close it first");
    }
    backend_ = makeRecordBackend(layout_);
    backend_->create();
    clearFileError();
  });
}

void RecordFile::CloseFile() {
  if (backend_) backend_->close();
  recordNumber_ = 0;
  clearFileError();
}

bool RecordFile::isOpen() const { return backend_ && backend_->isOpen(); }

std::string RecordFile::FileName() const { return std::string(layout_.dosPath); }

void RecordFile::RebuildKeys() {
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    backend_->rebuildKeys();
    clearFileError();
  });
}

void RecordFile::GetByKey() {
  State& s = state();
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    if (!s.keyColumn) throw BackendError(FileError::Other, std::string(layout_.fileName) + " has no key");
    Value key = toValue(buffer_, s.columns[*s.keyColumn]);
    const std::optional<std::int32_t> n = backend_->getByKey(key, s.row);
    if (!n) {
      recordNumber_ = 0;
      throw BackendError(FileError::RecordNotFound,
                         std::string(layout_.fileName) + " has no record with that key");
    }
    rowToBuffer(s);
    recordNumber_ = *n;
    s.kind = State::Kind::Set;
    s.key = std::move(key);
    s.nextFrom = std::int64_t{*n} + 1;
    s.previousFrom = std::int64_t{*n} - 1;
    clearFileError();
  });
}

void RecordFile::GetByNumber(std::int32_t n) {
  State& s = state();
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    if (!backend_->getByNumber(n, s.row)) {
      recordNumber_ = 0;
      throw BackendError(FileError::RecordNotFound,
                         std::string(layout_.fileName) + " has no record number " + std::to_string(n));
    }
    rowToBuffer(s);
    recordNumber_ = n;
    s.kind = State::Kind::Set;
    if (s.keyColumn) s.key = s.row[*s.keyColumn];
    s.nextFrom = std::int64_t{n} + 1;
    s.previousFrom = std::int64_t{n} - 1;
    clearFileError();
  });
}

namespace {

// The buffer as a row to store. A text that no store can hold sensibly is refused here, on
// the way in, whichever program fills the buffer.
void bufferToRow(const void* buffer, const RecordLayout& layout, const std::vector<Column>& columns,
                 Row& row) {
  row.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    if (c.kind == ColumnKind::Text) {
      if (const std::optional<std::string> why = textProblem(getTextBytes(buffer, c))) {
        throw BackendError(FileError::Other, std::string(layout.fileName) + ": field " + c.name + ": " + *why +
                                                 " (nothing was written)");
      }
    }
    toStored(buffer, c, row[i]);
  }
}

}  // namespace

void RecordFile::PutRecord() {
  State& s = state();
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    if (recordNumber_ == 0) {
      throw BackendError(FileError::Other,
                         std::string(layout_.fileName) + ": no record has been read to rewrite");
    }
    bufferToRow(buffer_, layout_, s.columns, s.row);
    if (!backend_->put(recordNumber_, s.row)) {
      throw BackendError(FileError::RecordNotFound,
                         std::string(layout_.fileName) + ": record number " +
                             std::to_string(recordNumber_) + " was deleted by another program");
    }
    clearFileError();
  });
}

void RecordFile::AddRecord() {
  State& s = state();
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    bufferToRow(buffer_, layout_, s.columns, s.row);
    recordNumber_ = backend_->add(s.row);
    clearFileError();
  });
}

void RecordFile::DeleteRecord() {
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    if (recordNumber_ == 0) {
      throw BackendError(FileError::Other,
                         std::string(layout_.fileName) + ": no record has been read to delete");
    }
    const std::int32_t n = recordNumber_;
    recordNumber_ = 0;
    if (!backend_->remove(n)) {
      throw BackendError(FileError::RecordNotFound,
                         std::string(layout_.fileName) + ": record number " + std::to_string(n) +
                             " was deleted by another program");
    }
    clearFileError();
  });
}

std::int32_t RecordFile::RecordNumber() const { return recordNumber_; }

bool RecordFile::HasRecords() {
  bool found = false;
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    // One index seek for the first record, however many the file holds.
    found = backend_->step(Direction::Forward, std::nullopt, nullptr).has_value();
    clearFileError();
  });
  return found;
}

std::int32_t RecordFile::RecordCount() {
  std::int32_t n = 0;
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    n = backend_->count();
    clearFileError();
  });
  return n;
}

std::optional<std::uint64_t> RecordFile::ChangeCount() {
  if (!isOpen()) return std::nullopt;
  try {
    return backend_->changeCount();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void RecordFile::ClearRecord(ClearMode mode) {
  for (const FieldDesc& f : layout_.fields) {
    for (std::size_t k = 1; k <= std::max<std::size_t>(f.count, 1); ++k) {
      clearElement(buffer_, f, k, mode);
    }
  }
  recordNumber_ = 0;
}

void RecordFile::PositionByKey() {
  State& s = state();
  if (!s.keyColumn) {
    s.kind = State::Kind::Start;
    clearFileError();
    return;
  }
  const Column& kc = s.columns[*s.keyColumn];
  const FieldDesc& f = layout_.fields[kc.field];
  // The lowest and highest values are not stored values (their UTF-8 form would not sort
  // first or last): they stand for the two ends.
  if (elementIs(buffer_, f, kc.element, ClearMode::Lowest)) {
    s.kind = State::Kind::Start;
  } else if (elementIs(buffer_, f, kc.element, ClearMode::Highest)) {
    s.kind = State::Kind::End;
  } else {
    s.kind = State::Kind::Set;
    s.key = toValue(buffer_, kc);
    s.nextFrom = kBeforeAllNumbers;
    s.previousFrom = RecordBackend::kAfterAllNumbers;
  }
  clearFileError();
}

void RecordFile::PositionByKey(std::int32_t recordNumber) {
  State& s = state();
  s.kind = State::Kind::Set;
  if (s.keyColumn) s.key = toValue(buffer_, s.columns[*s.keyColumn]);
  s.nextFrom = recordNumber;
  s.previousFrom = recordNumber;
  clearFileError();
}

// One step of the cursor in key order. Returns whether a record was found; with intoBuffer the
// record is read into the buffer and becomes the current record. The position moves past the
// record found, or to the end that was reached.
bool RecordFile::step(bool forward, bool intoBuffer) {
  State& s = state();
  bool found = false;
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    std::optional<KeyPosition> from;
    if (s.kind == State::Kind::Set) {
      from.emplace();
      from->key = std::move(s.key);
      from->recordNumber = forward ? s.nextFrom : s.previousFrom;
    } else if ((s.kind == State::Kind::End) == forward) {
      // Nothing after the end, nothing before the start.
      throw BackendError(FileError::NoMoreRecords, std::string(layout_.fileName) + ": no more records");
    }
    std::optional<KeyPosition> hit;
    try {
      hit = backend_->step(forward ? Direction::Forward : Direction::Backward, from,
                           intoBuffer ? &s.row : nullptr);
    } catch (...) {
      if (from) s.key = std::move(from->key);  // the position stays where it was
      throw;
    }
    if (!hit && from) s.key = std::move(from->key);
    if (!hit) {
      s.kind = forward ? State::Kind::End : State::Kind::Start;
      throw BackendError(FileError::NoMoreRecords, std::string(layout_.fileName) + ": no more records");
    }
    if (intoBuffer) {
      rowToBuffer(s);
      recordNumber_ = static_cast<std::int32_t>(hit->recordNumber);
    }
    s.kind = State::Kind::Set;
    s.key = std::move(hit->key);
    s.nextFrom = hit->recordNumber + 1;
    s.previousFrom = hit->recordNumber - 1;
    found = true;
    clearFileError();
  });
  return found;
}

bool RecordFile::wouldFind(bool forward) {
  State& s = state();
  bool found = false;
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    clearFileError();
    std::optional<KeyPosition> from;
    if (s.kind == State::Kind::Set) {
      from = KeyPosition{s.key, forward ? s.nextFrom : s.previousFrom};
    } else if ((s.kind == State::Kind::End) == forward) {
      return;
    }
    found = backend_->step(forward ? Direction::Forward : Direction::Backward, from, nullptr)
                .has_value();
  });
  return found;
}

void RecordFile::NextRecord() { step(true, true); }

void RecordFile::PreviousRecord() { step(false, true); }

bool RecordFile::AtEnd() { return !wouldFind(true); }

bool RecordFile::AtStart() { return !wouldFind(false); }

namespace {

// The size of a buffer that holds every field of the layout.
std::size_t bufferExtent(const RecordLayout& layout) {
  std::size_t end = 0;
  for (const FieldDesc& f : layout.fields) end = std::max(end, f.member + f.count * f.memberStride);
  return end;
}

}  // namespace

std::vector<std::string> RecordFile::PutRecordIfUnchanged(std::int32_t n, const void* asRead) {
  return writeIfUnchanged(n, asRead, true);
}

std::vector<std::string> RecordFile::DeleteRecordIfUnchanged(std::int32_t n, const void* asRead) {
  return writeIfUnchanged(n, asRead, false);
}

std::vector<std::string> RecordFile::writeIfUnchanged(std::int32_t n, const void* asRead, bool rewrite) {
  State& s = state();
  std::vector<std::string> changed;
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    if (rewrite) bufferToRow(buffer_, layout_, s.columns, s.row);
    // The stored record as this layout reads it, beside the record as it was read.
    std::vector<std::max_align_t> scratch((bufferExtent(layout_) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1);
    void* now = scratch.data();
    std::memcpy(now, asRead, bufferExtent(layout_));
    const auto stillAsRead = [&](const Row& stored) {
      for (std::size_t i = 0; i < s.columns.size(); ++i) fromStored(now, s.columns[i], stored[i]);
      changed = differingFields(layout_, asRead, now);
      return changed.empty();
    };
    const RecordBackend::PutIf done = rewrite ? backend_->putIf(n, s.row, stillAsRead) : backend_->removeIf(n, stillAsRead);
    switch (done) {
      case RecordBackend::PutIf::Gone:
        changed.clear();
        throw BackendError(FileError::RecordNotFound, std::string(layout_.fileName) + ": record number " +
                                                          std::to_string(n) + " was deleted by another program");
      case RecordBackend::PutIf::Changed:
        break;
      case RecordBackend::PutIf::Written:
        recordNumber_ = rewrite ? n : 0;
        break;
    }
    clearFileError();
  });
  return changed;
}

std::optional<std::vector<std::int32_t>> RecordFile::SearchWords(const std::vector<std::string>& words,
                                                                 std::int32_t before, std::size_t limit) {
  std::optional<std::vector<std::int32_t>> found;
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    std::vector<std::string> utf8;
    for (const std::string& w : words) utf8.push_back(cp437::toUtf8(w));
    found = backend_->searchWords(utf8, before, limit);
    clearFileError();
  });
  return found;
}

void RecordFile::SkipRecords(std::int32_t n) {
  const bool forward = n > 0;
  std::int64_t left = n > 0 ? std::int64_t{n} : -std::int64_t{n};
  clearFileError();
  while (left-- > 0) {
    if (!step(forward, false)) break;
  }
}

std::vector<RecordVersion> RecordFile::History(std::int64_t beforeId, std::size_t limit) {
  std::vector<RecordVersion> out;
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    const std::vector<HistoryEntry> entries = backend_->history(beforeId, limit);
    State& s = state();
    for (const HistoryEntry& e : entries) {
      RecordVersion v{e.id, e.recordNumber, e.deleted, e.changedAt, e.program, e.workstation, e.fields, {}};
      if (s.keyColumn && *s.keyColumn < e.row.size()) {
        const Value& key = e.row[*s.keyColumn];
        v.key = s.columns[*s.keyColumn].kind == ColumnKind::Text ? cp437::fromUtf8Lossy(key.bytes)
                                                                  : std::to_string(key.integer);
      }
      out.push_back(std::move(v));
    }
    clearFileError();
  });
  return out;
}

bool RecordFile::ReadVersion(std::int64_t id) {
  return runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    std::optional<HistoryEntry> e = backend_->historyEntry(id);
    if (!e) throw BackendError(FileError::RecordNotFound, std::string(layout_.fileName) + ": no earlier version #" + std::to_string(id) + " is kept");
    State& s = state();
    s.row = std::move(e->row);
    rowToBuffer(s);
    recordNumber_ = 0;
    clearFileError();
  });
}

std::int32_t RecordFile::RestoreVersion(std::int64_t id, bool keyMustBeFree) {
  std::int32_t restored = 0;
  runGuarded(layout_.fileName, [&] {
    if (!isOpen()) throw BackendError(FileError::Other, std::string(layout_.fileName) + " is not open");
    std::optional<HistoryEntry> e = backend_->historyEntry(id);
    if (!e) {
      throw BackendError(FileError::RecordNotFound,
                         std::string(layout_.fileName) + ": no earlier version #" + std::to_string(id) + " is kept");
    }
    State& s = state();
    Row now;
    const bool present = !e->deleted && backend_->getByNumber(e->recordNumber, now);
    if (keyMustBeFree && s.keyColumn) {
      Row holder;
      const std::optional<std::int32_t> other = backend_->getByKey(e->row[*s.keyColumn], holder);
      if (other && *other != (present ? e->recordNumber : 0)) {
        throw BackendError(FileError::Other, std::string(layout_.fileName) + ": record " + std::to_string(*other) +
                                                 " holds that " + std::string(layout_.key().name) +
                                                 " now; change or delete it first");
      }
    }
    if (!present && s.keyColumn) {
      // A version restored once is a record again: a second restore would add the same record
      // beside it, and every run of its key would print it twice.
      const Value& key = e->row[*s.keyColumn];
      std::optional<KeyPosition> at = KeyPosition{key, 0};
      Row held;
      while ((at = backend_->step(Direction::Forward, at, &held)) && at->key == key) {
        if (held == e->row) {
          throw BackendError(FileError::Other, std::string(layout_.fileName) + ": record " +
                                                   std::to_string(at->recordNumber) +
                                                   " already holds this version (it was restored before); nothing was added");
        }
        at->recordNumber += 1;
      }
    }
    if (present) {
      if (!backend_->put(e->recordNumber, e->row)) throw BackendError(FileError::RecordNotFound, std::string(layout_.fileName) + ": record " + std::to_string(e->recordNumber) + " was deleted meanwhile");
      restored = e->recordNumber;
    } else {
      restored = backend_->add(e->row);
    }
    s.row = std::move(e->row);
    rowToBuffer(s);
    recordNumber_ = restored;
    clearFileError();
  });
  return restored;
}

struct KeepFileState::Saved {
  std::int32_t recordNumber = 0;
  bool hasPosition = false;
  RecordFile::State::Kind kind = RecordFile::State::Kind::Start;
  Value key;
  std::int64_t nextFrom = 0;
  std::int64_t previousFrom = 0;
  std::vector<unsigned char> buffer;
  FileError errorCode = FileError::None;
  std::string errorText;
};

KeepFileState::KeepFileState(RecordFile& file) : file_(file), saved_(std::make_unique<Saved>()) {
  Saved& s = *saved_;
  s.recordNumber = file.recordNumber_;
  if (file.state_) {
    s.hasPosition = true;
    s.kind = file.state_->kind;
    s.key = file.state_->key;
    s.nextFrom = file.state_->nextFrom;
    s.previousFrom = file.state_->previousFrom;
  }
  const auto* bytes = static_cast<const unsigned char*>(file.buffer_);
  s.buffer.assign(bytes, bytes + bufferExtent(file.layout_));
  s.errorCode = LastErrorCode();
  s.errorText = LastErrorText();
}

KeepFileState::~KeepFileState() {
  const Saved& s = *saved_;
  file_.recordNumber_ = s.recordNumber;
  if (s.hasPosition) {
    RecordFile::State& st = file_.state();
    st.kind = s.kind;
    st.key = s.key;
    st.nextFrom = s.nextFrom;
    st.previousFrom = s.previousFrom;
  } else if (file_.state_) {
    file_.state_->kind = RecordFile::State::Kind::Start;
  }
  std::memcpy(file_.buffer_, s.buffer.data(), s.buffer.size());
  if (s.errorCode == FileError::None) {
    clearFileError();
  } else {
    setFileError(s.errorCode, s.errorText);
  }
}

}  // namespace talvorin
