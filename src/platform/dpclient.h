// Message bus client: one connection per process to the bus service at
// 127.0.0.1:5291, one-way messages to every listener of a name, and requests
// answered by exactly one reply within a time-out.
//
// All callbacks and timers run inside DpClient_PollDpMessage (or inside a
// synchronous DpClient_SendDpRequest), on the calling thread, one at a time.
// Several threads may share the client: one thread polls, others send or make
// requests; the thread waiting for a reply drives the connection meanwhile.
#ifndef PLATFORM_DPCLIENT_H_
#define PLATFORM_DPCLIENT_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
namespace kxconn {
class EVT_LOOP;
}
typedef kxconn::EVT_LOOP DpEvtLoop;
extern "C" {
#else
typedef struct DpEvtLoop DpEvtLoop;
#endif

#define DP_MSG_NAME_SIZE 64
#define DP_MSG_KIND_NORMAL 0
#define DP_MSG_KIND_REQUEST 1
#define DP_MSG_KIND_REPLY 2
#define DP_MSG_KIND_FAILED 3 /* a request got no reply in time */

/* Status reported to the status callback. */
#define DP_STATUS_CONNECTED 100
#define DP_STATUS_DISCONNECTED 101

/* The record handed to every callback. The data follows the header inline. */
typedef struct _TagDpMsg {
  uint8_t type;       /* 0: kind, DP_MSG_KIND_* */
  uint8_t reserved0;  /* 1 */
  uint8_t reserved1;  /* 2 */
  uint8_t name_len;   /* 3: strlen(name) */
  char name[DP_MSG_NAME_SIZE]; /* 4..67: NUL-terminated */
  uint32_t id;        /* 68: request id, to pass to DpClient_SendDpReply */
  uint32_t data_size; /* 72 */
  uint32_t reserved2; /* 76 */
  char data[];        /* 80: data_size bytes, followed by one NUL not counted */
} _TagDpMsg;

typedef void* DpPollHandle;
typedef void (*DpMsgCallback)(DpPollHandle handle, const _TagDpMsg* msg, void* user);
typedef void (*DpStatusCallback)(DpPollHandle handle, unsigned int status, void* user);

/* Connects to the bus service. Returns 1 on success, 0 on failure. */
int DpClient_Init(const char* host, unsigned short port);
/* Starts the client's work. Returns 1 on success, 0 when not initialised. */
int DpClient_Start(int flags);
/* Leaves the bus and frees every handle. */
void DpClient_Stop(void);

/* Creates the poll handle whose callbacks receive messages and status events.
 * Returns NULL when the client is not initialised. */
DpPollHandle DpClient_CreatePollHandle(DpMsgCallback msg_cb, void* user, DpStatusCallback status_cb,
                                       void* reserved1, void* reserved2);
/* Listens to `count` names. Returns 1 on success, 0 on failure. The client
 * restores its subscriptions itself after a reconnect. */
int DpClient_HdlAddListenMessage(DpPollHandle handle, const char** names, int count);
/* Tries to reconnect after status 101. Returns 1 when connected again. */
int DpClient_HdlReConnect(DpPollHandle handle);
/* The event loop whose timers run inside the poll of this handle. */
DpEvtLoop* DpClient_GetEvtLoopFromPoll(DpPollHandle handle);
/* Waits at most `ms` for traffic, then runs due callbacks and timers.
 * Returns the number of callbacks run, or -1 when the handle is invalid. */
int DpClient_PollDpMessage(DpPollHandle handle, int ms);

/* One-way message to every listener of `name`. Non-zero = sent. */
int DpClient_SendDpMessage(const char* name, int flags, const char* data, int len);
/* Request to the listener(s) of `name`; blocks until reply_cb (may be NULL)
 * has run with the reply, or with kind DP_MSG_KIND_FAILED after timeout_ms.
 * reply_cb runs exactly once in both cases (when not NULL).
 * Returns 1 when a reply arrived, 0 when it timed out or could not be sent. */
int DpClient_SendDpRequest(const char* name, int flags, const char* data, int len,
                           DpMsgCallback reply_cb, void* user, int timeout_ms);
/* Answers the request `id` received under `name`. Non-zero = sent. */
int DpClient_SendDpReply(const char* name, int flags, uint32_t id, const char* data, int len);

#ifdef __cplusplus
}  // extern "C"

static_assert(offsetof(_TagDpMsg, name_len) == 3, "name length at byte 3");
static_assert(offsetof(_TagDpMsg, name) == 4, "name at byte 4");
static_assert(offsetof(_TagDpMsg, id) == 68, "id at byte 68");
static_assert(offsetof(_TagDpMsg, data_size) == 72, "data_size at byte 72");
static_assert(offsetof(_TagDpMsg, data) == 80, "data at byte 80");

namespace kxconn {

// Timer callback: fd is -1 and events 0 for timers; the result is ignored.
typedef int (*EVT_TIMER_CB)(int fd, short events, const void* user);

// A timer on the event loop of a poll handle. It runs inside the poll.
class EVT_TIMER {
 public:
  EVT_TIMER();
  ~EVT_TIMER();
  EVT_TIMER(const EVT_TIMER&) = delete;
  EVT_TIMER& operator=(const EVT_TIMER&) = delete;

  // Binds the timer to `loop`. Returns false when loop or cb is null.
  bool Init(EVT_LOOP* loop, EVT_TIMER_CB cb, const void* user);
  // First run after delay_ms, then every period_ms (0: once). Re-arms an
  // armed timer. Returns false when not initialised.
  bool Start(unsigned int delay_ms, unsigned int period_ms);
  void Stop();
  bool IsArmed() const;

 private:
  friend class EVT_LOOP;
  EVT_LOOP* loop_ = nullptr;
  EVT_TIMER_CB cb_ = nullptr;
  const void* user_ = nullptr;
  uint64_t due_ms_ = 0;
  unsigned int period_ms_ = 0;
  bool armed_ = false;
};

}  // namespace kxconn
#endif  // __cplusplus

#endif  // PLATFORM_DPCLIENT_H_
