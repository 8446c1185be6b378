#include <istream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "veldata/json_parser.hpp"

#include "base/cp437.hpp"
#include "base/decimal2.hpp"
#include "base/text.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/record_reading.hpp"

namespace talvorin::veldata {

using Json = nlohmann::ordered_json;

namespace {


// The parts of a JSON list of records: each record is built as its fields arrive, checked,
// handed on and dropped, so no more than one record is ever held. Field values that are lists
// (FON.Select) are gathered into a small JSON value first.
class JsonRecords final : public JsonHandler {
 public:
  JsonRecords(const FieldNames& names, std::string_view source, const RecordSink& sink)
      : names_(names), source_(source), sink_(sink), blank_(names.layout()), record_(names.layout()) {}

  // The rows read, once the whole input was; refuses an input that held no list.
  std::size_t finish() const {
    if (!list_) throw ToolError(std::string(source_) + ": expected a JSON list of records ([{...}, {...}])");
    return row_;
  }

  // The message of a fault of the JSON: a fault inside the value of a field (bytes that are not
  // UTF-8, a control byte not written as \u00XX) names the field as well as the place.
  [[noreturn]] void fault(const JsonSyntaxError& e) const {
    const bool record = source_ == "the record";
    const std::string field = awaitingValue_ && current_ && *current_ != FieldNames::kNumber
                                  ? " (" + (record ? std::string() : "row " + std::to_string(row_) + ", ") + "field " +
                                        names_.columns()[*current_].name + ")"
                                  : std::string();
    if (!e.hasPlace()) throw ToolError(std::string(source_) + ": not valid JSON: " + e.fault() + field);
    // The record commands read their record inside a list bracket of their own, one character
    // before the first one typed: the column on line 1 is counted as typed.
    const std::size_t column = record && e.line() == 1 && e.column() > 1 ? e.column() - 1 : e.column();
    throw ToolError(std::string(source_) + ": not valid JSON at line " + std::to_string(e.line()) + ", column " +
                    std::to_string(column) + ": " + e.fault() + field);
  }

  void null() override { scalar([&](JsonHandler& h) { h.null(); }); }
  void boolean(bool v) override {
    scalar([&](JsonHandler& h) { h.boolean(v); });
  }
  void integer(std::int64_t v) override {
    if (plainField(false)) return applyInteger(v);
    scalar([&](JsonHandler& h) { h.integer(v); });
  }
  void unsignedInteger(std::uint64_t v) override {
    if (plainField(false) && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return applyInteger(static_cast<std::int64_t>(v));
    }
    scalar([&](JsonHandler& h) { h.unsignedInteger(v); });
  }
  void floating(double v, std::string_view text) override {
    scalar([&](JsonHandler& h) { h.floating(v, text); });
  }
  void text(std::string_view v) override {
    if (plainField(true)) {
      awaitingValue_ = false;
      try {
        setText(record_.data(), names_.columns()[*current_], v);
      } catch (const FieldError& e) {
        throw ToolError(rowError(source_, row_, names_.columns()[*current_].name, e.what()));
      }
      given_.push_back(*current_);
      return;
    }
    scalar([&](JsonHandler& h) { h.text(v); });
  }

  void startObject() override {
    if (nested_ > 0 || depth_ == 2) return startComposite([](JsonHandler& h) { h.startObject(); });
    if (depth_ == 0) notAList();
    ++row_;
    record_ = blank_;
    given_.clear();
    seen_.assign(names_.columns().size(), 0);
    numberGiven_ = false;
    depth_ = 2;
  }
  void key(std::string_view k) override {
    if (nested_ > 0) return value_.key(k);
    awaitingValue_ = true;
    current_ = names_.find(k, given_.empty() ? 0 : given_.back() + 1);
    if (!current_) {
      throw ToolError(rowError(source_, row_, k, "unknown field; " + knownColumnsHint(names_.layout())));
    }
    const bool twice = *current_ == FieldNames::kNumber ? numberGiven_ : seen_[*current_] != 0;
    if (twice) throw ToolError(rowError(source_, row_, k, "named twice"));
    if (*current_ != FieldNames::kNumber) seen_[*current_] = 1;
  }
  void endObject() override {
    if (nested_ > 0) return endComposite([](JsonHandler& h) { h.endObject(); });
    depth_ = 1;
    awaitingValue_ = false;
    sink_(record_, given_);
  }
  void startArray() override {
    if (nested_ > 0 || depth_ == 2) return startComposite([](JsonHandler& h) { h.startArray(); });
    if (depth_ == 1) notARecord();
    list_ = true;
    depth_ = 1;
  }
  void endArray() override {
    if (nested_ > 0) return endComposite([](JsonHandler& h) { h.endArray(); });
    depth_ = 0;
  }

 private:
  [[noreturn]] void notAList() {
    throw ToolError(std::string(source_) + ": expected a JSON list of records ([{...}, {...}])");
  }
  [[noreturn]] void notARecord() {
    ++row_;
    throw ToolError(rowError(source_, row_, "", "expected a record in braces ({...})"));
  }

  // A value of a record's own field, not inside a list: a text for a text field (text), or a
  // whole number for a number field; these are set without a JSON value in between.
  bool plainField(bool text) const {
    if (depth_ != 2 || nested_ > 0 || !current_ || *current_ == FieldNames::kNumber) return false;
    const FieldType type = names_.columns()[*current_].type();
    return text ? type == FieldType::Text
                : type == FieldType::UInt8 || type == FieldType::Int16 || type == FieldType::Int32;
  }
  void applyInteger(std::int64_t v) {
    awaitingValue_ = false;
    try {
      setInteger(record_.data(), names_.columns()[*current_], v);
    } catch (const FieldError& e) {
      throw ToolError(rowError(source_, row_, names_.columns()[*current_].name, e.what()));
    }
    given_.push_back(*current_);
  }

  // A value that is not a plain field's: gathered, then applied to its field once whole.
  template <typename Part>
  void scalar(Part part) {
    if (depth_ == 0) notAList();
    if (depth_ == 1) notARecord();
    if (nested_ == 0) awaitingValue_ = false;
    part(value_);
    if (value_.done()) apply(value_.take());
  }
  template <typename Part>
  void startComposite(Part part) {
    if (nested_ == 0) awaitingValue_ = false;
    ++nested_;
    part(value_);
  }
  template <typename Part>
  void endComposite(Part part) {
    --nested_;
    part(value_);
    if (nested_ == 0) apply(value_.take());
  }

  void apply(const Json& v) {
    try {
      if (*current_ == FieldNames::kNumber) {
        if (!v.is_number_integer()) throw FieldError(v.dump() + " is not a whole number");
        record_.recordNumber = recordNumberFrom(v.get<std::int64_t>());
        numberGiven_ = true;
        return;
      }
      columnFromJson(record_, names_.columns()[*current_], v);
      given_.push_back(*current_);
    } catch (const FieldError& e) {
      const std::string name =
          *current_ == FieldNames::kNumber ? std::string(kRecordNumberField) : names_.columns()[*current_].name;
      throw ToolError(rowError(source_, row_, name, e.what()));
    }
  }

  const FieldNames& names_;
  std::string_view source_;
  const RecordSink& sink_;
  const RecordImage blank_;
  RecordImage record_;
  std::vector<std::size_t> given_;
  std::vector<char> seen_;
  bool numberGiven_ = false;
  std::size_t row_ = 0;
  int depth_ = 0;  // 0 outside the list, 1 in the list, 2 in a record
  bool list_ = false;
  std::optional<std::size_t> current_;
  bool awaitingValue_ = false;  // a field's name was read, its value not yet
  int nested_ = 0;              // lists and objects open inside a field's value
  JsonValueBuilder value_;      // that value, as it is gathered
};

}  // namespace

std::size_t readJson(const RecordLayout& layout, std::istream& in, std::string_view source, const RecordSink& sink,
                     ReadOptions options) {
  const FieldNames names(layout, options.recordNumbers);
  JsonRecords records(names, source, sink);
  try {
    parseJson(in, records);
  } catch (const JsonSyntaxError& e) {
    records.fault(e);
  }
  return records.finish();
}

std::vector<RecordImage> fromJson(const RecordLayout& layout, std::string_view text, std::string_view source) {
  std::vector<RecordImage> records;
  std::istringstream in{std::string(text)};
  readJson(layout, in, source, [&](RecordImage& r, const std::vector<std::size_t>&) { records.push_back(r); });
  return records;
}

}  // namespace talvorin::veldata
