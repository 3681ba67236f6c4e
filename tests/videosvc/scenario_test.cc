// Scenario text and the scene's split-line alarm.
#include "scenario.h"

#include <gtest/gtest.h>

#include "area_settings.h"
#include "scene.h"
#include "services.h"

namespace videosvc {
namespace {

TEST(Scenario, RefusesBadLinesNamingThem) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"0 arrive 4 AB1\n", "t:1: \"arrive\" needs a space number 1-3"},
      {"0 arrive 1\n", "t:1: \"arrive\" needs a space and a plate"},
      {"0 arrive 1 AB1\n# car two\n1 arrive 1 CD2\n", "t:3: space 1 is already occupied"},
      {"\n0 leave 2\n", "t:2: no car stands in space 2"},
      {"2 arrive 1 A1\n1 leave 1\n", "t:2: time 1 is before the previous step"},
      {"0 jump 1\n",
       "t:1: unknown step \"jump\" (arrive, leave, straddle, straighten, "
       "disable, enable)"},
      {"period x\n", "t:1: \"period\" needs a number of seconds, not \"x\""},
      {"banana 1\n", "t:1: unknown line \"banana\" (a time, period, end or loop)"},
      {"0 leave 1 2\n", "t:1: too many words after \"leave\""},
      {"0 disable 1 x\n", "t:1: too many words after \"disable\""},
      {"0 arrive 1 ABCDEFGHIJKLMNOP\n",
       "t:1: plate \"ABCDEFGHIJKLMNOP\" must be GB2312 text of 1-15 bytes not starting with _"},
      {"0 arrive 1 \xF0\x9F\x9A\x97\n",
       "t:1: plate \"\xF0\x9F\x9A\x97\" must be GB2312 text of 1-15 bytes not starting with _"},
      {"loop\n0 arrive 1 A1\n", "t: a looping scenario must end with every space free"},
      {"end 1\n0 arrive 1 A1\n3 leave 1\n", "t: \"end\" lies before the last step"},
      {"# nothing\n", "t: no steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scenario s;
    std::string error;
    EXPECT_FALSE(Scenario::Parse(c.text, "t", &s, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(Scenario, ReadsTheDefaultScenario) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(Scenario::Load(testsupport::SourcePath("conf/scenario-default.txt"), &s, &error))
      << error;
  EXPECT_TRUE(s.loop());
  EXPECT_EQ(s.period(), 10);
  EXPECT_EQ(s.length(), 48);
  ASSERT_EQ(s.steps().size(), 14u);
  const Step& first = s.steps()[0];
  EXPECT_EQ(first.kind, Step::kArrive);
  EXPECT_EQ(first.space, 0);
  EXPECT_EQ(first.plate,
            "\xBE\xA9"
            "A12345");  // 京A12345 in GB2312
  EXPECT_EQ(first.line, 22);
}

TEST(Scenario, RandomIsRepeatableAndConsistent) {
  const Scenario a = Scenario::Random(7, 20, 1.5);
  const Scenario b = Scenario::Random(7, 20, 1.5);
  ASSERT_EQ(a.steps().size(), b.steps().size());
  int arrivals = 0;
  bool occupied[3] = {false, false, false};
  for (size_t i = 0; i < a.steps().size(); ++i) {
    const Step& s = a.steps()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(s.plate, b.steps()[i].plate);
    EXPECT_EQ(s.kind, b.steps()[i].kind);
    // Every step is possible in the scene as it stands.
    EXPECT_EQ(occupied[s.space], s.kind != Step::kArrive);
    if (s.kind == Step::kArrive) ++arrivals;
    if (s.kind == Step::kArrive || s.kind == Step::kLeave) occupied[s.space] = !occupied[s.space];
  }
  EXPECT_EQ(arrivals, 20);
  EXPECT_FALSE(occupied[0] || occupied[1] || occupied[2]);
  EXPECT_NE(Scenario::Random(8, 20, 1.5).steps()[0].plate, a.steps()[0].plate);
}

TEST(Scene, AlarmFollowsTheSplitLines) {
  struct Case {
    const char* what;
    int space;
    bool straddle;
    int line_x;  // where split line 1 (between spaces 1 and 2) is moved; 0: default
    bool lines_on;
    bool alarm;
  };
  const Case cases[] = {
      {"parked", 0, false, 0, true, false},
      {"straddling to the right", 0, true, 0, true, true},
      {"middle space straddling", 1, true, 0, true, true},
      {"last space leans left", 2, true, 0, true, true},
      {"line moved away", 0, true, 800, true, false},
      {"line moved under the parked car", 0, false, 400, true, true},
      {"lines switched off", 0, true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AreaSettings settings;
    Json::Value lines = AreaSettings::Default(AreaSettings::kSplitLine);
    if (c.line_x)
      lines["splitlinecfg"]["line"][0]["x1"] = lines["splitlinecfg"]["line"][0]["x2"] = c.line_x;
    lines["splitlinecfg"]["enable"] = c.lines_on ? 1 : 0;
    std::string why;
    ASSERT_TRUE(settings.Adopt(AreaSettings::kSplitLine, lines, &why)) << why;
    Scene scene;
    Step arrive;
    arrive.space = c.space;
    arrive.plate = "AB1234";
    scene.Apply(arrive);
    if (c.straddle) {
      Step s = arrive;
      s.kind = Step::kStraddle;
      scene.Apply(s);
    }
    EXPECT_EQ(scene.OnSplitLine(c.space, settings), c.alarm);
  }
}

}  // namespace
}  // namespace videosvc
