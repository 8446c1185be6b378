// A small JSON value built from the parser's events: a field's list taken whole, a record given
// on the command line, the photo index.

#include "veldata/json_parser.hpp"

#include <sstream>
#include <string>
#include <utility>

namespace talvorin::veldata {

using Json = nlohmann::ordered_json;

Json JsonValueBuilder::take() {
  Json v = std::move(value_);
  value_ = Json();
  stack_.clear();
  done_ = false;
  return v;
}

void JsonValueBuilder::add(Json v) {
  if (stack_.empty()) {
    value_ = std::move(v);
    done_ = true;
  } else if (stack_.back()->is_array()) {
    stack_.back()->push_back(std::move(v));
  } else {
    (*stack_.back())[key_] = std::move(v);
  }
}

Json* JsonValueBuilder::open(Json empty) {
  Json* child = nullptr;
  if (stack_.empty()) {
    value_ = std::move(empty);
    child = &value_;
  } else if (stack_.back()->is_array()) {
    child = &stack_.back()->emplace_back(std::move(empty));
  } else {
    child = &((*stack_.back())[key_] = std::move(empty));
  }
  stack_.push_back(child);
  return child;
}

void JsonValueBuilder::null() { add(Json(nullptr)); }
void JsonValueBuilder::boolean(bool v) { add(Json(v)); }
void JsonValueBuilder::integer(std::int64_t v) { add(Json(v)); }
void JsonValueBuilder::unsignedInteger(std::uint64_t v) { add(Json(v)); }
void JsonValueBuilder::floating(double v, std::string_view) { add(Json(v)); }
void JsonValueBuilder::text(std::string_view v) { add(Json(std::string(v))); }
void JsonValueBuilder::key(std::string_view k) { key_.assign(k); }
void JsonValueBuilder::startObject() { open(Json::object()); }
void JsonValueBuilder::startArray() { open(Json::array()); }
void JsonValueBuilder::endObject() {
  stack_.pop_back();
  if (stack_.empty()) done_ = true;
}
void JsonValueBuilder::endArray() { endObject(); }

Json parseJsonValue(std::string_view text) {
  std::istringstream in{std::string(text)};
  JsonValueBuilder builder;
  parseJson(in, builder);
  return builder.take();
}

}  // namespace talvorin::veldata
