// Stand-in for the recognition library: "recognises" the code that the
// frame-server simulator paints into each frame, reading it through the
// frame address the caller mapped.
#include "kx_interface_client.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "frame_code.h"
#include "stub_result.h"

#define KX_EXPORT __attribute__((visibility("default")))

namespace {

struct Geometry {
  int width;
  int height;
};

std::mutex g_mu;
std::map<int, Geometry> g_handles;
int g_next_handle = 1;

bool LookUp(int handle, Geometry* out) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_handles.find(handle);
  if (it == g_handles.end()) return false;
  *out = it->second;
  return true;
}

uint32_t GetU32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

extern "C" KX_EXPORT int init(char* model_dir, int width, int height) {
  struct stat st;
  if (!model_dir || stat(model_dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "kx_interface_client: model directory %s: %s\n",
            model_dir ? model_dir : "(null)", model_dir ? strerror(errno) : "missing");
    return -1;
  }
  if (width <= 0 || height <= 0 || width % 2 || height % 2) return -1;
  std::lock_guard<std::mutex> lock(g_mu);
  const int handle = g_next_handle++;
  g_handles[handle] = Geometry{width, height};
  return handle;
}

// The camera's library takes tens of milliseconds per frame; a test that needs
// a frame to be still in recognition sets PARKCAM_ALG_STUB_DELAY_MS.
void RecognitionTime() {
  static const long delay_ms = [] {
    const char* v = getenv("PARKCAM_ALG_STUB_DELAY_MS");
    return v ? atol(v) : 0L;
  }();
  if (delay_ms > 0) usleep(static_cast<useconds_t>(delay_ms) * 1000);
}

extern "C" KX_EXPORT int process(int handle, Park_Alg_Input_Param* in, Park_Alg_Out_Param* out) {
  if (!in || !out) return KX_ALG_ERR_ARGS;
  RecognitionTime();
  StubResult result;
  result.verbose = in->raw[KX_ALG_IN_VERBOSE];
  result.trace = in->raw[KX_ALG_IN_TRACE];
  result.phys = GetU32(in->raw + KX_ALG_IN_FRAME_PHYS);
  int code = KX_ALG_OK;
  Geometry g;
  const uint32_t virt = GetU32(in->raw + KX_ALG_IN_FRAME_VIRT);
  FrameCode::Content content;
  if (!LookUp(handle, &g)) {
    code = KX_ALG_ERR_HANDLE;
  } else if (virt == 0) {
    code = KX_ALG_ERR_NO_FRAME;
  } else if (!FrameCode::Decode(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(virt)),
                                g.width, g.height, &content)) {
    code = KX_ALG_ERR_NO_CODE;
  } else {
    result.frame_no = content.frame_no;
    result.state = content.state;
    result.plate = content.plate;
  }
  result.Write(out->raw);
  return code;
}

extern "C" KX_EXPORT void release(int handle) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_handles.erase(handle);
}
