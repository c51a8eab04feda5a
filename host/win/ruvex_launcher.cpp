// Ruvex.exe: the Windows way in. Serves the page on this computer's disk (as `gangsheet serve
// --disk` does), opens it in the shop's default browser, and shows a small window that says so;
// closing the window stops the server. One instance per user session: starting Ruvex again opens
// the page of the one already running. The page's address is also written to standard output
// when Ruvex has one (started from a script), so a script can find it.
#include <windows.h>
// The shell's functions, for opening the browser.
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "disk/disk_text.h"
#include "disk/win32_io.h"
#include "host/web/app_commands.h"
#include "host/web/embedded_files.h"
#include "host/web/loopback_server.h"
#include "host/web/picked_folder.h"

namespace ruvex {
namespace {

constexpr wchar_t kWindowClass[] = L"com.ruvex.gangsheet.launcher";
constexpr wchar_t kInstanceName[] = L"Local\\com.ruvex.gangsheet.launcher";
constexpr UINT kOpenPage = WM_APP + 1;  // another start asks this one to open the page
constexpr int kOpenButton = 101;
constexpr int kStopButton = 102;

struct Running {
  std::unique_ptr<AppCommands> commands;
  std::unique_ptr<LoopbackServer> server;
  std::thread serving;
  std::wstring url;
  std::string picked;
};
Running* gRunning = nullptr;

std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

void openPage(HWND owner) {
  if (!gRunning) return;
  // The address is this program's own (loopback, its fresh token); the shell hands it to the
  // default browser.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(owner, L"open", gRunning->url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    const std::wstring text =
        L"Ruvex could not open your browser. Open this address in it:\n\n" + gRunning->url;
    MessageBoxW(owner, text.c_str(), L"Ruvex", MB_OK | MB_ICONINFORMATION);
  }
}

void stopServing() {
  if (!gRunning) return;
  gRunning->server->stop();
  if (gRunning->serving.joinable()) gRunning->serving.join();
  // The folder for picked files goes when nothing was put there.
  RemoveDirectoryW(widePath(gRunning->picked).c_str());
}

HWND addControl(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int x, int y, int w,
                int h, int id) {
  HWND control =
      CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return control;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      addControl(window, L"STATIC",
                 L"Ruvex is running. Its page is open in your browser.\r\nClose this window to stop Ruvex.",
                 0, 16, 16, 360, 40, 0);
      addControl(window, L"BUTTON", L"Open Ruvex", BS_DEFPUSHBUTTON | WS_TABSTOP, 16, 68, 120, 28,
                 kOpenButton);
      addControl(window, L"BUTTON", L"Stop Ruvex", BS_PUSHBUTTON | WS_TABSTOP, 148, 68, 120, 28, kStopButton);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kOpenButton) openPage(window);
      if (LOWORD(wParam) == kStopButton) DestroyWindow(window);
      return 0;
    case kOpenPage:
      openPage(window);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Writes the address to standard output when there is one (a console or a redirected stream).
void tellAddress(const std::string& url) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const std::string line = url + "\n";
  DWORD written = 0;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

int fail(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), L"Ruvex", MB_OK | MB_ICONERROR);
  return 1;
}

int run(HINSTANCE instance) {
  // One Ruvex per user session: a second start hands over to the first and ends.
  HANDLE single = CreateMutexW(nullptr, TRUE, kInstanceName);
  if (single != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    for (int i = 0; i < 50; ++i) {  // the first may still be starting
      if (HWND first = FindWindowW(kWindowClass, nullptr)) {
        AllowSetForegroundWindow(ASFW_ANY);
        PostMessageW(first, kOpenPage, 0, 0);
        return 0;
      }
      Sleep(100);
    }
    return 0;
  }

  Running running;
  std::string failure;
  running.picked = makePickedFolder(failure);
  if (running.picked.empty()) return fail(L"Ruvex can't make a folder for picked files: " + wide(failure));
  running.commands = std::make_unique<AppCommands>(AppCommands::Library::Disk, running.picked);
  running.server =
      std::make_unique<LoopbackServer>(pageFiles(), running.commands->table(), makeAccessToken());
  if (running.server->bind(0) < 0)
    return fail(L"Ruvex can't listen on this computer: " + wide(osErrorText(running.server->bindError())));
  running.url = wide(running.server->url());
  running.serving = std::thread([&running] { running.server->serve(); });
  gRunning = &running;
  tellAddress(running.server->url());

  WNDCLASSEXW kind{};
  kind.cbSize = sizeof kind;
  kind.lpfnWndProc = windowProc;
  kind.hInstance = instance;
  kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  kind.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  kind.lpszClassName = kWindowClass;
  RegisterClassExW(&kind);
  HWND window =
      CreateWindowExW(0, kWindowClass, L"Ruvex", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                      CW_USEDEFAULT, CW_USEDEFAULT, 400, 150, nullptr, nullptr, instance, nullptr);
  if (window) {
    ShowWindow(window, SW_SHOWNORMAL);
    openPage(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (!IsDialogMessageW(window, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  } else {
    // No desktop to show a window on (a service session): serve until the session ends.
    running.serving.join();
  }
  stopServing();
  gRunning = nullptr;
  if (single) CloseHandle(single);
  return 0;
}

}  // namespace
}  // namespace ruvex

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return ruvex::run(instance);
}
