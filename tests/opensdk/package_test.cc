// libbaylink as it is shipped: its export list, and a user program built from
// the installed header, pkg-config file and library alone.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "services.h"

namespace {

// Runs a shell command; returns its exit status and its output in *out.
int RunShell(const std::string& command, std::string* out) {
  out->clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpensdkPackage, ExportsTheCInterfaceAndNothingElse) {
  std::string out;
  ASSERT_EQ(RunShell("nm -D --defined-only " BAYLINK_LIBRARY, &out), 0) << out;
  std::set<std::string> names;
  std::istringstream lines(out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) names.insert(name);
  const std::set<std::string> expected = {
      "PgsOSDK_Init",
      "PgsOSDK_Poll",
      "PgsOSDK_SetPgsResultCallBack",
      "PgsOSDK_SetPgsTtyioDataCallBack",
      "PgsOSDK_SetRs485Cfg",
      "PgsOSDK_GetRs485Cfg",
      "PgsOSDK_WriteDataToRs485",
      "PgsOSDK_HaltOriginalSerialOutput",
      "PgsOSDK_ForceTrigger",
      "PgsOSDK_GetDevIP",
      "PgsOSDK_SetNetworkparam",
      "PgsOSDK_SetDevTime",
      "PgsOSDK_RebootDev",
      "PgsOSDK_SetLedStatus",
      "PgsOSDK_SetCtrlMdl",
      "PgsOSDK_GetCtrlMdl",
      "PgsOSDK_SetRecDisMdl",
      "PgsOSDK_GetRecDisMdl",
  };
  EXPECT_EQ(names, expected) << out;
}

TEST(OpensdkPackage, TheExampleBuildsFromTheInstalledFilesAlone) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "a plain program cannot load an instrumented library";
#endif
  std::string prefix = testsupport::MakeTempDir("sdk-install");
  ASSERT_FALSE(prefix.empty());
  std::string out;
  ASSERT_EQ(RunShell(std::string(CMAKE_COMMAND) +
                         " --install " PARKCAM_BINARY_DIR " --component baylink --prefix " + prefix,
                     &out),
            0)
      << out;
  // Only the installed files: pkg-config looks nowhere else, and the compiler
  // sees no include or library path of the source or build tree.
  std::string env = "PKG_CONFIG_LIBDIR=" + prefix + "/lib/pkgconfig ";
  std::string example = prefix + "/share/doc/baylink/examples/baylink_example.c";
  std::string build = env + C_COMPILER + " -std=c99 -Wall -Wextra -pedantic -Werror -pthread " +
                      example + " $(" + env + "pkg-config --cflags --libs baylink) -o " + prefix +
                      "/example";
  ASSERT_EQ(RunShell(build, &out), 0) << build << "\n" << out;
  // It loads the installed library and ends at the end of its input.
  ASSERT_EQ(
      RunShell("echo rs485 | LD_LIBRARY_PATH=" + prefix + "/lib " + prefix + "/example", &out), 0)
      << out;
  EXPECT_NE(out.find("rs485: failed"), std::string::npos) << out;  // no device here
  std::filesystem::remove_all(prefix);
}

}  // namespace
