#include "entry/field_access.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "base/decimal2.hpp"
#include "base/text.hpp"

namespace talvorin::entry {
namespace {

struct Range {
  std::int64_t lo, hi;
};

std::optional<Range> integerRange(FieldType t) {
  switch (t) {
    case FieldType::UInt8: return Range{0, 255};
    case FieldType::Int16: return Range{std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case FieldType::Int32: return Range{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    default: return std::nullopt;
  }
}

std::int64_t readInteger(const char* p, FieldType t) {
  switch (t) {
    case FieldType::UInt8: { std::uint8_t v; std::memcpy(&v, p, 1); return v; }
    case FieldType::Int16: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    case FieldType::Int32: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    default: return 0;
  }
}

void writeInteger(char* p, FieldType t, std::int64_t value) {
  switch (t) {
    case FieldType::UInt8: { const auto v = static_cast<std::uint8_t>(value); std::memcpy(p, &v, 1); break; }
    case FieldType::Int16: { const auto v = static_cast<std::int16_t>(value); std::memcpy(p, &v, 2); break; }
    case FieldType::Int32: { const auto v = static_cast<std::int32_t>(value); std::memcpy(p, &v, 4); break; }
    default: break;
  }
}

std::string_view trimmedBoth(std::string_view s) { return trimLeft(trimRight(s)); }

}  // namespace

const FieldDesc* fieldNamed(const RecordLayout& layout, std::string_view name) {
  for (const FieldDesc& f : layout.fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string fieldText(const RecordLayout& layout, const void* buffer, std::string_view name,
                      std::size_t element) {
  const FieldDesc* f = fieldNamed(layout, name);
  if (f == nullptr || element < 1 || element > f->count) return {};
  const char* p = fieldAddress(buffer, *f, element);
  switch (f->type) {
    case FieldType::Text:
    case FieldType::Bytes:
      return std::string(p, f->width);
    case FieldType::Decimal2: {
      Decimal2 d;
      std::memcpy(static_cast<void*>(&d), p, sizeof d);
      return d.format();
    }
    default:
      return std::to_string(readInteger(p, f->type));
  }
}

std::string allowedText(const FieldDesc& f) {
  switch (f.type) {
    case FieldType::Text:
    case FieldType::Bytes:
      return "at most " + std::to_string(f.width) + " characters";
    case FieldType::Decimal2:
      return "a number from -999.99 to 999.99 with at most two decimals";
    default: {
      const Range r = *integerRange(f.type);
      return "a whole number from " + std::to_string(r.lo) + " to " + std::to_string(r.hi);
    }
  }
}

std::string setField(const RecordLayout& layout, void* buffer, std::string_view name,
                     std::size_t element, std::string_view typed) {
  const FieldDesc* f = fieldNamed(layout, name);
  if (f == nullptr || element < 1 || element > f->count) return "no field " + std::string(name);
  char* p = fieldAddress(buffer, *f, element);
  switch (f->type) {
    case FieldType::Text:
    case FieldType::Bytes: {
      const std::string_view value = f->type == FieldType::Text ? trimRight(typed) : typed;
      if (value.size() > f->width) return "Too long: " + allowedText(*f);
      std::memset(p, f->type == FieldType::Text ? ' ' : 0, f->width);
      std::memcpy(p, value.data(), value.size());
      return {};
    }
    case FieldType::Decimal2: {
      const std::string_view v = trimmedBoth(typed);
      const auto d = Decimal2::parse(v.empty() ? std::string_view("0") : v);
      if (!d) return "Not a number: " + allowedText(*f);
      std::memcpy(static_cast<void*>(p), &*d, sizeof *d);
      return {};
    }
    default: {
      std::string_view v = trimmedBoth(typed);
      if (v.empty()) v = "0";
      std::int64_t value = 0;
      const char* begin = v.data();
      if (*begin == '+') ++begin;
      const auto [end, ec] = std::from_chars(begin, v.data() + v.size(), value);
      const Range r = *integerRange(f->type);
      if (ec == std::errc::invalid_argument || end != v.data() + v.size()) return "Not a number: " + allowedText(*f);
      if (ec == std::errc::result_out_of_range || value < r.lo || value > r.hi) return "Out of range: " + allowedText(*f);
      writeInteger(p, f->type, value);
      return {};
    }
  }
}

std::vector<std::string> changedFields(const RecordLayout& layout, const void* a, const void* b) {
  std::vector<std::string> out;
  for (const FieldDesc& f : layout.fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      if (std::memcmp(fieldAddress(a, f, k), fieldAddress(b, f, k), f.memberStride) != 0) {
        out.push_back(f.count > 1 ? std::string(f.name) + " " + std::to_string(k) : std::string(f.name));
      }
    }
  }
  return out;
}

}  // namespace talvorin::entry
