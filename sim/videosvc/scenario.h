// A scenario of the simulated camera: what happens in its three spaces, and
// when. Text, one step per line (documented in conf/scenario-default.txt):
//
//   # comment                      blank lines and comments are ignored
//   period 10                      periodic report every 10 s (0: none)
//   loop                           start again after the end
//   end 40                         the scenario lasts 40 s (default: last step + 2 s)
//   0    arrive 1 京A12345          a car parks in space 1 (plate in UTF-8)
//   4.5  straddle 1                the car in space 1 moves onto its split line
//   6    straighten 1              ... and back into its space
//   8    leave 1                   the car leaves
//   10   disable 3                 space 3 is no longer watched
//   12   enable 3                  ... and is watched again
//
// Times are seconds from the start, non-decreasing. Every step is checked
// against the spaces' occupancy (a car cannot arrive in an occupied space).
#ifndef SIM_VIDEOSVC_SCENARIO_H_
#define SIM_VIDEOSVC_SCENARIO_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace videosvc {

struct Step {
  enum Kind { kArrive, kLeave, kStraddle, kStraighten, kDisable, kEnable };
  double at = 0;
  Kind kind = kArrive;
  int space = 0;      // 0-2
  std::string plate;  // GB2312, kArrive only
  int line = 0;       // line of the scenario text, for messages
};

class Scenario {
 public:
  // Parses scenario text; `source` names it in messages. False with
  // "SOURCE:LINE: reason" in *error.
  static bool Parse(const std::string& text, const std::string& source, Scenario* out,
                    std::string* error);
  // Reads and parses a file. False with the message in *error.
  static bool Load(const std::string& path, Scenario* out, std::string* error);
  // `cars` cars arriving and leaving at random in the three spaces, with
  // random plates (GB2312 and ASCII), straddles now and then, repeatable for
  // a seed. Steps are `gap` seconds apart.
  static Scenario Random(uint32_t seed, int cars, double gap);

  const std::vector<Step>& steps() const { return steps_; }
  double period() const { return period_; }
  bool loop() const { return loop_; }
  double length() const { return length_; }

 private:
  bool ParseLine(const std::string& line, int number, std::string* why);
  bool ParseStep(double at, const std::vector<std::string>& words, int number, std::string* why);

  std::vector<Step> steps_;
  double period_ = 10;
  bool loop_ = false;
  double length_ = -1;
  bool occupied_[3] = {false, false, false};
  bool straddling_[3] = {false, false, false};
};

// UTF-8 text to GB2312; false when a character has no GB2312 form.
bool Utf8ToGb(const std::string& utf8, std::string* gb);
// GB2312 text to UTF-8 (invalid bytes become "?").
std::string GbToUtf8(const std::string& gb);

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_SCENARIO_H_
