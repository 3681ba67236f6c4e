// The web pages in a real browser: Debian's chromium driven by playwright-core
// (browser/login_poll.js) against the real webportal.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/wait.h>

#include <string>

#include "http_client.h"
#include "parking_result.h"
#include "webportal_stack.h"

namespace {

TEST(Browser, LoginPollAndLogout) {
  webtest::WebportalStack stack;
  ASSERT_TRUE(stack.StartServices({}));
  ASSERT_TRUE(stack.StartWebportal());
  ASSERT_TRUE(testsupport::ReadFile(
                  testsupport::SourcePath("node_modules/playwright-core/package.json")) != "")
      << "playwright-core is missing: run scripts/install-deps.sh";

  // The newest result before the page opens: space 1 occupied with a GB2312
  // plate, spaces 2 and 3 not in use; then the LED turns to code 7.
  KX_Parking_Result_Param rec;
  memset(&rec, 0, sizeof rec);
  rec.spaces[0].enable = 1;
  rec.spaces[0].parkingstatus = 1;
  rec.spaces[0].confidence = 90;
  snprintf(rec.spaces[0].license, sizeof rec.spaces[0].license, "%s",
           "\xbe\xa9"
           "A12345");
  ASSERT_TRUE(stack.bus.Send("BUS_SIMULATOR_TRIGGER",
                             std::string(reinterpret_cast<const char*>(&rec), sizeof rec)));
  ASSERT_TRUE(stack.bus.Send("BUS_BROADCAST_MESSAGE",
                             "{\"body\":{\"led_color\":7},\"type\":\"ledcolor_changed\"}"));
  const std::string cookie = stack.Login();
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        std::string r = webtest::Exchange(webtest::PostText("/get_plate_result_poll.php",
                                                            "{\"plate_index\":1}", cookie))
                            .bytes;
        return r.find("\"led_status\" : 7") != std::string::npos &&
               r.find("\"plate_index\" : 2") != std::string::npos;
      },
      5000));

  testsupport::Child node;
  const std::string log = stack.dir + "/browser.log";
  ASSERT_TRUE(node.Start({"node", testsupport::SourcePath("tests/webserver/browser/login_poll.js")},
                         log,
                         {"BASE_URL=http://127.0.0.1", std::string("WEB_USER=") + webtest::kUser,
                          std::string("WEB_PASSWORD=") + webtest::kPassword,
                          "EXPECT_PLATE=\xe4\xba\xac"
                          "A12345",
                          "EXPECT_LED=7"}));
  int status = node.Wait(120000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "browser flow failed:\n"
      << testsupport::ReadFile(log) << "\nwebportal log:\n"
      << stack.WebportalLog();
  stack.keep_dir = HasFailure();
}

}  // namespace
