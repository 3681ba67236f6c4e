// PlayerControl: the RTSP player ActiveX control the demo hosts. Dispatch id 1 (play, one BSTR:
// the URL) plays the H.264 stream at the URL over RTSP/TCP and draws its pictures scaled into
// the control's window; dispatch id 2 (stop) stops it. Both return VT_I4.
//
// Play returns once the stream plays (0) or has failed (the StreamError number: 1 not an RTSP
// address, 2 camera unreachable, 3 refused, 4 not found, 5 no H.264 video, 6 time-out, 7
// closed by the camera, 8 not understood, 9 stopped or replaced meanwhile); a failure is also
// drawn in the control as a short message, and so is a stream that stops later. Network and
// decoding run on a worker thread (PlayerSession); while play waits for the outcome it keeps
// dispatching the thread's messages, so the dialog stays responsive and a stop pressed
// meanwhile ends the wait at once. Play while playing switches to the new URL. Every dispatch
// call, its outcome and the state the control is loaded from are recorded with CallLog.
#pragma once

#include <ole2.h>
#include <olectl.h>
#include <windows.h>

#include <string>

#include "PlayerSession.h"

class PlayerControl final : public IDispatch,
                            public IOleObject,
                            public IOleInPlaceObject,
                            public IPersistStreamInit {
 public:
  static const DISPID kDispPlay = 1;
  static const DISPID kDispStop = 2;

  PlayerControl();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch: no type information; names "Play" and "Stop".
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT* arg_err) override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override;
  STDMETHODIMP Close(DWORD) override;
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override;
  STDMETHODIMP GetClipboardData(DWORD, IDataObject** data) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID* clsid) override;
  STDMETHODIMP GetUserType(DWORD, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP Advise(IAdviseSink*, DWORD* connection) override;
  STDMETHODIMP Unadvise(DWORD) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
  STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override;

  // IOleWindow, IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND* hwnd) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override;
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT pos_rect, LPCRECT clip_rect) override;
  STDMETHODIMP ReactivateAndUndo() override;

  // IPersist, IPersistStreamInit. The persisted state is 20 bytes: two reserved words, the
  // version 0x00010000 and the extent (width, height in HIMETRIC), 32-bit little-endian.
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPSTREAM stream) override;
  STDMETHODIMP Save(LPSTREAM stream, BOOL) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
  STDMETHODIMP InitNew() override;

 private:
  ~PlayerControl();
  HRESULT Play(const DISPPARAMS& params, VARIANT* result);
  HRESULT Stop(const DISPPARAMS& params, VARIANT* result);
  HRESULT ActivateInPlace(IOleClientSite* site);
  LONG PlayUrl();
  void StopSession();
  void OnNews();
  void Redraw();
  void Paint(HWND hwnd, HDC dc) const;
  void DrawMessage(HDC dc, const RECT& client, const std::wstring& text, bool boxed) const;
  static ATOM RegisterWindowClass();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  LONG refs_ = 1;
  IOleClientSite* site_ = nullptr;
  IOleInPlaceSite* in_place_site_ = nullptr;
  HWND window_ = nullptr;
  SIZEL extent_ = {5000, 3000};
  std::wstring url_;
  PlayerSession* session_ = nullptr;
  PlayerSession::State state_ = PlayerSession::State::kFailed;
  std::wstring message_ = L"No stream";  // drawn over the picture unless playing
  Picture picture_;                      // the newest picture of the current or last play
};
