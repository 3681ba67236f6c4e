/* libbaylink: the C interface for programs that run on the parking-space camera.
 *
 * A program receives every parking result of the camera as a fixed record and
 * the bytes that arrive on the camera's RS-485 port, and configures the
 * device: serial settings, writing to the RS-485 bus, the indicator LED, the
 * control and recognition display modes, network settings, device time, a
 * forced trigger and a reboot. Every operation is a message on the camera's
 * local message bus (127.0.0.1 port 5291).
 *
 * Build a program with:   cc prog.c $(pkg-config --cflags --libs baylink)
 *
 * Calling order:
 *   1. PgsOSDK_Init();
 *   2. PgsOSDK_SetPgsResultCallBack() and/or PgsOSDK_SetPgsTtyioDataCallBack();
 *   3. PgsOSDK_Poll() on a thread that the program gives to the library for
 *      good: the bus is served there and both callbacks run there;
 *   4. the other functions from one other thread at a time.
 *
 * Threading rule: the library starts no thread. Both callbacks run on the
 * thread inside PgsOSDK_Poll, one at a time, and must return before the next
 * message is handled; the record and the buffer they receive are valid only
 * during the call. Requests wait up to 3 seconds for their answer; make them
 * from a thread other than the polling one, and from one thread at a time
 * (the library serialises concurrent requests, but one caller at a time is
 * the supported use). Never call a request function from inside a callback.
 *
 * Every function returns 0 on success and -1 on failure; every function except
 * PgsOSDK_Init returns -1 at once while PgsOSDK_Init has not been called.
 */
#ifndef BAYLINK_CBAYLINK_H_
#define BAYLINK_CBAYLINK_H_

#include <stdint.h>

#if defined(__GNUC__)
#define PGSOSDK_API __attribute__((visibility("default")))
#else
#define PGSOSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef PGS_PARKING_RESULT_PARAM_DEFINED
#define PGS_PARKING_RESULT_PARAM_DEFINED
/* One parking space of a result, 216 bytes. Texts are byte strings inside
 * their fields, NUL-terminated unless they fill the whole field; the plate is
 * GB2312-encoded. */
typedef struct PGS_Parking_Result {
  int32_t enable;            /* 0: 1 the space is configured and watched, 0 not in use */
  int32_t ischange;          /* 4: non-zero when the space changed state with this result */
  int32_t triggertype;       /* 8: what triggered the result */
  char parkingframename[32]; /* 12: name of the space */
  int32_t parkingstatus;     /* 44: 0 free, non-zero occupied */
  int32_t bright;            /* 48: plate brightness */
  uint8_t carBright;         /* 52: vehicle brightness */
  uint8_t carColor;          /* 53: vehicle colour code */
  uint8_t reserved[2];       /* 54: zero */
  int32_t colorType;         /* 56: plate colour class */
  int32_t confidence;        /* 60: plate confidence, 0-100 */
  int32_t direction;         /* 64: direction of the vehicle */
  char license[16];          /* 68: plate text, GB2312; a first "_" means no plate was read */
  int32_t type;              /* 84: plate type */
  char imageSmallPath[128];  /* 88: file path of the small image of the space */
} PGS_Parking_Result;

/* One result of the camera as handed to the result callback, 1428 bytes. */
typedef struct PGS_Parking_Result_Param {
  PGS_Parking_Result spaces[6]; /* 0: only the first `count` entries are filled */
  int32_t count;                /* 1296: number of filled entries, always 3 */
  char imagePath[128];          /* 1300: file path of the full image */
} PGS_Parking_Result_Param;
#endif /* PGS_PARKING_RESULT_PARAM_DEFINED */

/* A date and time of the device. */
typedef struct KX_TM {
  int16_t year;   /* e.g. 2024 */
  int16_t month;  /* 1-12 */
  int16_t day;    /* 1-31 */
  int16_t hour;   /* 0-23 */
  int16_t minute; /* 0-59 */
  int16_t second; /* 0-59 */
} KX_TM;

/* LED status codes: the channels of the indicator LED that light. The type is
 * an int in C and C++ alike (callers may pass any int; values above 8 and
 * negative ones are refused). */
#ifdef __cplusplus
typedef enum LED_INDEX : int {
#else
typedef enum LED_INDEX {
#endif
  LED_INDEX_LED1 = 0,    /* first channel */
  LED_INDEX_LED2 = 1,    /* second channel */
  LED_INDEX_LED3 = 2,    /* third channel */
  LED_INDEX_WHITE = 3,   /* all channels */
  LED_INDEX_OFF = 4,     /* LED dark */
  LED_INDEX_LED12 = 5,   /* first and second channel */
  LED_INDEX_LED13 = 6,   /* first and third channel */
  LED_INDEX_LED23 = 7,   /* second and third channel */
  LED_INDEX_RESERVED = 8 /* accepted and sent; the device keeps the LED as it is */
} LED_INDEX;

/* Receives one parking result. `result` is valid only during the call. */
typedef void (*PgsResultCallBack)(const PGS_Parking_Result_Param* result, void* user);
/* Receives bytes read from the RS-485 port: `length` bytes (1 to 1024) at
 * `data`, valid only during the call. */
typedef void (*PgsTtyioDataCallBack)(void* data, int length, void* user);

/* Creates the library's single instance and connects it to the bus (waiting
 * a few seconds at most). When the bus is not reachable yet, the library keeps
 * connecting from PgsOSDK_Poll and requests fail until it is connected.
 * A second call does nothing.
 * Returns 0. */
PGSOSDK_API int PgsOSDK_Init(void);

/* Serves the bus on the calling thread: delivers parking results and serial
 * bytes to the callbacks. Does not return while the bus connection lives.
 * Returns -1 when not initialised or when the bus loop ends. */
PGSOSDK_API int PgsOSDK_Poll(void);

/* Sets (or replaces, or with NULL removes) the parking result callback and
 * the user pointer handed back to it. May be called at any time.
 * Returns 0; -1 when not initialised. */
PGSOSDK_API int PgsOSDK_SetPgsResultCallBack(PgsResultCallBack callback, void* user);

/* Sets (or replaces, or with NULL removes) the callback for bytes read from
 * the RS-485 port and its user pointer. May be called at any time.
 * Returns 0; -1 when not initialised. */
PGSOSDK_API int PgsOSDK_SetPgsTtyioDataCallBack(PgsTtyioDataCallBack callback, void* user);

/* Sets and stores the RS-485 line settings.
 *   baud: baud rate, e.g. 9600
 *   check: parity (check bit) code of the device
 *   data: data bits, e.g. 8
 *   stop: stop bits, e.g. 1
 * Returns 0 when the device accepted them; -1 when not initialised, on a
 * refusal or when no answer came within 3 seconds. */
PGSOSDK_API int PgsOSDK_SetRs485Cfg(int baud, int check, int data, int stop);

/* Reads the stored RS-485 line settings into the four outputs (none may be NULL).
 * Returns 0 with the four values written; -1 when not initialised, for a NULL
 * output, on a refusal, an unreadable answer or no answer within 3 seconds
 * (the outputs are then left unchanged). */
PGSOSDK_API int PgsOSDK_GetRs485Cfg(int* baud, int* check, int* data, int* stop);

/* Writes `length` bytes to the RS-485 bus (data may be NULL only when length is 0).
 * Returns 0 when the bytes were handed to the bus; -1 when not initialised,
 * for NULL data with a non-zero length or when the bus refused the message.
 * No answer is awaited. */
PGSOSDK_API int PgsOSDK_WriteDataToRs485(const unsigned char* data, unsigned length);

/* Stops (halt non-zero) or resumes (halt 0) the device's own output of result
 * frames on the RS-485 bus.
 * Returns 0 when handed to the bus; -1 when not initialised or when the bus
 * refused the message. No answer is awaited. */
PGSOSDK_API int PgsOSDK_HaltOriginalSerialOutput(int halt);

/* Asks the video service for an immediate recognition (a forced trigger).
 * Returns 0 when handed to the bus; -1 when not initialised or when the bus
 * refused the message. No answer is awaited. */
PGSOSDK_API int PgsOSDK_ForceTrigger(void);

/* Reads the device's IPv4 address as text into `ip`, a buffer of at least 17
 * bytes (at most 16 characters and the terminating NUL are written).
 * Returns 0 with the text written; -1 when not initialised, for a NULL
 * buffer, on a refusal, an unreadable answer, an address longer than 16
 * characters or no answer within 3 seconds. */
PGSOSDK_API int PgsOSDK_GetDevIP(char* ip);

/* Changes the network settings; each argument may be NULL, and only the
 * non-NULL ones are changed.
 *   ip: address, mask: net mask, gateway: default gateway, dns: DNS server,
 *   each as dotted text.
 * Returns 0 when the device accepted them; -1 when not initialised, when all
 * four are NULL (nothing is sent), on a refusal or with no answer within 3 seconds. */
PGSOSDK_API int PgsOSDK_SetNetworkparam(const char* ip, const char* mask, const char* gateway,
                                        const char* dns);

/* Sets the device's date and time from `time` (not NULL).
 * Returns 0 when the device accepted it; -1 when not initialised, for NULL,
 * on a refusal or with no answer within 3 seconds. */
PGSOSDK_API int PgsOSDK_SetDevTime(const KX_TM* time);

/* Reboots the device.
 * Returns 0 when the device accepted the command; -1 when not initialised,
 * on a refusal or with no answer within 3 seconds. */
PGSOSDK_API int PgsOSDK_RebootDev(void);

/* Lights the LED with `index` (0 to 8). The device follows it only in control
 * model 1 (see PgsOSDK_SetCtrlMdl) and refuses it in model 0.
 * Returns 0 when the device accepted it; -1 when not initialised, for an
 * index above 8 (nothing is sent), on a refusal (for example in control
 * model 0) or with no answer within 3 seconds. */
PGSOSDK_API int PgsOSDK_SetLedStatus(LED_INDEX index);

/* Sets and stores the LED control model: 0 the device shows the parking
 * state on the LED, 1 the LED follows PgsOSDK_SetLedStatus.
 * Returns 0 when the device accepted it; -1 when not initialised, for a mode
 * other than 0 or 1 (nothing is sent), on a refusal or with no answer within
 * 3 seconds. */
PGSOSDK_API int PgsOSDK_SetCtrlMdl(int mode);

/* Reads the LED control model (0 or 1) into *mode (not NULL).
 * Returns 0 with the mode written; -1 when not initialised, for NULL, on a
 * refusal, an unreadable answer or no answer within 3 seconds. */
PGSOSDK_API int PgsOSDK_GetCtrlMdl(int* mode);

/* Sets the recognition display mode of the video service, 0 to 6.
 * Returns 0 when the service accepted it; -1 when not initialised, for a mode
 * outside 0-6 (nothing is sent), on a refusal or with no answer within 3 seconds. */
PGSOSDK_API int PgsOSDK_SetRecDisMdl(int mode);

/* Reads the recognition display mode into *mode (not NULL).
 * Returns 0 with the mode written; -1 when not initialised, for NULL, on a
 * refusal, an unreadable answer or no answer within 3 seconds. */
PGSOSDK_API int PgsOSDK_GetRecDisMdl(int* mode);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* BAYLINK_CBAYLINK_H_ */
