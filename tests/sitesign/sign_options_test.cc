// The sign driver's command line.
#include "sign_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sitesign {
namespace {

bool Parse(std::vector<std::string> args, SignOptions* out, std::string* why) {
  std::vector<char*> argv;
  static char prog[] = "sitesign";
  argv.push_back(prog);
  for (std::string& a : args) argv.push_back(&a[0]);
  return SignOptions::Parse(static_cast<int>(argv.size()), argv.data(), out, why);
}

TEST(SignOptionsTest, TakesTheBrokerTheLineAndEveryDisplay) {
  SignOptions o;
  std::string why;
  ASSERT_TRUE(
      Parse({"--broker", "10.77.0.254:1883", "--zone", "L1-A", "--addr", "1", "--line",
             "/dev/ttyAMA2", "--zone", "L1-B", "--addr", "255", "--zone", "L1-A", "--addr", "0"},
            &o, &why))
      << why;
  EXPECT_EQ(o.broker_host, "10.77.0.254");
  EXPECT_EQ(o.broker_port, 1883);
  EXPECT_EQ(o.line, "/dev/ttyAMA2");
  ASSERT_EQ(o.displays.size(), 3u);
  EXPECT_EQ(o.displays[0].zone, "L1-A");
  EXPECT_EQ(o.displays[0].addr, 1);
  EXPECT_EQ(o.displays[1].zone, "L1-B");
  EXPECT_EQ(o.displays[1].addr, 255);
  EXPECT_EQ(o.displays[2].addr, 0);
}

TEST(SignOptionsTest, RefusesWhatIsIncompleteOrOutOfRange) {
  const std::vector<std::string> base = {"--broker", "h:1883", "--line", "/tmp/l"};
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    bool with_base;
  } cases[] = {
      {"no display", {}, true},
      {"no broker", {"--line", "/tmp/l", "--zone", "A", "--addr", "1"}, false},
      {"no line", {"--broker", "h:1", "--zone", "A", "--addr", "1"}, false},
      {"zone without addr", {"--zone", "A"}, true},
      {"zone followed by another option", {"--zone", "A", "--line", "x"}, true},
      {"addr without zone", {"--addr", "1"}, true},
      {"addr above 255", {"--zone", "A", "--addr", "256"}, true},
      {"addr not a number", {"--zone", "A", "--addr", "1x"}, true},
      {"negative addr", {"--zone", "A", "--addr", "-1"}, true},
      {"zone with a slash", {"--zone", "A/B", "--addr", "1"}, true},
      {"zone with a wildcard", {"--zone", "#", "--addr", "1"}, true},
      {"zone too long", {"--zone", std::string(65, 'z'), "--addr", "1"}, true},
      {"same display twice", {"--zone", "A", "--addr", "1", "--zone", "A", "--addr", "1"}, true},
      {"unknown option", {"--zone", "A", "--addr", "1", "--speed", "9600"}, true},
      {"value missing at the end", {"--zone", "A", "--addr", "1", "--line"}, true},
      {"broker without port", {"--zone", "A", "--addr", "1", "--broker", "host"}, true},
      {"broker port 0", {"--zone", "A", "--addr", "1", "--broker", "host:0"}, true},
      {"broker port too big", {"--zone", "A", "--addr", "1", "--broker", "host:65536"}, true},
      {"broker without host", {"--zone", "A", "--addr", "1", "--broker", ":1883"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.with_base ? base : std::vector<std::string>{};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SignOptions o;
    o.line = "untouched";
    std::string why;
    EXPECT_FALSE(Parse(args, &o, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(o.line, "untouched");
  }
}

}  // namespace
}  // namespace sitesign
