# The libFuzzer targets, one per fuzz/<name>.cc. The fuzz build makes exactly
# these (fuzz/CMakeLists.txt fails otherwise); the host build runs each as a test.
set(PARKCAM_FUZZ_TARGETS
  fuzz_http_request
  fuzz_multipart
  fuzz_base64
  fuzz_rs485
  fuzz_frame_link
  fuzz_net_report
  fuzz_spotcore_commands)
