// Configurable RS-485 frame builder.
//
// An installer describes the frame as an ordered list of fields ("pro_cfg");
// SetRs485Cfg turns that list into up to 20 slots, each holding a field
// writer, and GetDevRs485ProData runs the writers in slot order over one
// parking-space entry. Every frame is built at the start of one 1024-byte
// buffer owned by the builder, so a returned frame is valid only until the
// next frame is built. Not thread-safe: the business server's event loop is
// the only user.
#ifndef BUSINESSSERVER_RS485PRO_RS485_PRO_BUILD_H_
#define BUSINESSSERVER_RS485PRO_RS485_PRO_BUILD_H_

#include <json/json.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "parking_result.h"

namespace businessserver {

class Rs485ProBuild;

// Writes one field at `out` and returns how many bytes it occupies (0: the
// field is left out of this frame). `out` has room for kFieldRoom bytes.
typedef int (*Rs485FieldWriter)(const KX_ParkingResult* entry, unsigned char* out,
                                Rs485ProBuild* build);

class Rs485ProBuild : public std::enable_shared_from_this<Rs485ProBuild> {
 public:
  static constexpr unsigned int kFrameSize = 1024;
  static constexpr int kSlotCount = 20;
  static constexpr int kTableSize = 20;
  // Largest span any writer touches: a 32-byte space name with its length
  // byte, or a plate of 16 characters after two prefix bytes.
  static constexpr int kFieldRoom = 64;

  Rs485ProBuild();
  ~Rs485ProBuild();
  Rs485ProBuild(const Rs485ProBuild&) = delete;
  Rs485ProBuild& operator=(const Rs485ProBuild&) = delete;

  // Applies a layout document {"pro_cfg": [...]}. Returns 1 when applied, 0
  // when refused (null document, more than 20 elements, an unknown field
  // name, a negative setter result, a JSON type error). A refused layout may
  // have replaced the slots before the failing element; callers re-apply a
  // known layout then.
  int SetRs485Cfg(const Json::Value& cfg);
  // Parses `text` and applies it; 0 when the text is not JSON.
  int SetRs485Str(const std::string& text);

  // Builds one frame for `entry` with the given counts (written by the
  // "freenum" and "framenum" fields). Returns the frame buffer; `len` gets
  // the frame length (0 for a null entry or an empty layout). A frame that
  // would not fit in the buffer ends before the first field that does not
  // fit; that is logged once per builder.
  unsigned char* GetDevRs485ProData(unsigned int& len, unsigned int freeCount,
                                    unsigned int spaceCount, const KX_ParkingResult* entry);
  // Builds one YB display frame for `value` at `address` in the frame buffer.
  unsigned char* GetYBRs485ProData(unsigned int& len, unsigned int value, unsigned int address);

  // Hex text to bytes: at most `maxChars` characters of `text`, two per byte,
  // high nibble first; a character that is not a hex digit counts as 0, an
  // odd last character gives a byte holding its nibble. Returns the number
  // of bytes written to `out` (0 for a null text).
  static int ParserHexHeader(unsigned char* out, int maxChars, const char* text);
  // Code of a GB2312 pair (first byte in the low half) in the plate
  // character table, or 255.
  static unsigned char iGetCharatorCode(unsigned short pair);
  // True when len < 1 or the first len bytes are all ASCII.
  static bool RightFrameName(const char* name, unsigned int len);
  // 0x03 XOR the `len` bytes (0x03 when len < 1).
  static unsigned char YbCheckXor(const unsigned char* data, unsigned int len);

  // Setters, run when a layout is applied; a negative result refuses it.
  static int SetHeader(const Json::Value& element, Rs485ProBuild* build);
  static int SetEnd(const Json::Value& element, Rs485ProBuild* build);
  static int SetCheckBegin(const Json::Value& element, Rs485ProBuild* build);
  static int SetCheckEnd(const Json::Value& element, Rs485ProBuild* build);
  static int SetCheckSum(const Json::Value& element, Rs485ProBuild* build);
  static int SetEncode(const Json::Value& element, Rs485ProBuild* build);

  // Field writers (see Rs485FieldWriter).
  static int HeaderFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int EnableFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int LicenseFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int LicenseColorFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                    Rs485ProBuild* b);
  static int LicenseConfFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int LicenseTypeFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int TriggerFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int CarColorFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int TimeFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int FrameNameFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int FrameStatusFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int OccupylineFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int HeadConfFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int FreeNumFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int FrameNumFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int DataCheckFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);
  static int RsEndFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild* b);

  // Read access for tests and diagnostics.
  unsigned int check_begin() const { return check_begin_; }
  unsigned int check_end() const { return check_end_; }
  unsigned int check_mode() const { return check_mode_; }
  unsigned int encode() const { return encode_; }
  // Number of slots that hold a writer and are switched on.
  int ActiveSlots() const;

  // Set by the plate writer when the plate starts inside the check range;
  // read by the check writer of the same frame. Cleared when a layout is applied.
  static int check_license_;

 private:
  struct Slot {
    unsigned int enable = 0;
    Rs485FieldWriter writer = nullptr;
  };
  typedef int (*Setter)(const Json::Value& element, Rs485ProBuild* build);
  struct FieldName {
    const char* name;
    Setter setter;
    Rs485FieldWriter writer;
    bool slot_from_setter;  // the setter's field takes slot i with enable 1
  };
  static const FieldName kFieldTable[kTableSize];

  int ApplyElement(int index, const Json::Value& element);
  void ClearSlots();
  bool AppendField(const Slot& slot, const KX_ParkingResult* entry);

  unsigned char* frame_;
  unsigned int frame_len_ = 0;
  unsigned int check_begin_ = 2;
  unsigned int check_end_ = 2;
  unsigned char end_[32] = {0};
  unsigned char header_[32] = {0};
  unsigned int check_mode_ = 2;
  unsigned int encode_ = 0;
  Slot slots_[kSlotCount];
  unsigned int free_count_ = 0;
  unsigned int space_count_ = 0;
  unsigned char field_[kFieldRoom];
  bool overflow_logged_ = false;
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_RS485PRO_RS485_PRO_BUILD_H_
