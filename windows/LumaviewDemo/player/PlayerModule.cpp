// Entry points of the player control DLL: class object and self-registration.
#include "PlayerModule.h"

#include <olectl.h>

#include <string>

#include "PlayerClassFactory.h"

const CLSID CLSID_LumaviewPlayer = {
    0x3EE661B2, 0x44FF, 0x467B, {0xAF, 0x23, 0x56, 0x60, 0xB4, 0x2C, 0x86, 0x75}};

namespace {

HMODULE g_module = nullptr;
LONG g_users = 0;

const wchar_t kClsidKey[] = L"CLSID\\" LUMAVIEW_PLAYER_CLSID_TEXT;

// Sets the default value (name nullptr) or a named string value of HKCR\`key`.
bool SetClassesString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG status =
      ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

std::wstring ModulePath() {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = ::GetModuleFileNameW(g_module, path, MAX_PATH);
  return std::wstring(path, length);
}

}  // namespace

HMODULE PlayerModuleHandle() { return g_module; }
void PlayerModuleAddRef() { ::InterlockedIncrement(&g_users); }
void PlayerModuleRelease() { ::InterlockedDecrement(&g_users); }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_LumaviewPlayer) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new PlayerClassFactory();
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

STDAPI DllCanUnloadNow() { return g_users == 0 ? S_OK : S_FALSE; }

// Registers the control as an apartment-threaded in-process ActiveX control at this DLL's
// path.
STDAPI DllRegisterServer() {
  const std::wstring key = kClsidKey;
  bool ok = SetClassesString(key, nullptr, L"Lumaview player") &&
            SetClassesString(key + L"\\InprocServer32", nullptr, ModulePath()) &&
            SetClassesString(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
            SetClassesString(key + L"\\Control", nullptr, L"");
  return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  LONG status = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kClsidKey);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
