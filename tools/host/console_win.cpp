/*
 * Handles the terminal on Windows: text output, arguments, the mode for redrawing in place, and
 * Ctrl-C. A console receives UTF-16, while pipes and files receive Windows-1252 bytes. The Ctrl-C
 * handler and InterruptWatch communicate through file-level variables, so only one watch may exist
 * at a time.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "console.h"
#include "base/windows1252.h"

namespace vardelo_host {

using vardelo::text::utf8_to_windows1252;

namespace {

std::atomic<bool> interrupt_seen{false};
HANDLE wake_event = nullptr;
DWORD mode_before_live = 0;
bool live_mode_set = false;

BOOL WINAPI on_console_event(DWORD event) {
  // FALSE passes other events, such as the window closing, to the next handler; TRUE keeps the
  // default one from ending the process. The flag is set before the event, so a woken wait finds
  // it true.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupt_seen = true;
  if (wake_event != nullptr) ::SetEvent(wake_event);
  return TRUE;
}

std::wstring utf16_of(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

void write_to(DWORD which, std::string_view utf8) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, which is how a console is told from a pipe
  // or a file.
  if (::GetConsoleMode(handle, &mode)) {
    // A console shows every character through the wide call, whatever its code page.
    const std::wstring wide = utf16_of(utf8);
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Pipes and files get the driver's own code page, Windows-1252.
  const std::string bytes = utf8_to_windows1252(utf8);
  std::string_view left = bytes;
  // WriteFile may take only part of the bytes, so the rest is offered again; a write of nothing
  // ends the loop instead of spinning.
  while (!left.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle, left.data(), static_cast<DWORD>(left.size()), &written, nullptr) || written == 0) return;
    left.remove_prefix(written);
  }
}

}  // namespace

void write_stdout(std::string_view utf8) { write_to(STD_OUTPUT_HANDLE, utf8); }

void write_stderr(std::string_view utf8) { write_to(STD_ERROR_HANDLE, utf8); }

std::string argument_text(const char* argument) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, argument, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, argument, -1, wide.data(), length);
  const int utf8_length = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), utf8_length, nullptr, nullptr);
  // Lengths asked for with -1 include the final null, which is dropped here: "é" gives 3 bytes,
  // cut to 2. For the same reason a length of 1 above means an empty argument.
  utf8.resize(static_cast<std::size_t>(utf8_length - 1));
  return utf8;
}

bool prepare_live_terminal() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(out, &mode)) return false;
  // Cursor movements need the console's virtual-terminal mode (Windows 10 and
  // later); without it the tool prints plain lines.
  if (!::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  // Saved only once the change has succeeded, so restore_terminal does nothing after a failed
  // preparation.
  mode_before_live = mode;
  live_mode_set = true;
  return true;
}

void restore_terminal() {
  if (!live_mode_set) return;
  ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), mode_before_live);
  live_mode_set = false;
}

InterruptWatch::InterruptWatch() {
  interrupt_seen = false;
  // Manual reset: once signalled it stays so, and later waits return at once. It is created before
  // the handler is registered, so the handler can find it.
  wake_event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  if (wake_event != nullptr) ::CloseHandle(wake_event);
  wake_event = nullptr;
}

bool InterruptWatch::wait_for(std::chrono::milliseconds duration) {
  if (interrupt_seen) return false;
  // Without an event, Sleep runs its full time and Ctrl-C is noticed only afterwards. The duration
  // must not be negative: cast to DWORD, -1 would mean waiting forever.
  if (wake_event == nullptr) {
    ::Sleep(static_cast<DWORD>(duration.count()));
  } else {
    ::WaitForSingleObject(wake_event, static_cast<DWORD>(duration.count()));
  }
  return !interrupt_seen;
}

bool InterruptWatch::interrupted() const { return interrupt_seen; }

}  // namespace vardelo_host
