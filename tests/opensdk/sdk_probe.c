/* A user program of libbaylink for the integration tests, written in C and
 * built only from the public header and the library. It reads commands on
 * standard input, one per line, and answers each with one line on standard
 * output; the callbacks print their own lines from the polling thread:
 *   result <hex of the 1428-byte record>
 *   serial <length> <hex of the bytes>
 * Commands (an argument "-" passes NULL):
 *   preinit                   every function before PgsOSDK_Init: "preinit <name> <rc>"
 *                             per function, then "preinit end"
 *   init                      PgsOSDK_Init, both callbacks, polling thread: "rc <rc>"
 *   setled N | setctrl N | setrecdis N | halt N | trigger | reboot       "rc <rc>"
 *   getctrl | getrecdis                                                  "rc <rc> <mode>"
 *   setrs485 B C D S                                                     "rc <rc>"
 *   getrs485                                                             "rc <rc> B C D S"
 *   write HEX                                                            "rc <rc>"
 *   getip                                                                "rc <rc> <ip>"
 *   setnet IP MASK GW DNS                                                "rc <rc>"
 *   settime Y M D h m s                                                  "rc <rc>"
 *   bench N                   N PgsOSDK_GetCtrlMdl calls: "bench <failures> <microseconds>"
 */
#define _POSIX_C_SOURCE 200809L
#include <cbaylink.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;

static void emit(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  pthread_mutex_lock(&out_lock);
  vprintf(fmt, ap);
  fputc('\n', stdout);
  fflush(stdout);
  pthread_mutex_unlock(&out_lock);
  va_end(ap);
}

static void print_hex_line(const char* prefix, const unsigned char* bytes, size_t n) {
  size_t i;
  pthread_mutex_lock(&out_lock);
  fputs(prefix, stdout);
  for (i = 0; i < n; ++i) printf("%02x", bytes[i]);
  fputc('\n', stdout);
  fflush(stdout);
  pthread_mutex_unlock(&out_lock);
}

static void on_result(const PGS_Parking_Result_Param* r, void* user) {
  (void)user;
  print_hex_line("result ", (const unsigned char*)r, sizeof *r);
}

static void on_serial(void* data, int length, void* user) {
  char prefix[32];
  (void)user;
  snprintf(prefix, sizeof prefix, "serial %d ", length);
  print_hex_line(prefix, (const unsigned char*)data, (size_t)length);
}

static void* poll_main(void* arg) {
  (void)arg;
  emit("poll-ended %d", PgsOSDK_Poll());
  return NULL;
}

static void noop_result(const PGS_Parking_Result_Param* r, void* user) {
  (void)r;
  (void)user;
}

static void noop_serial(void* data, int length, void* user) {
  (void)data;
  (void)length;
  (void)user;
}

static void preinit(void) {
  int a = 0, b = 0, c = 0, d = 0;
  char ip[17];
  KX_TM tm = {2024, 1, 1, 0, 0, 0};
  const unsigned char byte = 0x55;
  emit("preinit Poll %d", PgsOSDK_Poll());
  emit("preinit SetPgsResultCallBack %d", PgsOSDK_SetPgsResultCallBack(noop_result, NULL));
  emit("preinit SetPgsTtyioDataCallBack %d", PgsOSDK_SetPgsTtyioDataCallBack(noop_serial, NULL));
  emit("preinit SetRs485Cfg %d", PgsOSDK_SetRs485Cfg(9600, 0, 8, 1));
  emit("preinit GetRs485Cfg %d", PgsOSDK_GetRs485Cfg(&a, &b, &c, &d));
  emit("preinit WriteDataToRs485 %d", PgsOSDK_WriteDataToRs485(&byte, 1));
  emit("preinit HaltOriginalSerialOutput %d", PgsOSDK_HaltOriginalSerialOutput(1));
  emit("preinit ForceTrigger %d", PgsOSDK_ForceTrigger());
  emit("preinit GetDevIP %d", PgsOSDK_GetDevIP(ip));
  emit("preinit SetNetworkparam %d", PgsOSDK_SetNetworkparam("10.0.0.2", NULL, NULL, NULL));
  emit("preinit SetDevTime %d", PgsOSDK_SetDevTime(&tm));
  emit("preinit RebootDev %d", PgsOSDK_RebootDev());
  emit("preinit SetLedStatus %d", PgsOSDK_SetLedStatus(LED_INDEX_LED1));
  emit("preinit SetCtrlMdl %d", PgsOSDK_SetCtrlMdl(1));
  emit("preinit GetCtrlMdl %d", PgsOSDK_GetCtrlMdl(&a));
  emit("preinit SetRecDisMdl %d", PgsOSDK_SetRecDisMdl(1));
  emit("preinit GetRecDisMdl %d", PgsOSDK_GetRecDisMdl(&a));
  emit("preinit end");
}

static int init(void) {
  static pthread_t poller;
  int rc = PgsOSDK_Init();
  PgsOSDK_SetPgsResultCallBack(on_result, NULL);
  PgsOSDK_SetPgsTtyioDataCallBack(on_serial, NULL);
  if (pthread_create(&poller, NULL, poll_main, NULL) != 0) return -2;
  return rc;
}

/* NULL for "-". */
static const char* arg_or_null(const char* s) { return strcmp(s, "-") == 0 ? NULL : s; }

static int write_hex(const char* hex) {
  unsigned char bytes[4096];
  size_t n = strlen(hex) / 2, i;
  unsigned v;
  if (n > sizeof bytes) return -2;
  for (i = 0; i < n; ++i) {
    if (sscanf(hex + 2 * i, "%2x", &v) != 1) return -2;
    bytes[i] = (unsigned char)v;
  }
  return PgsOSDK_WriteDataToRs485(bytes, (unsigned)n);
}

static void bench(int n) {
  struct timespec t0, t1;
  int i, mode, failures = 0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (i = 0; i < n; ++i) failures += PgsOSDK_GetCtrlMdl(&mode) != 0;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  emit("bench %d %ld", failures,
       (long)((t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000));
}

/* Runs one command; 0 when the line was understood. */
static int run(const char* line) {
  char cmd[32], s[4][64];
  int n[6], out = 0;
  KX_TM tm;
  if (sscanf(line, "%31s", cmd) != 1) return -1;
  if (strcmp(cmd, "preinit") == 0) {
    preinit();
  } else if (strcmp(cmd, "init") == 0) {
    emit("rc %d", init());
  } else if (sscanf(line, "setled %d", &n[0]) == 1) {
    emit("rc %d", PgsOSDK_SetLedStatus((LED_INDEX)n[0]));
  } else if (sscanf(line, "setctrl %d", &n[0]) == 1) {
    emit("rc %d", PgsOSDK_SetCtrlMdl(n[0]));
  } else if (sscanf(line, "setrecdis %d", &n[0]) == 1) {
    emit("rc %d", PgsOSDK_SetRecDisMdl(n[0]));
  } else if (sscanf(line, "halt %d", &n[0]) == 1) {
    emit("rc %d", PgsOSDK_HaltOriginalSerialOutput(n[0]));
  } else if (strcmp(cmd, "trigger") == 0) {
    emit("rc %d", PgsOSDK_ForceTrigger());
  } else if (strcmp(cmd, "reboot") == 0) {
    emit("rc %d", PgsOSDK_RebootDev());
  } else if (strcmp(cmd, "getctrl") == 0) {
    n[0] = PgsOSDK_GetCtrlMdl(&out);
    emit("rc %d %d", n[0], out);
  } else if (strcmp(cmd, "getrecdis") == 0) {
    n[0] = PgsOSDK_GetRecDisMdl(&out);
    emit("rc %d %d", n[0], out);
  } else if (sscanf(line, "setrs485 %d %d %d %d", &n[0], &n[1], &n[2], &n[3]) == 4) {
    emit("rc %d", PgsOSDK_SetRs485Cfg(n[0], n[1], n[2], n[3]));
  } else if (strcmp(cmd, "getrs485") == 0) {
    n[4] = PgsOSDK_GetRs485Cfg(&n[0], &n[1], &n[2], &n[3]);
    emit("rc %d %d %d %d %d", n[4], n[0], n[1], n[2], n[3]);
  } else if (sscanf(line, "write %63s", s[0]) == 1) {
    emit("rc %d", write_hex(line + 6));
  } else if (strcmp(cmd, "getip") == 0) {
    char ip[17] = "";
    n[0] = PgsOSDK_GetDevIP(ip);
    emit("rc %d %s", n[0], ip);
  } else if (sscanf(line, "setnet %63s %63s %63s %63s", s[0], s[1], s[2], s[3]) == 4) {
    emit("rc %d", PgsOSDK_SetNetworkparam(arg_or_null(s[0]), arg_or_null(s[1]), arg_or_null(s[2]),
                                          arg_or_null(s[3])));
  } else if (sscanf(line, "settime %d %d %d %d %d %d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) ==
             6) {
    tm.year = (int16_t)n[0];
    tm.month = (int16_t)n[1];
    tm.day = (int16_t)n[2];
    tm.hour = (int16_t)n[3];
    tm.minute = (int16_t)n[4];
    tm.second = (int16_t)n[5];
    emit("rc %d", PgsOSDK_SetDevTime(&tm));
  } else if (sscanf(line, "bench %d", &n[0]) == 1) {
    bench(n[0]);
  } else {
    return -1;
  }
  return 0;
}

int main(void) {
  static char line[16384];
  while (fgets(line, sizeof line, stdin) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (run(line) != 0) emit("unknown %s", line);
  }
  return 0;
}
