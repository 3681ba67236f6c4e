#include "multipart_stream.h"

namespace webserver {

void MultipartStream::OnPartBegin(std::string_view name, std::string_view file_name) {
  HttpEventData data;
  data.request = &request_;
  data.part_name = name;
  data.file_name = file_name;
  sink_.DispatchPart(HTTP_EV_PART_BEGIN, data);
}

void MultipartStream::OnPartData(std::string_view piece) {
  HttpEventData data;
  data.request = &request_;
  do {
    data.data = piece.substr(0, kMaxPiece);
    piece.remove_prefix(data.data.size());
    sink_.DispatchPart(HTTP_EV_PART_DATA, data);
  } while (!piece.empty() && !sink_.PartsRefused());
}

void MultipartStream::OnPartEnd() {
  HttpEventData data;
  data.request = &request_;
  sink_.DispatchPart(HTTP_EV_PART_END, data);
}

}  // namespace webserver
