/* Example program for libbaylink.
 *
 * Prints every parking result and every chunk of bytes read from the RS-485
 * port, and reads commands from standard input, one per line:
 *   led N       take the LED over (control model 1) and light LED status N (0-8)
 *   auto        give the LED back to the device (control model 0)
 *   rs485       print the RS-485 line settings
 *   write TEXT  write TEXT to the RS-485 bus
 *   quit        end the program (so does the end of the input)
 *
 * Build:  cc -pthread baylink_example.c $(pkg-config --cflags --libs baylink) -o baylink_example
 */
#include <cbaylink.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both callbacks run on the polling thread; the lock keeps their lines whole
 * when the main thread prints at the same time. */
static pthread_mutex_t print_lock = PTHREAD_MUTEX_INITIALIZER;

static void on_result(const PGS_Parking_Result_Param* result, void* user) {
  int i;
  (void)user;
  pthread_mutex_lock(&print_lock);
  /* A text that fills its field has no NUL: print at most the field. */
  printf("result: %d spaces, image %.*s\n", result->count, (int)sizeof result->imagePath,
         result->imagePath);
  for (i = 0; i < result->count; ++i) {
    const PGS_Parking_Result* s = &result->spaces[i];
    printf("  space %d \"%.*s\": %s, plate %.*s (confidence %d), changed %d\n", i,
           (int)sizeof s->parkingframename, s->parkingframename,
           s->parkingstatus ? "occupied" : "free", (int)sizeof s->license,
           s->license[0] == '_' ? "-" : s->license, s->confidence, s->ischange);
  }
  pthread_mutex_unlock(&print_lock);
  fflush(stdout);
}

static void on_serial(void* data, int length, void* user) {
  const unsigned char* bytes = (const unsigned char*)data;
  int i;
  (void)user;
  pthread_mutex_lock(&print_lock);
  printf("serial: %d bytes:", length);
  for (i = 0; i < length; ++i) printf(" %02x", bytes[i]);
  printf("\n");
  pthread_mutex_unlock(&print_lock);
  fflush(stdout);
}

static void* poll_thread(void* arg) {
  (void)arg;
  PgsOSDK_Poll(); /* returns only when the bus loop cannot run */
  fprintf(stderr, "the bus loop ended\n");
  return NULL;
}

static void report(const char* what, int rc) {
  pthread_mutex_lock(&print_lock);
  printf("%s: %s\n", what, rc == 0 ? "ok" : "failed");
  pthread_mutex_unlock(&print_lock);
  fflush(stdout);
}

static void show_rs485(void) {
  int baud, check, data, stop;
  if (PgsOSDK_GetRs485Cfg(&baud, &check, &data, &stop) != 0) {
    report("rs485", -1);
    return;
  }
  pthread_mutex_lock(&print_lock);
  printf("rs485: baud %d, check bit %d, data bits %d, stop bits %d\n", baud, check, data, stop);
  pthread_mutex_unlock(&print_lock);
  fflush(stdout);
}

static void set_led(int status) {
  if (PgsOSDK_SetCtrlMdl(1) != 0) {
    report("control model 1", -1);
    return;
  }
  report("led", PgsOSDK_SetLedStatus((LED_INDEX)status));
}

/* Runs one command line; returns 0 for "quit". */
static int run_command(char* line) {
  char* arg;
  line[strcspn(line, "\r\n")] = '\0';
  arg = strchr(line, ' ');
  if (arg != NULL) *arg++ = '\0';
  if (strcmp(line, "quit") == 0) return 0;
  if (strcmp(line, "led") == 0 && arg != NULL) {
    set_led(atoi(arg));
  } else if (strcmp(line, "auto") == 0) {
    report("control model 0", PgsOSDK_SetCtrlMdl(0));
  } else if (strcmp(line, "rs485") == 0) {
    show_rs485();
  } else if (strcmp(line, "write") == 0 && arg != NULL) {
    report("write", PgsOSDK_WriteDataToRs485((const unsigned char*)arg, (unsigned)strlen(arg)));
  } else if (line[0] != '\0') {
    report("unknown command", -1);
  }
  return 1;
}

int main(void) {
  pthread_t poller;
  char line[512];
  PgsOSDK_Init();
  PgsOSDK_SetPgsResultCallBack(on_result, NULL);
  PgsOSDK_SetPgsTtyioDataCallBack(on_serial, NULL);
  if (pthread_create(&poller, NULL, poll_thread, NULL) != 0) {
    perror("pthread_create");
    return 1;
  }
  while (fgets(line, sizeof line, stdin) != NULL && run_command(line)) {
  }
  /* The library has no stop: the polling thread ends with the process. */
  return 0;
}
