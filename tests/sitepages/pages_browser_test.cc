// The site's pages in a real browser (Debian's chromium through
// playwright-core, flows under browser/) against the real sitehub on a real
// site broker and SQLite file; the flows play the cameras over MQTT v5.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "password_hash.h"
#include "services.h"
#include "site_harness.h"

namespace {

constexpr int kHttpPort = 8090;
const char kUser[] = "operator";
const char kPassword[] = "correct horse battery";

const char kSite[] =
    "level L1 plan 1200 800\n"
    "level L2 plan 1000 600\n"
    "zone L1-A level L1\n"
    "zone L1-B level L1\n"
    "zone L2-A level L2\n"
    "zone L2-B level L2\n"
    "camera SIM0000001\n"
    "camera SIM0000002\n"
    "camera SIM0000003\n"
    "camera SIM0000004\n"
    "space SIM0000001 1 zone L1-A name A-001 at 150 200\n"
    "space SIM0000001 2 zone L1-A name A-002 at 300 200\n"
    "space SIM0000001 3 zone L1-A name A-003 at 450 200\n"
    "space SIM0000004 1 zone L1-B name B-001 at 700 600\n"
    "space SIM0000004 2 zone L1-B name B-002 at 850 600\n"
    "space SIM0000004 3 zone L1-B name B-003 at 1000 600\n"
    "space SIM0000002 1 zone L2-A name C-001 at 150 150\n"
    "space SIM0000002 2 zone L2-A name C-002 at 300 150\n"
    "space SIM0000002 3 zone L2-A name C-003 at 450 150\n"
    "space SIM0000003 1 zone L2-B name D-001 at 600 450\n"
    "space SIM0000003 2 zone L2-B name D-002 at 750 450\n"
    "sign ENTRANCE-1 zone L1-A addr 1 zone L1-B addr 2\n"
    "sign ENTRANCE-2 zone L2-A addr 1 zone L2-B addr 2\n";

class PagesBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(
        testsupport::ReadFile(testsupport::SourcePath("node_modules/playwright-core/package.json")),
        "")
        << "playwright-core is missing: run scripts/install-deps.sh";
    dir_ = testsupport::MakeTempDir("sitepages");
    std::string salt, hash;
    ASSERT_TRUE(sitehub::PasswordHash::Make(kPassword, &salt, &hash));
    std::ofstream(dir_ + "/site.txt")
        << kSite << "user " << kUser << " salt " << salt << " hash " << hash << "\n";
    broker_ = std::make_unique<sitehubtest::SiteBroker>(dir_);
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(
        hub_.Start({testsupport::BinaryPath("src/sitehub/sitehub"), "--site", dir_ + "/site.txt",
                    "--db", "sqlite:" + dir_ + "/site.db", "--broker", "127.0.0.1:1883", "--http",
                    "127.0.0.1:8090", "--pages", testsupport::SourcePath("web/site")},
                   dir_ + "/sitehub.out", {"KXLOG_FILE=" + dir_ + "/sitehub.log"}));
    ASSERT_TRUE(testsupport::WaitFor([] { return testsupport::PortOpen(kHttpPort); }, 30000));
  }

  void TearDown() override {
    hub_.Stop();
    if (HasFailure()) std::fprintf(stderr, "kept %s\n", dir_.c_str());
  }

  // Runs browser/`flow`.js; its output is the failure message.
  void Flow(const std::string& flow) {
    testsupport::Child node;
    const std::string log = dir_ + "/" + flow + ".log";
    const char* shots = getenv("SITEPAGES_SHOTS");
    const char* out = getenv("SITEPAGES_OUT");
    ASSERT_TRUE(node.Start(
        {"node", testsupport::SourcePath("tests/sitepages/browser/" + flow + ".js")}, log,
        {"BASE_URL=http://127.0.0.1:" + std::to_string(kHttpPort), "BROKER_PORT=1883",
         std::string("SITE_USER=") + kUser, std::string("SITE_PASSWORD=") + kPassword,
         std::string("SHOTS=") + (shots ? shots : ""), std::string("OUT=") + (out ? out : "")}));
    int status = node.Wait(900000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << flow << " failed:\n"
        << testsupport::ReadFile(log) << "\nsitehub:\n"
        << testsupport::ReadFile(dir_ + "/sitehub.out");
    std::fprintf(stderr, "%s", testsupport::ReadFile(log).c_str());
  }

  std::string dir_;
  std::unique_ptr<sitehubtest::SiteBroker> broker_;
  testsupport::Child hub_;
};

TEST_F(PagesBrowserTest, FindByPartialAndLookAlikePlateShowsTheSpaceOnThePlan) { Flow("find"); }
TEST_F(PagesBrowserTest, LivePageFollowsEveryChangeWithAndWithoutTheStream) { Flow("live"); }
TEST_F(PagesBrowserTest, HistoryOfASeededWeekMatchesTheEvents) { Flow("history"); }
TEST_F(PagesBrowserTest, OfflineCameraStandsOut) { Flow("cameras"); }
TEST_F(PagesBrowserTest, LoginRefusalLogoutAndBothLanguages) { Flow("login"); }
TEST_F(PagesBrowserTest, EveryPageInBothLanguagesFitsAPhoneAndAWideScreen) { Flow("screens"); }

}  // namespace
