#include "PlayerControl.h"

#include <string>

#include "CallLog.h"
#include "PlayerModule.h"

namespace {

const wchar_t kWindowClass[] = L"LumaviewPlayer";
const DWORD kStateVersion = 0x00010000;
const ULONG kStateSize = 20;

const COLORREF kBackgroundColour = RGB(48, 48, 48);
const COLORREF kTextColour = RGB(255, 255, 255);
// Posted by the session's worker when it has news (PlayerSession::Notify).
const UINT kNewsMessage = WM_APP + 1;
const RtspClient::Timeouts kTimeouts = {5000, 5000, 5000};

std::string Utf8Text(const std::wstring& text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                          nullptr, nullptr);
  }
  return bytes;
}

// Texts of our own messages are ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Dispatches this thread's messages (dialog navigation included) until `event` is signalled.
// A WM_QUIT is put back for the host's loop and ends the wait.
void DispatchUntil(HANDLE event) {
  for (;;) {
    DWORD woken = ::MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
    if (woken != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
      if (root && ::IsDialogMessageW(root, &msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (::WaitForSingleObject(event, 0) == WAIT_OBJECT_0) return;
  }
}

void SetResult(VARIANT* result, LONG value) {
  if (!result) return;
  ::VariantInit(result);
  result->vt = VT_I4;
  result->lVal = value;
}

template <typename T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

PlayerControl::PlayerControl() { PlayerModuleAddRef(); }

PlayerControl::~PlayerControl() {
  StopSession();
  InPlaceDeactivate();
  ReleaseAndClear(site_);
  PlayerModuleRelease();
}

// IUnknown

STDMETHODIMP PlayerControl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *out = static_cast<IDispatch*>(this);
  } else if (iid == IID_IOleObject) {
    *out = static_cast<IOleObject*>(this);
  } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) {
    *out = static_cast<IOleInPlaceObject*>(this);
  } else if (iid == IID_IPersist || iid == IID_IPersistStreamInit) {
    *out = static_cast<IPersistStreamInit*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) PlayerControl::AddRef() { return ::InterlockedIncrement(&refs_); }

STDMETHODIMP_(ULONG) PlayerControl::Release() {
  LONG left = ::InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// IDispatch

STDMETHODIMP PlayerControl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP PlayerControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

STDMETHODIMP PlayerControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (::lstrcmpiW(names[0], L"Play") == 0) {
    ids[0] = kDispPlay;
  } else if (::lstrcmpiW(names[0], L"Stop") == 0) {
    ids[0] = kDispStop;
  } else {
    hr = DISP_E_UNKNOWNNAME;
  }
  return count > 1 ? DISP_E_UNKNOWNNAME : hr;
}

STDMETHODIMP PlayerControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* arg_err) {
  if (arg_err) *arg_err = 0;
  if (!params) return E_INVALIDARG;
  if (flags & DISPATCH_METHOD) {
    if (id == kDispPlay) return Play(*params, result);
    if (id == kDispStop) return Stop(*params, result);
  }
  CallLog::Write(L"rejected dispatch id " + std::to_wstring(id) + L" flags " +
                 std::to_wstring(flags));
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT PlayerControl::Play(const DISPPARAMS& params, VARIANT* result) {
  if (params.cArgs != 1 || params.cNamedArgs != 0) {
    CallLog::Write(L"play rejected: " + std::to_wstring(params.cArgs) + L" arguments");
    return DISP_E_BADPARAMCOUNT;
  }
  VARIANT url;
  ::VariantInit(&url);
  if (FAILED(::VariantChangeType(&url, &params.rgvarg[0], 0, VT_BSTR))) {
    CallLog::Write(L"play rejected: the argument is not text");
    return DISP_E_TYPEMISMATCH;
  }
  url_.assign(url.bstrVal ? url.bstrVal : L"", ::SysStringLen(url.bstrVal));
  ::VariantClear(&url);
  CallLog::Write(L"play " + url_);
  AddRef();  // the host may let the control go while play dispatches messages
  LONG code = PlayUrl();
  Release();
  SetResult(result, code);
  return S_OK;
}

// Starts a session for url_, waits for its outcome and returns play's result code.
LONG PlayerControl::PlayUrl() {
  StopSession();
  PlayerSession* session = PlayerSession::Start(Utf8Text(url_), window_, kNewsMessage, kTimeouts);
  if (!session) {
    message_ = L"Cannot start the player";
    Redraw();
    CallLog::Write(L"play result -1 no-thread");
    return -1;
  }
  session_ = session;
  session->AddRef();  // kept while waiting, also when a nested call replaces the session
  state_ = PlayerSession::State::kConnecting;
  message_ = L"Connecting...";
  picture_ = Picture();
  Redraw();
  DispatchUntil(session->started());
  PlayerSession::Snapshot outcome = session->Peek();
  if (outcome.state == PlayerSession::State::kConnecting)
    outcome.result.error = StreamError::kCancelled;
  bool current = session == session_;
  session->Release();
  if (current) OnNews();
  LONG code = outcome.state == PlayerSession::State::kPlaying
                  ? 0
                  : static_cast<LONG>(current ? outcome.result.error : StreamError::kCancelled);
  CallLog::Write(L"play result " + std::to_wstring(code) + L" " +
                 Wide(code == 0 ? "ok"
                      : current ? outcome.result.Name()
                                : "cancelled"));
  return code;
}

HRESULT PlayerControl::Stop(const DISPPARAMS& params, VARIANT* result) {
  if (params.cArgs != 0) {
    CallLog::Write(L"stop rejected: " + std::to_wstring(params.cArgs) + L" arguments");
    return DISP_E_BADPARAMCOUNT;
  }
  CallLog::Write(L"stop");
  bool had_session = session_ != nullptr;
  StopSession();
  if (had_session) message_ = L"Stopped";
  Redraw();
  SetResult(result, 0);
  return S_OK;
}

// Cancels the current session without waiting for its worker.
void PlayerControl::StopSession() {
  if (!session_) return;
  session_->Cancel();
  session_->Release();
  session_ = nullptr;
  state_ = PlayerSession::State::kFailed;
}

// Takes what the worker has news of: a picture, the start of playing or its end.
void PlayerControl::OnNews() {
  if (!session_) return;
  PlayerSession::Snapshot news = session_->Take(&picture_);
  if (news.state == state_ && !news.new_picture) return;
  if (news.state != state_) {
    bool was_playing = state_ == PlayerSession::State::kPlaying;
    state_ = news.state;
    if (state_ == PlayerSession::State::kPlaying) message_ = L"Waiting for the picture...";
    if (state_ == PlayerSession::State::kFailed) message_ = Wide(news.result.Message());
    if (state_ == PlayerSession::State::kFailed && was_playing) {
      CallLog::Write(L"stream ended " + Wide(news.result.Name()));
    }
  }
  if (!picture_.pixels.empty() && state_ == PlayerSession::State::kPlaying) message_.clear();
  if (window_) ::InvalidateRect(window_, nullptr, FALSE);
}

// IOleObject

STDMETHODIMP PlayerControl::SetClientSite(IOleClientSite* site) {
  if (site) site->AddRef();
  ReleaseAndClear(site_);
  site_ = site;
  return S_OK;
}

STDMETHODIMP PlayerControl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = site_;
  if (site_) site_->AddRef();
  return S_OK;
}

STDMETHODIMP PlayerControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP PlayerControl::Close(DWORD) { return InPlaceDeactivate(); }

STDMETHODIMP PlayerControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

STDMETHODIMP PlayerControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP PlayerControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

STDMETHODIMP PlayerControl::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP PlayerControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT) {
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
      return ActivateInPlace(site ? site : site_);
    default:
      return OLEOBJ_S_INVALIDVERB;
  }
}

HRESULT PlayerControl::ActivateInPlace(IOleClientSite* site) {
  if (window_) return S_OK;
  if (!site) return E_UNEXPECTED;
  IOleInPlaceSite* in_place = nullptr;
  HRESULT hr = site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place));
  if (FAILED(hr)) return hr;
  HWND parent = nullptr;
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT pos = {}, clip = {};
  OLEINPLACEFRAMEINFO frame_info = {sizeof frame_info, FALSE, nullptr, nullptr, 0};
  if (in_place->CanInPlaceActivate() != S_OK || FAILED(in_place->GetWindow(&parent)) ||
      FAILED(in_place->GetWindowContext(&frame, &document, &pos, &clip, &frame_info))) {
    in_place->Release();
    return E_FAIL;
  }
  ReleaseAndClear(frame);
  ReleaseAndClear(document);
  in_place->OnInPlaceActivate();
  window_ = ::CreateWindowExW(0, MAKEINTATOM(RegisterWindowClass()), L"",
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, pos.left, pos.top,
                              pos.right - pos.left, pos.bottom - pos.top, parent, nullptr,
                              PlayerModuleHandle(), this);
  if (!window_) {
    in_place->OnInPlaceDeactivate();
    in_place->Release();
    return HRESULT_FROM_WIN32(::GetLastError());
  }
  in_place_site_ = in_place;
  return S_OK;
}

STDMETHODIMP PlayerControl::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs) *verbs = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP PlayerControl::Update() { return S_OK; }
STDMETHODIMP PlayerControl::IsUpToDate() { return S_OK; }

STDMETHODIMP PlayerControl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

STDMETHODIMP PlayerControl::GetUserType(DWORD, LPOLESTR* type) {
  if (type) *type = nullptr;
  return OLE_S_USEREG;
}

STDMETHODIMP PlayerControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  extent_ = *size;
  return S_OK;
}

STDMETHODIMP PlayerControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}

STDMETHODIMP PlayerControl::Advise(IAdviseSink*, DWORD* connection) {
  if (connection) *connection = 0;
  return E_NOTIMPL;
}

STDMETHODIMP PlayerControl::Unadvise(DWORD) { return E_NOTIMPL; }

STDMETHODIMP PlayerControl::EnumAdvise(IEnumSTATDATA** advise) {
  if (advise) *advise = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP PlayerControl::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
            OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
  return S_OK;
}

STDMETHODIMP PlayerControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// IOleWindow, IOleInPlaceObject

STDMETHODIMP PlayerControl::GetWindow(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  *hwnd = window_;
  return window_ ? S_OK : E_FAIL;
}

STDMETHODIMP PlayerControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP PlayerControl::InPlaceDeactivate() {
  StopSession();
  if (window_) {
    ::DestroyWindow(window_);
    window_ = nullptr;
  }
  if (in_place_site_) {
    in_place_site_->OnInPlaceDeactivate();
    ReleaseAndClear(in_place_site_);
  }
  return S_OK;
}

STDMETHODIMP PlayerControl::UIDeactivate() { return S_OK; }

STDMETHODIMP PlayerControl::SetObjectRects(LPCRECT pos_rect, LPCRECT) {
  if (!pos_rect) return E_POINTER;
  if (window_) {
    ::MoveWindow(window_, pos_rect->left, pos_rect->top, pos_rect->right - pos_rect->left,
                 pos_rect->bottom - pos_rect->top, TRUE);
  }
  return S_OK;
}

STDMETHODIMP PlayerControl::ReactivateAndUndo() { return E_NOTIMPL; }

// IPersist, IPersistStreamInit

STDMETHODIMP PlayerControl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_LumaviewPlayer;
  return S_OK;
}

STDMETHODIMP PlayerControl::IsDirty() { return S_FALSE; }

STDMETHODIMP PlayerControl::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  DWORD words[kStateSize / 4] = {};
  ULONG read = 0;
  HRESULT hr = stream->Read(words, kStateSize, &read);
  if (FAILED(hr) || read != kStateSize || words[2] != kStateVersion) {
    CallLog::Write(L"load rejected: " + std::to_wstring(read) + L" bytes");
    return FAILED(hr) ? hr : STG_E_READFAULT;
  }
  extent_.cx = static_cast<LONG>(words[3]);
  extent_.cy = static_cast<LONG>(words[4]);
  CallLog::Write(L"load extent " + std::to_wstring(extent_.cx) + L" " +
                 std::to_wstring(extent_.cy));
  return S_OK;
}

STDMETHODIMP PlayerControl::Save(LPSTREAM stream, BOOL) {
  if (!stream) return E_POINTER;
  const DWORD words[kStateSize / 4] = {0, 0, kStateVersion, static_cast<DWORD>(extent_.cx),
                                       static_cast<DWORD>(extent_.cy)};
  return stream->Write(words, kStateSize, nullptr);
}

STDMETHODIMP PlayerControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = kStateSize;
  return S_OK;
}

STDMETHODIMP PlayerControl::InitNew() {
  CallLog::Write(L"init new");
  return S_OK;
}

// The window

void PlayerControl::Redraw() {
  if (!window_) return;
  ::InvalidateRect(window_, nullptr, FALSE);
  ::UpdateWindow(window_);
}

// The newest picture stretched over the whole window, or the background; the message on top.
void PlayerControl::Paint(HWND hwnd, HDC dc) const {
  RECT client;
  ::GetClientRect(hwnd, &client);
  bool have_picture = !picture_.pixels.empty();
  if (have_picture) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture_.width;
    info.bmiHeader.biHeight = -picture_.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::SetStretchBltMode(dc, COLORONCOLOR);
    ::StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, picture_.width, picture_.height,
                    picture_.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  } else {
    HBRUSH background = ::CreateSolidBrush(kBackgroundColour);
    ::FillRect(dc, &client, background);
    ::DeleteObject(background);
  }
  if (!message_.empty()) DrawMessage(dc, client, message_, have_picture);
}

void PlayerControl::DrawMessage(HDC dc, const RECT& client, const std::wstring& text,
                                bool boxed) const {
  HFONT font = ::CreateFontW(-18, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                             0, L"Tahoma");
  HGDIOBJ old_font = ::SelectObject(dc, font);
  RECT area = {client.left + 12, client.top + 12, client.right - 12, client.top + 44};
  if (boxed) {
    HBRUSH box = ::CreateSolidBrush(kBackgroundColour);
    ::FillRect(dc, &area, box);
    ::DeleteObject(box);
  }
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, kTextColour);
  RECT inner = {area.left + 8, area.top, area.right - 8, area.bottom};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  ::SelectObject(dc, old_font);
  ::DeleteObject(font);
}

ATOM PlayerControl::RegisterWindowClass() {
  static ATOM atom = 0;
  if (atom) return atom;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &PlayerControl::WindowProc;
  window_class.hInstance = PlayerModuleHandle();
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kWindowClass;
  atom = ::RegisterClassExW(&window_class);
  return atom;
}

LRESULT CALLBACK PlayerControl::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* control = reinterpret_cast<PlayerControl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(hwnd, &paint);
      if (control) control->Paint(hwnd, dc);
      ::EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole window
    case kNewsMessage:
      if (control) control->OnNews();
      return 0;
    case WM_LBUTTONDOWN:
      ::SetFocus(hwnd);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}
