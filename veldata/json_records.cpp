#include <istream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/cp437.hpp"
#include "base/decimal2.hpp"
#include "base/text.hpp"
#include "veldata/json_reader.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/record_reading.hpp"

namespace talvorin::veldata {

using Json = nlohmann::ordered_json;

namespace {

// The SAX events of a JSON list of records: each record is built as its fields arrive, checked,
// handed on and dropped, so no more than one record is ever held. Field values that are lists
// (FON.Select) are gathered into a small JSON value first.
class JsonRecords final : public nlohmann::json_sax<Json> {
 public:
  JsonRecords(const FieldNames& names, std::string_view source, const RecordSink& sink)
      : names_(names), source_(source), sink_(sink), blank_(names.layout()), record_(names.layout()) {}

  std::size_t rows() const { return row_; }
  // The rows read, once the whole input was; refuses an input that held no list.
  std::size_t finish() const {
    if (!list_) throw ToolError(std::string(source_) + ": expected a JSON list of records ([{...}, {...}])");
    return row_;
  }
  // Records handed to the sink.
  std::size_t handedOn() const { return handedOn_; }

  bool null() override {
    awaitingValue_ = false;
    return scalar(Json(nullptr));
  }
  bool boolean(bool v) override {
    awaitingValue_ = false;
    return scalar(Json(v));
  }
  bool number_integer(number_integer_t v) override {
    awaitingValue_ = false;
    if (plainField(false)) return applyInteger(v);
    return scalar(Json(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    awaitingValue_ = false;
    if (plainField(false) && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return applyInteger(static_cast<std::int64_t>(v));
    }
    return scalar(Json(v));
  }
  bool number_float(number_float_t v, const string_t&) override {
    awaitingValue_ = false;
    return scalar(Json(v));
  }
  bool string(string_t& v) override {
    awaitingValue_ = false;
    if (plainField(true)) {
      try {
        setText(record_.data(), names_.columns()[*current_], v);
      } catch (const FieldError& e) {
        throw ToolError(rowError(source_, row_, names_.columns()[*current_].name, e.what()));
      }
      given_.push_back(*current_);
      return true;
    }
    return scalar(Json(std::move(v)));
  }
  bool binary(binary_t&) override {
    awaitingValue_ = false;
    return scalar(Json(nullptr));
  }

  bool start_object(std::size_t) override {
    awaitingValue_ = false;
    if (depth_ == 0) notAList();
    if (depth_ == 1) {
      ++row_;
      record_ = blank_;
      given_.clear();
      seen_.assign(names_.columns().size(), 0);
      numberGiven_ = false;
      depth_ = 2;
      return true;
    }
    return startComposite(Json::object());
  }
  bool key(string_t& k) override {
    if (depth_ == 2) {
      awaitingValue_ = true;
      current_ = names_.find(k, given_.empty() ? 0 : given_.back() + 1);
      if (!current_) {
        throw ToolError(rowError(source_, row_, k, "unknown field; " + knownColumnsHint(names_.layout())));
      }
      const bool twice = *current_ == FieldNames::kNumber ? numberGiven_ : seen_[*current_] != 0;
      if (twice) throw ToolError(rowError(source_, row_, k, "named twice"));
      if (*current_ != FieldNames::kNumber) seen_[*current_] = 1;
      return true;
    }
    pendingKey_ = std::move(k);
    return true;
  }
  bool end_object() override {
    if (depth_ == 2) {
      depth_ = 1;
      sink_(record_, given_);
      ++handedOn_;
      return true;
    }
    return endComposite();
  }
  bool start_array(std::size_t) override {
    awaitingValue_ = false;
    if (depth_ == 0) {
      list_ = true;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) notARecord();
    return startComposite(Json::array());
  }
  bool end_array() override {
    if (depth_ == 1) {
      depth_ = 0;
      return true;
    }
    return endComposite();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // A fault inside the value of a field (bytes that are not UTF-8, a control byte not written
    // as \u00XX) names the field as well as the place.
    const std::string field = awaitingValue_ && current_ && *current_ != FieldNames::kNumber
                                  ? " (" + (source_ == "the record" ? std::string() : "row " + std::to_string(row_) + ", ") +
                                        "field " + names_.columns()[*current_].name + ")"
                                  : std::string();
    throw ToolError(std::string(source_) + ": not valid JSON: " + e.what() + field);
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
    if (depth_ != 2 || !stack_.empty() || !current_ || *current_ == FieldNames::kNumber) return false;
    const FieldType type = names_.columns()[*current_].type();
    return text ? type == FieldType::Text
                : type == FieldType::UInt8 || type == FieldType::Int16 || type == FieldType::Int32;
  }
  bool applyInteger(std::int64_t v) {
    try {
      setInteger(record_.data(), names_.columns()[*current_], v);
    } catch (const FieldError& e) {
      throw ToolError(rowError(source_, row_, names_.columns()[*current_].name, e.what()));
    }
    given_.push_back(*current_);
    return true;
  }

  bool scalar(Json v) {
    if (depth_ == 0) notAList();
    if (depth_ == 1) notARecord();
    if (!stack_.empty()) {
      Json& top = *stack_.back();
      if (top.is_array()) {
        top.push_back(std::move(v));
      } else {
        top[pendingKey_] = std::move(v);
      }
      return true;
    }
    apply(v);
    return true;
  }
  bool startComposite(Json empty) {
    if (stack_.empty()) {
      value_ = std::move(empty);
      stack_.push_back(&value_);
      return true;
    }
    Json& top = *stack_.back();
    Json* child = top.is_array() ? &top.emplace_back(std::move(empty)) : &(top[pendingKey_] = std::move(empty));
    stack_.push_back(child);
    return true;
  }
  bool endComposite() {
    stack_.pop_back();
    if (stack_.empty()) apply(value_);
    return true;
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
  std::size_t handedOn_ = 0;
  int depth_ = 0;  // 0 outside the list, 1 in the list, 2 in a record
  bool list_ = false;
  std::optional<std::size_t> current_;
  std::string pendingKey_;
  bool awaitingValue_ = false;  // a field's name was read, its value not yet
  Json value_;
  std::vector<Json*> stack_;
};

}  // namespace

std::size_t readJson(const RecordLayout& layout, std::istream& in, std::string_view source, const RecordSink& sink,
                     ReadOptions options) {
  const FieldNames names(layout, options.recordNumbers);
  JsonRecords records(names, source, sink);
  const std::istream::pos_type start = in.tellg();
  if (start == std::istream::pos_type(-1)) {
    Json::sax_parse(in, &records);
    return records.finish();
  }
  if (readJsonFast(in, records)) return records.finish();
  // A fault in the JSON: the library's parser reads the input again for its exact message (the
  // place and what was found), passing over the records already handed on.
  std::size_t pass = records.handedOn();
  const RecordSink rest = [&](RecordImage& r, const std::vector<std::size_t>& given) {
    if (pass > 0) {
      --pass;
    } else {
      sink(r, given);
    }
  };
  JsonRecords again(names, source, rest);
  in.clear();
  in.seekg(start);
  if (!in) throw ToolError(std::string(source) + ": not valid JSON");
  Json::sax_parse(in, &again);
  return again.finish();
}

std::vector<RecordImage> fromJson(const RecordLayout& layout, std::string_view text, std::string_view source) {
  std::vector<RecordImage> records;
  std::istringstream in{std::string(text)};
  readJson(layout, in, source, [&](RecordImage& r, const std::vector<std::size_t>&) { records.push_back(r); });
  return records;
}

}  // namespace talvorin::veldata
