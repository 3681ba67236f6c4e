// Message bus client: one connection per process to the bus service at
// 127.0.0.1:5291, one-way messages to every listener of a name, and requests
// answered by exactly one reply within a time-out.
//
// All callbacks and timers run inside DpClient_PollDpMessage or
// DpClient_HdlStep (or inside a synchronous DpClient_SendDpRequest), on the
// calling thread, one at a time.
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
  uint8_t type;                /* 0: kind, DP_MSG_KIND_* */
  uint8_t reserved0;           /* 1 */
  uint8_t reserved1;           /* 2 */
  uint8_t name_len;            /* 3: strlen(name) */
  char name[DP_MSG_NAME_SIZE]; /* 4..67: NUL-terminated */
  uint32_t id;                 /* 68: request id, to pass to DpClient_SendDpReply */
  uint32_t data_size;          /* 72 */
  uint32_t reserved2;          /* 76 */
  char data[];                 /* 80: data_size bytes, followed by one NUL not counted */
} _TagDpMsg;

typedef void* DpPollHandle;
typedef void (*DpMsgCallback)(DpPollHandle handle, const _TagDpMsg* msg, void* user);
typedef void (*DpStatusCallback)(DpPollHandle handle, unsigned int status, void* user);

/* Connects to the bus service and waits until it has accepted the client.
 * Returns 1 on success, 0 on failure; after a failure the client still exists
 * and keeps trying to connect from the poll, so handles can be created and
 * names listened to. A second call while initialised does nothing and
 * returns whether the client is connected. */
int DpClient_Init(const char* host, unsigned short port);
/* Starts the client's work. Returns 1 on success, 0 when not initialised.
 * Optional: everything also works without it. */
int DpClient_Start(int flags);
/* Flushes what is still to be sent, leaves the bus and frees every handle and
 * event loop. No other thread may use the client during or after the call. */
void DpClient_Stop(void);

/* Creates a poll handle whose callbacks receive messages and status events.
 * Returns NULL when the client is not initialised or msg_cb is NULL.
 * status_cb (may be NULL) receives DP_STATUS_DISCONNECTED once for every loss
 * of the connection, and DP_STATUS_CONNECTED when the client has connected
 * again and restored every listened name. */
DpPollHandle DpClient_CreatePollHandle(DpMsgCallback msg_cb, void* user, DpStatusCallback status_cb,
                                       void* reserved1, void* reserved2);
/* Listens to `count` names (1..63 bytes each, any bytes but NUL). Returns 1
 * when the bus service has confirmed the subscriptions: a message sent after
 * that reaches this handle. Returns 0 for invalid arguments (nothing is
 * recorded), and 0 when not connected or not confirmed in time; valid names
 * are then still recorded. The client restores every recorded name itself
 * after a reconnect, so listening again is never needed (but harmless). */
int DpClient_HdlAddListenMessage(DpPollHandle handle, const char** names, int count);
/* Tries to reconnect now, for at most a couple of seconds (an attempt the
 * service does not answer is given up). Returns 1 when connected (also when
 * the connection was never lost), 0 otherwise. Without this call the client
 * reconnects by itself from the poll. */
int DpClient_HdlReConnect(DpPollHandle handle);
/* The event loop whose timers run inside the poll of this handle, or NULL for
 * an invalid handle. It lives until DpClient_Stop. */
DpEvtLoop* DpClient_GetEvtLoopFromPoll(DpPollHandle handle);
/* Waits at most `ms` (0: does not wait) for traffic, then runs the callbacks
 * of the messages and status events that had arrived, those of finished
 * asynchronous requests (DpClient_SendDpRequestAsync), then the due timers.
 * Messages that arrive while those callbacks run (e.g. during a synchronous
 * request) are delivered by the next call. Returns the number of callbacks
 * and timers run, or -1 when the handle is invalid. */
int DpClient_PollDpMessage(DpPollHandle handle, int ms);

/* ---- Driving the client from an event loop of the caller's ----
 * Instead of waiting inside DpClient_PollDpMessage, a process may run the
 * client from its own loop, as libmosquitto's mosquitto_socket and
 * mosquitto_loop_read/write/misc allow:
 *
 *   DpClient_HdlGetWatch(handle, &w);
 *   ...wait until w.fd is readable (or writable when w.want_write), or
 *      w.due_ms has passed...
 *   DpClient_HdlStep(handle, ready);   then DpClient_HdlGetWatch again.
 *
 * Every call into the client (a send, a request, a timer armed on the
 * handle's loop) may change the watch: take it again after such a call, and
 * after every step. The loop's descriptors watched with EVT_LOOP::WatchFd and
 * timers gated on input are not part of the watch. Calls from other threads
 * that wait (synchronous requests, listening, reconnecting) drive the
 * connection themselves meanwhile; what they deliver to the handle runs at
 * the next step, which due_ms then brings within a few milliseconds. */
#define DP_READY_READ 1  /* the watched descriptor is readable */
#define DP_READY_WRITE 2 /* the watched descriptor is writable */

typedef struct DpWatch {
  /* The connection's socket, or -1 when there is none to watch now. It may
   * be closed and its number reused by a later step: watch it through a
   * registration dropped before that step's caller opens descriptors of its
   * own, and never close it. */
  int fd;
  int want_write; /* 1: watch fd for writability too (output waits) */
  /* Changes whenever the socket may have been closed or replaced, even by
   * one of the same number: a registration of the previous value is stale. */
  unsigned int generation;
  /* Milliseconds until DpClient_HdlStep must run even though fd stayed
   * quiet (a timer, a request's time-out, the link's keep-alive or a
   * connection attempt); 0: at once. At most 1000. */
  int due_ms;
} DpWatch;

/* Fills `watch` with what the loop must wait for before the next step of
 * `handle`. Returns 1, or 0 for an invalid handle or watch (then fd is -1
 * when watch is not NULL). */
int DpClient_HdlGetWatch(DpPollHandle handle, DpWatch* watch);
/* One step without waiting: `ready` (DP_READY_* bits, 0 when only the due
 * time passed) says what the loop found; the step reads or writes only what
 * was found ready, keeps the link up (keep-alive, connection attempts, their
 * give-up), then runs the callbacks of the handle's arrived messages and
 * status events, the callbacks of finished asynchronous requests and the
 * handle's due timers, as DpClient_PollDpMessage would. Returns the number
 * of callbacks and timers run, or -1 when the handle is invalid. */
int DpClient_HdlStep(DpPollHandle handle, int ready);

/* One-way message to every listener of `name`; `data` may be NULL when `len`
 * is 0. Returns 1 when handed to the connection, 0 when not connected or
 * for invalid arguments. */
int DpClient_SendDpMessage(const char* name, int flags, const char* data, int len);
/* Request to the listener(s) of `name`; the first reply counts, later ones are
 * dropped. Blocks the calling thread (any thread) until the outcome is known,
 * then runs reply_cb (may be NULL) on that thread, without any lock held:
 *  - a reply arrived: reply_cb runs once with kind DP_MSG_KIND_REPLY and the
 *    reply's data; returns 1.
 *  - no reply within timeout_ms (<= 0 means 3000), or the connection was lost
 *    meanwhile: reply_cb runs once with kind DP_MSG_KIND_FAILED and no data;
 *    returns 1.
 *  - not sent (not initialised, not connected, invalid arguments): reply_cb
 *    does NOT run; returns 0.
 * So reply_cb runs exactly when the result is 1: a caller that answers its own
 * client from reply_cb, and from the result only when it is not 1, answers
 * exactly once. While it waits, other messages are queued for the next poll
 * and timers do not run. */
int DpClient_SendDpRequest(const char* name, int flags, const char* data, int len,
                           DpMsgCallback reply_cb, void* user, int timeout_ms);
/* The request of DpClient_SendDpRequest without blocking: returns at once,
 * and the outcome comes later as one run of reply_cb (may be NULL) inside a
 * DpClient_HdlStep or DpClient_PollDpMessage of any handle, on the thread that
 * drives the client:
 *  - a reply arrived: kind DP_MSG_KIND_REPLY and the reply's data.
 *  - no reply within timeout_ms (<= 0 means 3000), or the connection was lost
 *    meanwhile: kind DP_MSG_KIND_FAILED and no data.
 * In both the record's id is the request's correlation id, the value
 * returned here. Returns 0 when not sent (not initialised, not connected,
 * invalid arguments): reply_cb then never runs. A request still waiting at
 * DpClient_Stop ends without its callback. */
uint32_t DpClient_SendDpRequestAsync(const char* name, int flags, const char* data, int len,
                                     DpMsgCallback reply_cb, void* user, int timeout_ms);
/* Answers the request `id` (from the request's _TagDpMsg) once; `name` is the
 * request's name, used for logging only. Returns 1 when sent, 0 for an unknown
 * or already answered id, when not connected, or for invalid arguments. */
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

// A timer on the event loop of a poll handle. It runs inside the poll, never
// during a synchronous request. Destroying an armed timer stops it; a timer
// whose loop is gone (DpClient_Stop) is inert.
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
  // Gates the timer on input: while `fd` has nothing to read, the timer's
  // due times pass without running it and without waking the loop; when
  // input arrives it runs at its next due time (at once when that has
  // passed), so a periodic read keeps its pacing but an idle line costs
  // nothing. -1 removes the gate. False when not initialised.
  bool SetReadGate(int fd);

 private:
  friend class EVT_LOOP;
  EVT_LOOP* loop_ = nullptr;
  EVT_TIMER_CB cb_ = nullptr;
  const void* user_ = nullptr;
  uint64_t due_ms_ = 0;
  unsigned int period_ms_ = 0;
  bool armed_ = false;
  uint64_t round_ = 0;  // last RunDue round that ran this timer
  int gate_fd_ = -1;
  bool gate_ready_ = false;  // the gate descriptor had input at the last wait
};

}  // namespace kxconn
#endif  // __cplusplus

#endif  // PLATFORM_DPCLIENT_H_
