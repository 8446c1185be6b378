/*
 * Finds a field's column by name and element in a cached field model of the layout, then reads or
 * writes the buffer according to the column's type. Reading turns the value into screen text;
 * setting parses typed text and turns the model's FieldError into a message for the operator
 * instead of letting it escape. An unknown name gives a null pointer, an empty text or a message,
 * depending on the function. The models live in one static map shared by the lookups here.
 */
#include "entry/field_access.hpp"

#include <cstring>
#include <map>
#include <memory>

#include "base/decimal2.hpp"
#include "base/text.hpp"
#include "records/field_model.hpp"

namespace talvorin::entry {
namespace {

// The field model of each layout, made once.
const FieldModel& modelOf(const RecordLayout& layout) {
  // Keyed by the layout's address, so a layout must outlive its use here and a copy of one gets a
  // model of its own. The model is held by pointer and stays in the map, so the Column pointers
  // handed out remain valid.
  static std::map<const RecordLayout*, std::unique_ptr<FieldModel>> models;
  auto& m = models[&layout];
  if (!m) m = std::make_unique<FieldModel>(layout);
  return *m;
}

// The column of element `element` of the field `name`; nullptr when there is none.
const Column* columnOf(const RecordLayout& layout, std::string_view name, std::size_t element) {
  for (const Column& c : modelOf(layout).columns()) {
    if (c.desc->name == name && c.element == element) return &c;
  }
  return nullptr;
}

// "text too long: 26 characters, at most 25" -> "Text too long: ...".
std::string sentence(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

}  // namespace

const FieldDesc* fieldNamed(const RecordLayout& layout, std::string_view name) {
  // Element 1 is there for plain fields and arrays alike, so one lookup serves both.
  const Column* c = columnOf(layout, name, 1);
  return c == nullptr ? nullptr : c->desc;
}

std::string fieldText(const RecordLayout& layout, const void* buffer, std::string_view name,
                      std::size_t element) {
  const Column* c = columnOf(layout, name, element);
  if (c == nullptr) return {};
  switch (c->type()) {
    case FieldType::Text: {
      std::string t(getTextBytes(buffer, *c));
      // Brings the text to the column's full width, so a 25-wide field holding "Anna" comes back
      // with 21 blanks after it.
      t.resize(c->width(), ' ');
      return t;
    }
    case FieldType::Bytes:
      return std::string(getBytes(buffer, *c));
    case FieldType::Decimal2:
      return getDecimal(buffer, *c).format();
    default:
      return std::to_string(getInteger(buffer, *c));
  }
}

std::string setField(const RecordLayout& layout, void* buffer, std::string_view name,
                     std::size_t element, std::string_view typed) {
  const Column* c = columnOf(layout, name, element);
  if (c == nullptr) return "no field " + std::string(name);
  try {
    switch (c->type()) {
      case FieldType::Text:
        setTextBytes(buffer, *c, typed);
        break;
      case FieldType::Bytes: {
        // The bytes as typed, blank-filled.
        if (typed.size() > c->width()) throw FieldError("at most " + std::to_string(c->width()) + " bytes");
        std::vector<std::int64_t> values(typed.begin(), typed.end());
        // Where char is signed, a CP437 byte such as 0x82 arrives as -126; the cast makes it 130
        // before setBytes sees it.
        for (auto& v : values) v = static_cast<unsigned char>(v);
        setBytes(buffer, *c, values);
        break;
      }
      case FieldType::Decimal2: {
        const std::string_view t = trimLeft(trimRight(typed));
        // Blank input counts as zero, here and for whole numbers below, so clearing a number field
        // is not an error.
        setDecimal(buffer, *c, t.empty() ? Decimal2() : parseDecimal(t));
        break;
      }
      default: {
        const std::string_view t = trimLeft(trimRight(typed));
        setInteger(buffer, *c, t.empty() ? 0 : parseWholeNumber(t));
        break;
      }
    }
  } catch (const FieldError& e) {
    // The model's text names the range or the length where it is the reason; otherwise the
    // message adds what the field allows.
    std::string message = sentence(e.what());
    // The allowed values are added unless the message already contains them or names a range or
    // length, so the operator isn't told the same limit twice.
    const std::string allowed = allowedValues(*c);
    if (message.find(allowed) == std::string::npos && message.find("out of range") == std::string::npos &&
        message.find("too long") == std::string::npos) {
      message += ": " + allowed;
    }
    return message;
  }
  return {};
}

std::vector<std::string> changedFields(const RecordLayout& layout, const void* a, const void* b) {
  return differingFields(layout, a, b);
}

}  // namespace talvorin::entry
