// The firmware upload page in a real browser (browser/upload_page.js) against
// the real webportal and a file-backed flash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "flash_fixture.h"
#include "webportal_stack.h"

namespace {

TEST(UploadBrowser, ChooseFileWatchProgressReadResult) {
  platform::FileNandConfig nand;
  nand.unit_size = 4096;
  uploadtest::DeviceRoot root(nand);
  webtest::WebportalStack stack;
  ASSERT_TRUE(stack.StartServices({}));
  ASSERT_TRUE(stack.StartWebportal({"CAMERA_DEVICE_ROOT=" + root.dir}));
  ASSERT_TRUE(testsupport::ReadFile(
                  testsupport::SourcePath("node_modules/playwright-core/package.json")) != "")
      << "playwright-core is missing: run scripts/install-deps.sh";

  const std::string good = uploadtest::MakeImage(6u << 20);
  webserver::ImageHeader other = uploadtest::NewerHeader();
  other.product_id += 1;
  const std::string bad = uploadtest::MakeImage(other, std::string(1000, 'b'));
  std::ofstream(stack.dir + "/good.bin", std::ios::binary) << good;
  std::ofstream(stack.dir + "/bad.bin", std::ios::binary) << bad;

  testsupport::Child node;
  const std::string log = stack.dir + "/browser.log";
  ASSERT_TRUE(node.Start(
      {"node", testsupport::SourcePath("tests/webserver/upload/browser/upload_page.js")}, log,
      {"BASE_URL=http://127.0.0.1", std::string("WEB_USER=") + webtest::kUser,
       std::string("WEB_PASSWORD=") + webtest::kPassword, "GOOD_IMAGE=" + stack.dir + "/good.bin",
       "BAD_IMAGE=" + stack.dir + "/bad.bin"}));
  int status = node.Wait(120000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "browser flow failed:\n"
      << testsupport::ReadFile(log) << "\nwebportal log (end):\n"
      << stack.WebportalLog().substr(
             stack.WebportalLog().size() > 3000 ? stack.WebportalLog().size() - 3000 : 0);
  // The accepted image is in the flash; the refused one changed nothing.
  EXPECT_TRUE(root.Flash() == good);
  stack.keep_dir = HasFailure();
}

// Refusals while the browser is still sending (browser/upload_refused.js):
// the page shows the camera's failure page, not a dropped connection.
TEST(UploadBrowser, RefusedUploadShowsTheCamerasVerdict) {
  platform::FileNandConfig nand;
  nand.unit_size = 4096;
  uploadtest::DeviceRoot root(nand);
  webtest::WebportalStack stack;
  ASSERT_TRUE(stack.StartServices({}));
  ASSERT_TRUE(stack.StartWebportal({"CAMERA_DEVICE_ROOT=" + root.dir}));

  // At 1 MB/s each image takes 4 s to send, twice the time the server waits
  // for more bytes after a reply.
  const std::string image = uploadtest::MakeImage(4u << 20);
  webserver::ImageHeader other = uploadtest::NewerHeader();
  other.product_id += 1;
  const std::string other_image = uploadtest::MakeImage(other, std::string(4u << 20, 'o'));
  std::ofstream(stack.dir + "/image.bin", std::ios::binary) << image;
  std::ofstream(stack.dir + "/other.bin", std::ios::binary) << other_image;

  testsupport::Child node;
  const std::string log = stack.dir + "/browser-refused.log";
  ASSERT_TRUE(node.Start(
      {"node", testsupport::SourcePath("tests/webserver/upload/browser/upload_refused.js")}, log,
      {"BASE_URL=http://127.0.0.1", std::string("WEB_USER=") + webtest::kUser,
       std::string("WEB_PASSWORD=") + webtest::kPassword, "IMAGE=" + stack.dir + "/image.bin",
       "OTHER_IMAGE=" + stack.dir + "/other.bin", "UPLOAD_BYTES_PER_S=1048576"}));
  int status = node.Wait(240000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "browser flow failed:\n"
      << testsupport::ReadFile(log) << "\nwebportal log (end):\n"
      << stack.WebportalLog().substr(
             stack.WebportalLog().size() > 3000 ? stack.WebportalLog().size() - 3000 : 0);
  // Only the upload that was let through reached the flash.
  EXPECT_TRUE(root.Flash() == image);
  stack.keep_dir = HasFailure();
}

}  // namespace
