#include "veldata/record_image.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

#include "base/cp437.hpp"
#include "base/decimal2.hpp"
#include "base/text.hpp"

namespace talvorin::veldata {

using Json = nlohmann::ordered_json;

std::size_t bufferExtent(const RecordLayout& layout) {
  std::size_t end = 0;
  for (const FieldDesc& f : layout.fields) end = std::max(end, f.member + f.count * f.memberStride);
  return end;
}

RecordImage::RecordImage(const RecordLayout& layout)
    : layout_(&layout),
      extent_(bufferExtent(layout)),
      storage_((extent_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)) {
  for (const FieldDesc& f : layout.fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      char* at = fieldAddress(data(), f, k);
      if (f.type == FieldType::Text || f.type == FieldType::Bytes) std::memset(at, ' ', f.width);
    }
  }
}

void RecordImage::copyFrom(const void* buffer) { std::memcpy(data(), buffer, extent_); }
void RecordImage::copyTo(void* buffer) const { std::memcpy(buffer, data(), extent_); }

bool operator==(const RecordImage& a, const RecordImage& b) {
  if (a.layout_ != b.layout_) return false;
  // Compare field bytes only: padding between members carries no value.
  for (const FieldDesc& f : a.layout_->fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      if (std::memcmp(fieldAddress(a.data(), f, k), fieldAddress(b.data(), f, k), f.memberStride) != 0) return false;
    }
  }
  return true;
}

namespace {

std::int64_t jsonInteger(const Json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw FieldError("number " + v.dump() + " out of range");
  }
  if (!v.is_number_integer()) throw FieldError(v.dump() + " is not a whole number");
  return v.get<std::int64_t>();
}

}  // namespace

Json columnToJson(const RecordImage& r, const Column& c) {
  switch (c.type()) {
    case FieldType::Text: return getText(r.data(), c);
    case FieldType::Decimal2: return getDecimal(r.data(), c).format();
    case FieldType::Bytes: {
      Json list = Json::array();
      for (char b : getBytes(r.data(), c)) list.push_back(static_cast<unsigned char>(b));
      return list;
    }
    default: return getInteger(r.data(), c);
  }
}

void columnFromJson(RecordImage& r, const Column& c, const Json& v) {
  switch (c.type()) {
    case FieldType::Text:
      if (!v.is_string()) throw FieldError("expected a text in double quotes, found " + v.dump());
      setText(r.data(), c, v.get_ref<const std::string&>());
      return;
    case FieldType::Decimal2:
      if (v.is_string()) return setDecimal(r.data(), c, parseDecimal(v.get_ref<const std::string&>()));
      if (v.is_number()) return setDecimal(r.data(), c, parseDecimal(v.dump()));
      throw FieldError("expected a decimal such as \"-2.50\", found " + v.dump());
    case FieldType::Bytes: {
      if (!v.is_array()) throw FieldError("expected a list of byte values such as [27, 40, 56, 85], found " + v.dump());
      std::vector<std::int64_t> values;
      for (const Json& b : v) values.push_back(jsonInteger(b));
      return setBytes(r.data(), c, values);
    }
    default: return setInteger(r.data(), c, jsonInteger(v));
  }
}

std::string columnToCsv(const RecordImage& r, const Column& c) { return formatElement(r.data(), c); }

void columnFromCsv(RecordImage& r, const Column& c, std::string_view v) { parseElement(r.data(), c, v); }

}  // namespace talvorin::veldata
