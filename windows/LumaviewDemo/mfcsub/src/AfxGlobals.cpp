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
}
