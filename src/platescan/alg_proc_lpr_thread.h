// The recognition worker. It owns the recognition handle and the one frame
// record being recognised; the main thread hands frames over with PostFrame,
// the worker runs the library on them and sends the result and a status word
// back through the message client. Between frames it sends a heartbeat status
// about once a second. One frame at a time: a frame posted while the previous
// one is waiting or being recognised is dropped.
//
// Hand-over: the frame state (0 idle, 1 ready, 2 processing) is the only word
// both threads touch. The main thread moves it 0 -> 1 only after the record is
// complete (release); the worker moves it 1 -> 2 -> 0 (acquire on its read).
#ifndef PLATESCAN_ALG_PROC_LPR_THREAD_H_
#define PLATESCAN_ALG_PROC_LPR_THREAD_H_

#include <stdint.h>

#include <atomic>

#include "alg_proc_thread_base.h"
#include "kx_interface_client.h"

class AlgProcSem;
class AlgProcMessageClient;

class AlgProcLPRThread : public AlgProcThreadBase {
 public:
  static constexpr int kFrameWidth = 1920;
  static constexpr int kFrameHeight = 1080;
  static constexpr uint32_t kFrameBytes = kFrameWidth * kFrameHeight * 3 / 2;
  static constexpr int kFrameRecordSize = KX_ALG_INPUT_SIZE;
  static constexpr int kResultSize = 4 + KX_ALG_OUTPUT_SIZE;
  static constexpr int kMsgStatus = 0;
  static constexpr int kMsgResult = 1;

  enum FrameState { kIdle = 0, kReady = 1, kProcessing = 2 };

  AlgProcLPRThread();
  // Stops and joins the thread, then unmaps the frame buffer and releases the
  // recognition handle.
  ~AlgProcLPRThread() override;

  // Keeps both pointers (not owned) and initialises the recognition library
  // with "./model" and 1920 x 1080. Returns false when that fails.
  bool Init(AlgProcSem* sem, AlgProcMessageClient* client);
  // Main thread: accepts a 328-byte frame record when idle. The first accepted
  // frame maps the frame buffer at its physical address; that mapping serves
  // every later frame. Returns false (frame dropped, logged) when busy.
  bool PostFrame(const void* record);
  // PostFrame in two steps, for a caller that holds a lock the worker will
  // want: AcceptFrame does all of it but the wake-up, WakeWorker that.
  bool AcceptFrame(const void* record);
  void WakeWorker();
  // Whether recognition runs verbose (byte 324 of every record). Set before Start.
  void SetVerbose(bool verbose) { verbose_ = verbose; }
  int GetFrameState() const { return state_.load(std::memory_order_acquire); }

 protected:
  // The whole worker loop: status 0, then turns until Stop.
  void Run() override;

 private:
  void RecogniseFrame();
  void IdleTurn();
  void SendStatus(int32_t status);

  int handle_ = -1;
  Park_Alg_Input_Param frame_;
  // Result code and record, sent as one 352-byte block.
  struct ResultBlock {
    int32_t code;
    Park_Alg_Out_Param out;
  } result_;
  int32_t status_word_ = 0;
  AlgProcSem* sem_ = nullptr;
  AlgProcMessageClient* client_ = nullptr;
  void* mapped_frame_ = nullptr;
  std::atomic<int> state_{kIdle};
  bool verbose_ = false;

  static_assert(sizeof(ResultBlock) == kResultSize, "result block must be 352 contiguous bytes");
};

#endif  // PLATESCAN_ALG_PROC_LPR_THREAD_H_
