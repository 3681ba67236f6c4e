// The audit tool on a real SQLite file: complete, with holes, with events
// beyond what a camera made.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "services.h"
#include "storage.h"
#include "temp_dir.h"

namespace {

int RunAudit(const std::vector<std::string>& args, const std::string& out) {
  testsupport::Child audit;
  std::vector<std::string> argv = {testsupport::BinaryPath("bench/site/audit")};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!audit.Start(argv, out)) return -1;
  int status = audit.Wait(120000);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AuditTest, ReportsMissingAndUnexpectedEventsPerCamera) {
  sitehubtest::TempDir tmp("sitehub-audit");
  const std::string& dir = tmp.path();
  std::string url = "sqlite:" + dir + "/site.db", why;
  {
    std::unique_ptr<sitehub::Storage> s = sitehub::MakeStorage(url, &why);
    ASSERT_TRUE(s && s->Open());
    std::vector<sitehub::EventRow> events;
    for (uint64_t q = 1; q <= 25000; ++q) {  // more than one read of the tool
      if (q == 7 || q == 8 || q == 20001) continue;
      sitehub::EventRow e;
      e.camera = "C1";
      e.seq = q;
      events.push_back(e);
      e.camera = "C2";
      events.push_back(e);
    }
    sitehub::EventRow extra;
    extra.camera = "C3";
    extra.seq = 1;
    events.push_back(extra);
    ASSERT_TRUE(s->BulkInsert(events)) << s->error();
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {{"--db", url, "C3=1"}, 0, "audit: 1 cameras, 1 events expected, lost 0, duplicated 0"},
      {{"--db", url, "C1=25000"}, 1, "missing 3 ( 7-8 20001-20001)"},
      {{"--db", url, "C1=25001", "C2=6"},
       1,
       "camera C2: 6 of 6 present, missing 0 (), "
       "duplicated 0, beyond 24991"},
      {{"--db", url, "C1=25001"}, 1, "lost 4, duplicated 0"},
      {{"--db", url}, 2, "usage"},
      {{"--db", url, "C1=x"}, 2, "usage"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = dir + "/out" + std::to_string(++n) + ".txt";
    EXPECT_EQ(RunAudit(c.args, out), c.status);
    EXPECT_NE(testsupport::ReadFile(out).find(c.text), std::string::npos)
        << testsupport::ReadFile(out);
  }
}

}  // namespace
