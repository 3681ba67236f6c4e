// flashsim: prepares the camera's flash and device information under the
// device root ($CAMERA_DEVICE_ROOT) of the simulated camera.
//
//   flashsim nand [--unit-size N] [--capacity N] [--area N]
//                 [--bad-units LIST] [--failing-units LIST] [--erase]
//   flashsim hwstatus [--product-id N] [--version1 N] [--version2 N] [--version3 N]
//   flashsim show
//
// `nand` creates the flash data file "kx_nand" when it is missing (--erase
// empties it) and writes its settings "kx_nand.conf"; settings not given keep
// their present values. LIST is a comma-separated list of unit numbers (an
// empty string clears it). `hwstatus` writes "hw_status", the product
// identifier and firmware versions the web server checks uploads against;
// values not given keep their present values (all four are needed when the
// file does not exist yet). `show` prints both settings files.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "file_nand_config.h"
#include "hw_status.h"
#include "settings_text.h"

namespace {

using platform::FileNandConfig;
using platform::HwStatus;

int Usage() {
  fprintf(stderr,
          "usage: flashsim nand [--unit-size N] [--capacity N] [--area N]\n"
          "                     [--bad-units LIST] [--failing-units LIST] [--erase]\n"
          "       flashsim hwstatus [--product-id N] [--version1 N] [--version2 N] "
          "[--version3 N]\n"
          "       flashsim show\n"
          "Files go to $CAMERA_DEVICE_ROOT.\n");
  return 2;
}

// "--name value" pairs after the subcommand; "--erase" takes no value.
bool ReadOptions(int argc, char** argv, std::map<std::string, std::string>* out) {
  for (int i = 2; i < argc; ++i) {
    if (strncmp(argv[i], "--", 2) != 0) return false;
    std::string name = argv[i] + 2;
    if (name == "erase") {
      (*out)[name] = "";
    } else if (i + 1 < argc) {
      (*out)[name] = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

// Applies the options to the settings text form and parses the result.
bool ApplyNandOptions(const std::map<std::string, std::string>& opt, FileNandConfig* c) {
  static const std::map<std::string, std::string> keys = {
      {"unit-size", "unit_size"}, {"capacity", "capacity"},           {"area", "area"},
      {"bad-units", "bad_units"}, {"failing-units", "failing_units"}, {"erase", ""}};
  std::string text;
  for (const auto& kv : opt) {
    auto k = keys.find(kv.first);
    if (k == keys.end()) {
      fprintf(stderr, "flashsim: unknown option --%s\n", kv.first.c_str());
      return false;
    }
    if (!k->second.empty()) text += k->second + " = " + kv.second + "\n";
  }
  std::string error;
  if (!FileNandConfig::Parse(text, c, &error)) {
    fprintf(stderr, "flashsim: %s\n", error.c_str());
    return false;
  }
  return true;
}

int Nand(const std::string& root, const std::map<std::string, std::string>& opt) {
  const std::string data = root + "/kx_nand";
  const std::string conf = FileNandConfig::PathFor(data);
  FileNandConfig c;
  if (!FileNandConfig::Load(conf, &c) || !ApplyNandOptions(opt, &c)) return 1;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (opt.count("erase") ? O_TRUNC : 0);
  int fd = open(data.c_str(), flags, 0644);
  if (fd < 0) {
    fprintf(stderr, "flashsim: %s: %s\n", data.c_str(), strerror(errno));
    return 1;
  }
  close(fd);
  return c.Save(conf) ? 0 : 1;
}

int Hwstatus(const std::string& root, const std::map<std::string, std::string>& opt) {
  const std::string path = root + "/hw_status";
  std::string text;
  if (platform::ReadSettingsFile(path, &text)) text += "\n";
  for (const auto& kv : opt) {
    std::string key = kv.first == "product-id" ? "product_id" : kv.first;
    if (key != "product_id" && key != "version1" && key != "version2" && key != "version3") {
      return Usage();
    }
    text += key + " = " + kv.second + "\n";
  }
  HwStatus s;
  std::string error;
  if (!HwStatus::Parse(text, &s, &error)) {
    fprintf(stderr, "flashsim: %s\n", error.c_str());
    return 1;
  }
  return s.Save(path) ? 0 : 1;
}

int Show(const std::string& root) {
  for (const char* name : {"/kx_nand.conf", "/hw_status"}) {
    std::string text;
    if (!platform::ReadSettingsFile(root + name, &text)) text = "(missing)\n";
    printf("== %s%s\n%s", root.c_str(), name, text.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = getenv("CAMERA_DEVICE_ROOT");
  std::map<std::string, std::string> opt;
  if (argc < 2 || !ReadOptions(argc, argv, &opt)) return Usage();
  if (!root || !*root) {
    fprintf(stderr, "flashsim: CAMERA_DEVICE_ROOT is not set\n");
    return 2;
  }
  const std::string cmd = argv[1];
  if (cmd == "nand") return Nand(root, opt);
  if (cmd == "hwstatus") return Hwstatus(root, opt);
  if (cmd == "show" && opt.empty()) return Show(root);
  return Usage();
}
