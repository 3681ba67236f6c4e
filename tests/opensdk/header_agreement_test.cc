// The public header defines the SDK's result record for users on its own; it
// must agree field by field with the record the processes share.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace sdk {
#include "cbaylink.h"
}  // namespace sdk
#undef PGS_PARKING_RESULT_PARAM_DEFINED
#include "parking_result.h"

#define SAME_FIELD(type, field)                                                           \
  static_assert(offsetof(sdk::type, field) == offsetof(::type, field), #type "." #field); \
  static_assert(sizeof(sdk::type::field) == sizeof(::type::field), #type "." #field)

SAME_FIELD(PGS_Parking_Result, enable);
SAME_FIELD(PGS_Parking_Result, ischange);
SAME_FIELD(PGS_Parking_Result, triggertype);
SAME_FIELD(PGS_Parking_Result, parkingframename);
SAME_FIELD(PGS_Parking_Result, parkingstatus);
SAME_FIELD(PGS_Parking_Result, bright);
SAME_FIELD(PGS_Parking_Result, carBright);
SAME_FIELD(PGS_Parking_Result, carColor);
SAME_FIELD(PGS_Parking_Result, reserved);
SAME_FIELD(PGS_Parking_Result, colorType);
SAME_FIELD(PGS_Parking_Result, confidence);
SAME_FIELD(PGS_Parking_Result, direction);
SAME_FIELD(PGS_Parking_Result, license);
SAME_FIELD(PGS_Parking_Result, type);
SAME_FIELD(PGS_Parking_Result, imageSmallPath);
SAME_FIELD(PGS_Parking_Result_Param, spaces);
SAME_FIELD(PGS_Parking_Result_Param, count);
SAME_FIELD(PGS_Parking_Result_Param, imagePath);
static_assert(sizeof(sdk::PGS_Parking_Result) == sizeof(::PGS_Parking_Result), "entry size");
static_assert(sizeof(sdk::PGS_Parking_Result_Param) == 1428, "record size");
static_assert(sizeof(sdk::KX_TM) == 12 && offsetof(sdk::KX_TM, second) == 10, "six int16 fields");
static_assert(sizeof(sdk::LED_INDEX) == sizeof(int), "LED_INDEX travels as an int");

TEST(HeaderAgreement, RecordsConvertedByTheLibraryReadTheSameThroughThePublicHeader) {
  KX_Parking_Result_Param in{};
  strcpy(in.spaces[2].license, "B12345");
  in.spaces[2].confidence = 77;
  strcpy(in.imagePath, "/tmp/full.jpg");
  ::PGS_Parking_Result_Param out;
  parkrec::BusResToPgsRes(in, &out);
  sdk::PGS_Parking_Result_Param user;
  memcpy(&user, &out, sizeof user);
  EXPECT_EQ(user.count, 3);
  EXPECT_STREQ(user.spaces[2].license, "B12345");
  EXPECT_EQ(user.spaces[2].confidence, 77);
  EXPECT_STREQ(user.imagePath, "/tmp/full.jpg");
}
