// The video controller from WMI (Win32_VideoController). Every query is on its
// own: initialise COM on the calling thread, connect, query, read the property
// from each controller (the last one with a value wins), release, uninitialise.
// Any failing step gives an empty text or 0.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <string>

#include "platform/platform.h"

namespace nevo::platform {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string narrow(const wchar_t* w, UINT len) {
  if (!w || len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, int(len), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, int(len), s.data(), n, nullptr, nullptr);
  return s;
}

// A BSTR that frees itself.
struct bstr {
  BSTR p;
  explicit bstr(const wchar_t* s) : p(SysAllocString(s)) {}
  ~bstr() { SysFreeString(p); }
  bstr(const bstr&) = delete;
  bstr& operator=(const bstr&) = delete;
};

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Runs the query and hands each controller's value of the property to take
// (which keeps it when the type is the one wanted).
template <class Take>
void query_controllers(const std::string& property, Take take) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // A host thread already in a single-threaded apartment can still use COM;
  // it just must not be uninitialised by us.
  bool own_com = SUCCEEDED(hr);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return;

  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* rows = nullptr;
  // Process security can be set only once per process; a later call answers
  // RPC_E_TOO_LATE and the settings of the first call stay in force.
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                            nullptr, EOAC_NONE, nullptr);
  if (SUCCEEDED(hr) || hr == RPC_E_TOO_LATE) {
    hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                          reinterpret_cast<void**>(&locator));
    if (SUCCEEDED(hr)) {
      bstr ns(L"ROOT\\CIMV2");
      hr = locator->ConnectServer(ns.p, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    }
    if (SUCCEEDED(hr))
      hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (SUCCEEDED(hr)) {
      bstr lang(L"WQL"), query(L"SELECT * FROM Win32_VideoController");
      hr = services->ExecQuery(lang.p, query.p, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                               &rows);
    }
    if (SUCCEEDED(hr) && rows) {
      std::wstring name = widen(property);
      for (;;) {
        IWbemClassObject* row = nullptr;
        ULONG got = 0;
        hr = rows->Next(LONG(WBEM_INFINITE), 1, &row, &got);
        if (got == 0 || !row) break;
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(row->Get(name.c_str(), 0, &v, nullptr, nullptr))) take(v);
        VariantClear(&v);
        release(row);
      }
    }
  }
  release(rows);
  release(services);
  release(locator);
  if (own_com) CoUninitialize();
}

}  // namespace

std::string video_controller_string(const std::string& property) {
  std::string result;
  query_controllers(property, [&](const VARIANT& v) {
    if (v.vt == VT_BSTR && v.bstrVal) result = narrow(v.bstrVal, SysStringLen(v.bstrVal));
  });
  return result;
}

std::uint32_t video_controller_int(const std::string& property) {
  std::uint32_t result = 0;
  query_controllers(property, [&](const VARIANT& v) {
    // WMI hands CIM uint32 properties (AdapterRAM) over as VT_I4.
    if (v.vt == VT_I4) result = std::uint32_t(v.lVal);
    else if (v.vt == VT_UI4) result = v.ulVal;
  });
  return result;
}

}  // namespace nevo::platform
