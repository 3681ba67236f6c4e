// Test support: "BUS_NET_PUSH" reports of other cameras, one table for the
// business server fed directly and for the real spotcore on the bus.
#ifndef TESTS_BUSINESSSERVER_NETPUSH_NET_REPORT_CASES_H_
#define TESTS_BUSINESSSERVER_NETPUSH_NET_REPORT_CASES_H_

#include <utility>

namespace testsupport {

// 192.168.1.20 in group "l" with 4 of 10 spaces free.
inline const char kNetReport[] = R"({"s_addr": 335653056, "pos": 1, "totle": 10, "free": 4})";

// The "get_net_status" body once the own spaces (free, occupied, occupied,
// group "n") and kNetReport are listed.
inline const std::pair<const char*, unsigned> kNetStatusAfterReport[] = {
    {"totle", 13},  {"free", 5},     {"n_totles", 3}, {"n_frees", 1},  {"l_totles", 10},
    {"l_frees", 4}, {"r_totles", 0}, {"r_frees", 0},  {"f_totles", 0}, {"f_frees", 0},
};

// Reports that must change no count: about this device, outside the groups,
// members of the wrong kind, or not a report at all. Each would add 50 spaces
// (or replace kNetReport's 10) if it were taken.
inline const char* const kDroppedNetReports[] = {
    R"({"s_addr": 0, "pos": 1, "totle": 50, "free": 50})",
    R"({"s_addr": 16777343, "pos": 1, "totle": 50, "free": 50})",
    R"({"pos": 1, "totle": 50, "free": 50})",
    R"({"s_addr": 335653056, "pos": 4, "totle": 50, "free": 50})",
    R"({"s_addr": 335653056, "pos": 9, "totle": 50, "free": 50})",
    R"({"s_addr": 335653056, "pos": 1, "totle": "50", "free": 50})",
    R"({"s_addr": 335653056, "pos": 1, "totle": 50, "free": 50, "cm_dev": [3]})",
    R"({"s_addr": 335653056, "pos": 1, "totle": 50, "free": 50)",
    R"([335653056, 1, 50, 50])",
    "not json",
    "",
};

}  // namespace testsupport

#endif  // TESTS_BUSINESSSERVER_NETPUSH_NET_REPORT_CASES_H_
