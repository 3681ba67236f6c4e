/* Parking result records as they cross the message bus (little-endian, the
 * byte order of the device). Every process that reads or writes one uses
 * these layouts; texts are GB2312 byte strings in fixed fields, NUL-terminated
 * unless they fill their field. */
#ifndef PLATFORM_PARKING_RESULT_H_
#define PLATFORM_PARKING_RESULT_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result of one parking space, 280 bytes. Bytes 0-99 are the plate part. */
typedef struct KX_ParkingResult {
  char license[16];       /* 0: plate; a first "_" means no plate was read */
  char colorValue[8];     /* 16: plate colour, hexadecimal text */
  int32_t colorType;      /* 24 */
  int32_t type;           /* 28 */
  int32_t confidence;     /* 32: 0-100 */
  int32_t bright;         /* 36 */
  int32_t direction;      /* 40 */
  int32_t left;           /* 44: plate rectangle in image pixels */
  int32_t top;            /* 48 */
  int32_t right;          /* 52 */
  int32_t bottom;         /* 56 */
  uint8_t reserved0[4];   /* 60 */
  uint32_t sec;           /* 64: time stamp */
  uint32_t usec;          /* 68 */
  uint8_t carBright;      /* 72 */
  uint8_t carColor;       /* 73 */
  uint8_t reserved1[6];   /* 74 */
  uint8_t dsec;           /* 80: recognition time */
  uint8_t dmin;           /* 81 */
  uint8_t dhour;          /* 82 */
  uint8_t dday;           /* 83 */
  uint8_t dmon;           /* 84 */
  uint8_t reserved2[3];   /* 85 */
  uint32_t dyear;         /* 88 */
  uint8_t reserved3[4];   /* 92 */
  int32_t headconf;       /* 96: head confidence 0-100 */
  int32_t enable;         /* 100: 1 the space is watched, 0 not in use */
  int32_t ischange;       /* 104: non-zero: the state changed with this result */
  int32_t occupysplitline;/* 108: 1 a vehicle stands on the line (alarm) */
  int32_t parkingstatus;  /* 112: 0 free, non-zero occupied */
  int32_t triggertype;    /* 116 */
  char parkingframename[32]; /* 120: name of the space */
  char imageSmallPath[128];  /* 152 */
} KX_ParkingResult;

#define KX_PARKING_SPACES 3
#define KX_PLATE_PART_SIZE 100

/* One result of the camera, 968 bytes: three spaces and the full image path. */
typedef struct KX_Parking_Result_Param {
  KX_ParkingResult spaces[KX_PARKING_SPACES]; /* 0 */
  char imagePath[128];                        /* 840 */
} KX_Parking_Result_Param;

/* Names under which readers know the same record. */
typedef KX_Parking_Result_Param KX_Parking_Result_Param_Bus;
typedef KX_Parking_Result_Param IVS_PARKING_RESULT_PARAM;

#ifndef PGS_PARKING_RESULT_PARAM_DEFINED
#define PGS_PARKING_RESULT_PARAM_DEFINED
/* One space entry of the SDK's result record, 216 bytes. */
typedef struct PGS_Parking_Result {
  int32_t enable;            /* 0 */
  int32_t ischange;          /* 4 */
  int32_t triggertype;       /* 8 */
  char parkingframename[32]; /* 12 */
  int32_t parkingstatus;     /* 44 */
  int32_t bright;            /* 48 */
  uint8_t carBright;         /* 52 */
  uint8_t carColor;          /* 53 */
  uint8_t reserved[2];       /* 54: zero */
  int32_t colorType;         /* 56 */
  int32_t confidence;        /* 60 */
  int32_t direction;         /* 64 */
  char license[16];          /* 68: GB2312 */
  int32_t type;              /* 84 */
  char imageSmallPath[128];  /* 88 */
} PGS_Parking_Result;

/* The record handed to SDK users' result callback, 1428 bytes. */
typedef struct PGS_Parking_Result_Param {
  PGS_Parking_Result spaces[6]; /* 0: only the first `count` are filled */
  int32_t count;                /* 1296: always 3 */
  char imagePath[128];          /* 1300 */
} PGS_Parking_Result_Param;
#endif

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(KX_ParkingResult) == 280, "space record is 280 bytes");
static_assert(offsetof(KX_ParkingResult, colorValue) == 16, "");
static_assert(offsetof(KX_ParkingResult, colorType) == 24, "");
static_assert(offsetof(KX_ParkingResult, left) == 44, "");
static_assert(offsetof(KX_ParkingResult, bottom) == 56, "");
static_assert(offsetof(KX_ParkingResult, sec) == 64, "");
static_assert(offsetof(KX_ParkingResult, carBright) == 72, "");
static_assert(offsetof(KX_ParkingResult, carColor) == 73, "");
static_assert(offsetof(KX_ParkingResult, dsec) == 80, "");
static_assert(offsetof(KX_ParkingResult, dmon) == 84, "");
static_assert(offsetof(KX_ParkingResult, dyear) == 88, "");
static_assert(offsetof(KX_ParkingResult, headconf) == 96, "");
static_assert(offsetof(KX_ParkingResult, enable) == KX_PLATE_PART_SIZE, "plate part is 0-99");
static_assert(offsetof(KX_ParkingResult, ischange) == 104, "");
static_assert(offsetof(KX_ParkingResult, occupysplitline) == 108, "");
static_assert(offsetof(KX_ParkingResult, parkingstatus) == 112, "");
static_assert(offsetof(KX_ParkingResult, triggertype) == 116, "");
static_assert(offsetof(KX_ParkingResult, parkingframename) == 120, "");
static_assert(offsetof(KX_ParkingResult, imageSmallPath) == 152, "");
static_assert(sizeof(KX_Parking_Result_Param) == 968, "result record is 968 bytes");
static_assert(offsetof(KX_Parking_Result_Param, imagePath) == 840, "");
static_assert(sizeof(PGS_Parking_Result) == 216, "SDK space entry is 216 bytes");
static_assert(offsetof(PGS_Parking_Result, parkingframename) == 12, "");
static_assert(offsetof(PGS_Parking_Result, parkingstatus) == 44, "");
static_assert(offsetof(PGS_Parking_Result, carBright) == 52, "");
static_assert(offsetof(PGS_Parking_Result, colorType) == 56, "");
static_assert(offsetof(PGS_Parking_Result, license) == 68, "");
static_assert(offsetof(PGS_Parking_Result, type) == 84, "");
static_assert(offsetof(PGS_Parking_Result, imageSmallPath) == 88, "");
static_assert(sizeof(PGS_Parking_Result_Param) == 1428, "SDK record is 1428 bytes");
static_assert(offsetof(PGS_Parking_Result_Param, count) == 1296, "");
static_assert(offsetof(PGS_Parking_Result_Param, imagePath) == 1300, "");

namespace parkrec {

// Copies a text field into a field of dst_size bytes: the bytes up to the
// source's NUL, its field end or the destination's end, whichever comes
// first; the rest of the destination is zeroed. A text that fills the field
// stays whole and has no NUL, as the record layout allows.
void CopyText(char* dst, size_t dst_size, const char* src, size_t src_size);

// Converts a bus record into the SDK's record: all bytes zeroed, count 3, the
// three spaces copied field by field, imagePath copied.
void BusResToPgsRes(const KX_Parking_Result_Param& in, PGS_Parking_Result_Param* out);

// True when the space has no readable plate (the text starts with "_").
inline bool HasNoPlate(const KX_ParkingResult& r) { return r.license[0] == '_'; }

}  // namespace parkrec
#endif  // __cplusplus

#endif  // PLATFORM_PARKING_RESULT_H_
