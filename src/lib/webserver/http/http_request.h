// One parsed HTTP request as the handlers see it.
#ifndef WEBSERVER_HTTP_HTTP_REQUEST_H_
#define WEBSERVER_HTTP_HTTP_REQUEST_H_

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webserver {

struct HttpRequest {
  std::string method;
  std::string target;  // as received: path and query
  // The path of the target, percent-decoded and with "." and ".." segments
  // resolved (never above "/"). Every routing decision uses this form, so a
  // path means the same to the login gate, the endpoint table and the file
  // server.
  std::string uri;
  std::string query;  // after the first "?", not decoded
  int version = 11;   // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::string body;
  std::string raw;  // request line, header and body exactly as received
  bool keep_alive = false;

  // The value of the first header named `name` (compared without regard to
  // case), if there is one. It points into this request and stays valid until
  // the request is parsed over or destroyed.
  std::optional<std::string_view> Header(std::string_view name) const;

  // Header fields in the order received.
  size_t field_count() const { return fields_.size(); }
  std::string_view FieldName(size_t i) const;
  std::string_view FieldValue(size_t i) const;

  // For the parser: records a field whose name and value are found in `raw`
  // at the given offsets once the bytes being parsed have been appended to
  // it. Fields are read only after that.
  void AddRawField(size_t name_at, size_t name_size, size_t value_at, size_t value_size);
  // Records a field whose text is not a piece of `raw` (the grammar joined
  // the folded lines of its value); a copy is kept.
  void AddJoinedField(std::string_view name, std::string_view value);
  // Forgets every field, keeping the storage for the next request.
  void ClearFields();

 private:
  struct Field {
    uint32_t name_at;
    uint32_t name_size;
    uint32_t value_at;
    uint32_t value_size;
    bool joined;  // both offsets are in `joined_`, not in `raw`
  };
  // The index of the first field named `name`, or field_count().
  size_t FindField(std::string_view name) const;

  std::vector<Field> fields_;
  std::string joined_;  // the fields with folded lines
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_HTTP_REQUEST_H_
