// Global functions of the subset that belong to no class.
#include <cwchar>
#include <string>

#include "mfcsub/AfxWinMain.h"

namespace {

bool g_ole_initialized = false;

}  // namespace

void AfxEnableControlContainer() {
  if (g_ole_initialized) return;
  HRESULT hr = ::OleInitialize(nullptr);
  if (FAILED(hr)) {
    AfxTraceFailure(L"OleInitialize failed", hr);
    return;
  }
  g_ole_initialized = true;
}

void AfxOleTerm() {
  if (!g_ole_initialized) return;
  ::OleUninitialize();
  g_ole_initialized = false;
}

void AfxTraceFailure(LPCWSTR what, HRESULT hr) {
  std::wstring line = what;
  if (hr != S_OK) {
    wchar_t code[16];
    std::swprintf(code, 16, L"%08lX", static_cast<unsigned long>(hr));
    line += L" (HRESULT 0x";
    line += code;
    line += L")";
  }
  line += L"\n";
  ::OutputDebugStringW(line.c_str());
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &bytes[0], size, nullptr, nullptr);
  DWORD written = 0;
  ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size() - 1), &written, nullptr);
}
