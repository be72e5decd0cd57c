// Opens a settings block in a process of its own, for the cross-process
// tests of SettingsBlock.
//
//   settings_block_peer NAME rw|ro read
//   settings_block_peer NAME rw|ro write MODE FULL LAYOUT PUNCT UPPER
//   settings_block_peer NAME rw|ro race GO_EVENT RELEASE_EVENT
//
// Prints "open ok" or "open failed" first (exit code 0 or 1); then "state
// M F L P U" for read, "written" or "refused" for write. race prints
// "ready", waits for GO_EVENT, opens, prints the open line, waits for
// RELEASE_EVENT, then prints the state it reads.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/settings_block_win.h"

namespace TavioIME {
namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void PrintState(const InputState& s) {
  std::printf("state %d %d %d %d %d\n", static_cast<int>(s.inputMode),
              static_cast<int>(s.fullWidth), static_cast<int>(s.keyboardLayout),
              static_cast<int>(s.punctuationStyle),
              static_cast<int>(s.upperCase));
  std::fflush(stdout);
}

bool WaitForEvent(const wchar_t* name) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (event == nullptr) return false;
  const bool signalled = WaitForSingleObject(event, 60000) == WAIT_OBJECT_0;
  CloseHandle(event);
  return signalled;
}

int Run(int argc, wchar_t** argv) {
  if (argc < 4) {
    Say("usage: settings_block_peer NAME rw|ro read|write|race ...");
    return 2;
  }
  SettingsBlock block(argv[1]);
  const bool writable = std::wstring_view(argv[2]) == L"rw";
  const std::wstring_view action = argv[3];

  if (action == L"race") {
    if (argc != 6) return 2;
    Say("ready");
    if (!WaitForEvent(argv[4])) return 3;
  }
  if (!block.Open(writable)) {
    Say("open failed");
    return 1;
  }
  Say("open ok");

  if (action == L"read") {
    PrintState(block.Read());
  } else if (action == L"write") {
    if (argc != 9) return 2;
    InputState state;
    state.inputMode = std::wcstol(argv[4], nullptr, 10);
    state.fullWidth = std::wcstol(argv[5], nullptr, 10);
    state.keyboardLayout = std::wcstol(argv[6], nullptr, 10);
    state.punctuationStyle = std::wcstol(argv[7], nullptr, 10);
    state.upperCase = std::wcstol(argv[8], nullptr, 10);
    Say(block.Write(state) ? "written" : "refused");
  } else if (action == L"race") {
    if (!WaitForEvent(argv[5])) return 3;
    PrintState(block.Read());
  } else {
    return 2;
  }
  return 0;
}

}  // namespace
}  // namespace TavioIME

int wmain(int argc, wchar_t** argv) { return TavioIME::Run(argc, argv); }
