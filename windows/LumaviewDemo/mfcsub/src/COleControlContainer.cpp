#include "mfcsub/COleControlContainer.h"

#include <string>

#include "mfcsub/COleControlSite.h"
#include "mfcsub/CWnd.h"

COleControlSite* COleControlContainer::CreateSite(REFCLSID clsid, const RECT& rect, UINT id,
                                                  DWORD style, const std::vector<BYTE>& state,
                                                  HWND insert_after) {
  auto* site = new COleControlSite(wnd_->GetSafeHwnd(), id, rect);
  HRESULT hr = site->CreateControl(clsid, style, state, insert_after);
  if (FAILED(hr)) {
    AfxTraceFailure((L"cannot create the ActiveX control of item " + std::to_wstring(id)).c_str(),
                    hr);
    site->DestroyControl();
    site->Release();
    return nullptr;
  }
  sites_.push_back(site);
  return site;
}

COleControlSite* COleControlContainer::FindSite(UINT id) const {
  for (COleControlSite* site : sites_) {
    if (site->GetID() == id) return site;
  }
  return nullptr;
}

void COleControlContainer::DestroyAll() {
  for (COleControlSite* site : sites_) {
    site->DestroyControl();
    site->Release();
  }
  sites_.clear();
}
