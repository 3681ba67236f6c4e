// Test support: the ring of 8 of the controlled-device log filling up, and
// stored logs whose "log_index" is outside it; one table each for the ring
// logic, for the log on a real store and for the real spotcore.
#ifndef TESTS_BUSINESSSERVER_LOG_RING_CASES_H_
#define TESTS_BUSINESSSERVER_LOG_RING_CASES_H_

#include <json/json.h>

#include <vector>

namespace testsupport {

// Records numbered from 1 added one by one to an empty log: after `records`
// of them, the index and the number of the record in each slot.
struct RingFillCase {
  int records;
  int index;
  std::vector<int> slots;
};

inline std::vector<RingFillCase> RingFillCases() {
  return {
      {1, 1, {1}},
      {7, 7, {1, 2, 3, 4, 5, 6, 7}},
      {8, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {9, 1, {9, 2, 3, 4, 5, 6, 7, 8}},
      {16, 0, {9, 10, 11, 12, 13, 14, 15, 16}},
      {17, 1, {17, 10, 11, 12, 13, 14, 15, 16}},
  };
}

struct LogIndexCase {
  const char* what;
  Json::Value index;  // the stored "log_index"
  int existing;       // records stored with it
  // After one more record: the slot it is in and the number of records. The
  // index is then always 1, as if the corrected index had been 0.
  unsigned slot;
  unsigned size;
};

inline std::vector<LogIndexCase> LogIndexOutsideTheRingCases() {
  return {
      {"index 8 with a full ring", 8, 8, 0, 8},
      {"index 9 with a full ring", 9, 8, 0, 8},
      {"index 12 with a full ring", 12, 8, 0, 8},
      {"index -1 with a full ring", -1, 8, 0, 8},
      {"index 1000 with a full ring", 1000, 8, 0, 8},
      {"index as text", "3", 8, 0, 8},
      {"index 3.5", 3.5, 8, 0, 8},
      {"index 12 with ten records", 12, 10, 0, 10},
      {"index -1 with three records", -1, 3, 3, 4},
  };
}

}  // namespace testsupport

#endif  // TESTS_BUSINESSSERVER_LOG_RING_CASES_H_
