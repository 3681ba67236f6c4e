#include "http_request.h"

#include "http_text.h"

namespace webserver {

size_t HttpRequest::FindField(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    const char* text = f.joined ? joined_.data() : raw.data();
    if (EqualsIgnoreCase(std::string_view(text + f.name_at, f.name_size), name)) return i;
  }
  return fields_.size();
}

std::string_view HttpRequest::FieldName(size_t i) const {
  const Field& f = fields_[i];
  return std::string_view(f.joined ? joined_ : raw).substr(f.name_at, f.name_size);
}

std::string_view HttpRequest::FieldValue(size_t i) const {
  const Field& f = fields_[i];
  return std::string_view(f.joined ? joined_ : raw).substr(f.value_at, f.value_size);
}

std::optional<std::string_view> HttpRequest::Header(std::string_view name) const {
  const size_t i = FindField(name);
  if (i == fields_.size()) return std::nullopt;
  return FieldValue(i);
}

void HttpRequest::AddRawField(size_t name_at, size_t name_size, size_t value_at,
                              size_t value_size) {
  fields_.push_back(Field{static_cast<uint32_t>(name_at), static_cast<uint32_t>(name_size),
                          static_cast<uint32_t>(value_at), static_cast<uint32_t>(value_size),
                          false});
}

void HttpRequest::AddJoinedField(std::string_view name, std::string_view value) {
  const size_t at = joined_.size();
  fields_.push_back(Field{static_cast<uint32_t>(at), static_cast<uint32_t>(name.size()),
                          static_cast<uint32_t>(at + name.size()),
                          static_cast<uint32_t>(value.size()), true});
  joined_.append(name.data(), name.size());
  joined_.append(value.data(), value.size());
}

void HttpRequest::ClearFields() {
  fields_.clear();
  joined_.clear();
}

}  // namespace webserver
