// Opening and revealing through the Windows shell.
#include <windows.h>
// The shell's headers need the full Windows headers' types.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "disk/disk_text.h"
#include "disk/launcher.h"
#include "disk/win32_io.h"
#include "engine/unicode_text.h"

namespace ruvex {

namespace {

// The path as the shell takes it: UTF-16 with "\" (the shell does not take the "\\?\" form).
std::wstring shellPath(const std::string& path) {
  const std::u16string s = utf16Of(path);
  std::wstring w(s.begin(), s.end());
  for (wchar_t& c : w) c = c == L'/' ? L'\\' : c;
  return w;
}

std::optional<std::string> shellOpen(const std::wstring& target) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return std::nullopt;
  return osErrorText(static_cast<int>(GetLastError() != 0 ? GetLastError() : static_cast<DWORD>(result)));
}

}  // namespace

std::optional<std::string> ShellLauncher::openWithSystem(const std::string& path) {
  return shellOpen(shellPath(path));
}

std::optional<std::string> ShellLauncher::revealInFileManager(const std::string& path) {
  const std::wstring w = shellPath(path);
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HRESULT shown = E_FAIL;
  if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(w.c_str())) {
    shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
  }
  if (SUCCEEDED(init)) CoUninitialize();
  if (SUCCEEDED(shown)) return std::nullopt;
  // Without Explorer's selection, the folder itself.
  const std::string parent = parentOf(path);
  return shellOpen(shellPath(parent.empty() ? path : parent));
}

}  // namespace ruvex
