// Plays and stops the player control 100 times in this process, each time also switching to
// the same URL once while playing and stopping a play that waits for a silent server, and
// checks that its handles, threads and private memory come back to what they were:
// player_cycle_test DLL URL SILENT_URL. The control is created from the DLL directly (no
// registration, no window). Prints the figures; exit status 0 when nothing leaked.
#include <windows.h>
#include <ole2.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

const int kWarmUpCycles = 5;
const int kCycles = 100;
const DWORD kSettleMs = 60000;
const DWORD kHandleSlack = 4;
const SIZE_T kMemorySlack = 4 << 20;

using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

const CLSID kPlayerClsid = {
    0x3EE661B2, 0x44FF, 0x467B, {0xAF, 0x23, 0x56, 0x60, 0xB4, 0x2C, 0x86, 0x75}};

int ThreadCount() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

struct Usage {
  int threads;
  DWORD handles;
  SIZE_T private_bytes;
};

// The handles of this process as the system's handle table lists them (Wine answers
// GetProcessHandleCount with 0; this list it keeps).
struct HandleEntry {
  ULONG owner_pid;
  BYTE object_type;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

DWORD HandleCount() {
  auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  const ULONG kSystemHandleInformation = 16;
  const LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  std::string buffer(1 << 16, '\0');
  LONG status = kLengthMismatch;
  for (int i = 0; query && status == kLengthMismatch && i < 16; ++i) {
    buffer.resize(buffer.size() * 2);
    status =
        query(kSystemHandleInformation, &buffer[0], static_cast<ULONG>(buffer.size()), nullptr);
  }
  if (!query || status != 0) return 0;
  ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
  auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(void*));
  DWORD own = 0;
  for (ULONG i = 0; i < count; ++i) own += entries[i].owner_pid == ::GetCurrentProcessId();
  return own;
}

Usage Measure() {
  Usage usage = {ThreadCount(), HandleCount(), 0};
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  usage.private_bytes = memory.PagefileUsage;  // the committed private memory
  return usage;
}

// Waits (polling) until the workers of stopped plays have ended.
bool SettleTo(int threads) {
  for (DWORD waited = 0; waited < kSettleMs; waited += 20) {
    if (ThreadCount() <= threads) return true;
    ::Sleep(20);
  }
  return false;
}

// Calls dispatch id `id` with the URL (or no argument) and returns its VT_I4 result.
long Call(IDispatch* player, DISPID id, const wchar_t* url) {
  VARIANT argument, result;
  ::VariantInit(&argument);
  ::VariantInit(&result);
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  if (url) {
    argument.vt = VT_BSTR;
    argument.bstrVal = ::SysAllocString(url);
    params.rgvarg = &argument;
    params.cArgs = 1;
  }
  HRESULT hr = player->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  ::VariantClear(&argument);
  if (FAILED(hr) || result.vt != VT_I4) return -1000;
  return result.lVal;
}

int g_most_threads = 0;
IDispatch* g_player = nullptr;
long g_timer_stop = -1;

// Stops the player from inside the message loop that play runs while it waits.
void CALLBACK StopFromTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  g_timer_stop = Call(g_player, 2, nullptr);
}

// One cycle: play, play again (switch), stop; then play a server that never answers and stop
// while play waits (play must end as stopped, 9, not by its time-out, 6). False when a call
// did not succeed.
bool Cycle(IDispatch* player, const wchar_t* url, const wchar_t* silent_url) {
  long first = Call(player, 1, url), second = Call(player, 1, url);
  int threads = ThreadCount();
  if (threads > g_most_threads) g_most_threads = threads;
  long stop = Call(player, 2, nullptr);
  g_player = player;
  g_timer_stop = -1;
  ::SetTimer(nullptr, 0, 50, &StopFromTimer);
  long waiting = Call(player, 1, silent_url);
  if (first == 0 && second == 0 && stop == 0 && waiting == 9 && g_timer_stop == 0) return true;
  std::printf("play %ld, play %ld, stop %ld, play silent %ld, stop %ld\n", first, second, stop,
              waiting, g_timer_stop);
  return false;
}

IDispatch* CreatePlayer(const wchar_t* dll) {
  HMODULE module = ::LoadLibraryW(dll);
  auto get = module ? reinterpret_cast<GetClassObject>(
                          reinterpret_cast<void*>(::GetProcAddress(module, "DllGetClassObject")))
                    : nullptr;
  IClassFactory* factory = nullptr;
  if (!get || FAILED(get(kPlayerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  IDispatch* player = nullptr;
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&player));
  factory->Release();
  return player;
}

void Print(const char* when, const Usage& usage) {
  std::printf("%s: threads %d, handles %lu, private bytes %lu\n", when, usage.threads,
              static_cast<unsigned long>(usage.handles),
              static_cast<unsigned long>(usage.private_bytes));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::printf("usage: player_cycle_test DLL URL SILENT_URL\n");
    return 2;
  }
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IDispatch* player = CreatePlayer(argv[1]);
  if (!player) {
    std::printf("FAIL: cannot create the player from the DLL\n");
    return 1;
  }
  const int idle_threads = ThreadCount();
  for (int i = 0; i < kWarmUpCycles; ++i) {
    if (!Cycle(player, argv[2], argv[3])) return 1;
  }
  if (!SettleTo(idle_threads)) return std::printf("FAIL: workers still running\n"), 1;
  Usage before = Measure();
  Print("before", before);
  for (int i = 0; i < kCycles; ++i) {
    if (!Cycle(player, argv[2], argv[3])) return std::printf("FAIL in cycle %d\n", i), 1;
  }
  bool settled = SettleTo(idle_threads);
  Usage after = Measure();
  Print("after", after);
  player->Release();
  std::printf("most threads while playing: %d\n", g_most_threads);
  // Counters that saw nothing would prove nothing.
  bool counted = g_most_threads > idle_threads && before.handles > 0 && before.private_bytes > 0;
  if (!counted) std::printf("FAIL: the counters do not work here\n");
  bool ok = counted && settled && after.handles <= before.handles + kHandleSlack &&
            after.private_bytes <= before.private_bytes + kMemorySlack;
  std::printf("%s after %d cycles\n", ok ? "PASS" : "FAIL: leaked", kCycles);
  std::fflush(stdout);
  return ok ? 0 : 1;
}
