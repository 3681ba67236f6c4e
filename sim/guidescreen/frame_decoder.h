// What a guidance screen makes of the bytes on the RS-485 bus: YB display
// frames, SW occupancy frames and configurable frames laid out as a
// "pro_cfg" document describes them. Each decoded frame becomes one text line.
#ifndef SIM_GUIDESCREEN_FRAME_DECODER_H_
#define SIM_GUIDESCREEN_FRAME_DECODER_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace guidescreen {

class FrameDecoder {
 public:
  // Uses the camera's default layout until SetLayout is called.
  FrameDecoder();

  // Takes a layout document {"pro_cfg": [...]}. False (and the layout kept)
  // when the text is not such a document.
  bool SetLayout(const std::string& json_text);

  // Appends received bytes and returns a line for every frame now complete.
  std::vector<std::string> Feed(const uint8_t* data, size_t len);
  // After a pause on the line: the bytes that form no frame, as one line.
  std::vector<std::string> Flush();

  static std::string Hex(const uint8_t* data, size_t len);

 private:
  struct Field {
    std::string name;
    std::vector<uint8_t> bytes;  // header and trailer
  };
  // Each returns the frame length when the buffer starts with a complete
  // frame of its kind, 0 when more bytes could complete one, -1 otherwise.
  int DecodeYb(std::string* line) const;
  int DecodeSw(std::string* line) const;
  int DecodeConfigurable(std::string* line) const;
  int DecodeField(const Field& f, size_t* pos, bool* eight_byte_plate, size_t* plate_pos,
                  std::string* text) const;
  std::vector<std::string> TakeJunk();

  std::vector<Field> fields_;
  unsigned int check_begin_ = 2;
  unsigned int check_end_ = 2;
  unsigned int check_mode_ = 2;
  std::vector<uint8_t> buf_;
  std::vector<uint8_t> junk_;
};

}  // namespace guidescreen

#endif  // SIM_GUIDESCREEN_FRAME_DECODER_H_
