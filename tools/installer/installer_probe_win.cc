// installer_probe: what the installer test asks of an installed TavioIME,
// one question per run, from inside the Wine session it installed into.
//
//   installer_probe candidates READING     one page of candidates from the
//                                          service on its real pipe, one per
//                                          line (UTF-8); exit 0 when answered
//   installer_probe select READING WORD    sends a Selection (the user chose
//                                          WORD for READING); exit 0 when the
//                                          service accepted it
//   installer_probe tray                   exit 0 when a tray program runs
//                                          in this session (its mutex exists)
//
// Exit 1 with the error on standard output otherwise, 2 for a bad command
// line. The test polls these with bounded waits; deadlines here are
// generous so that a loaded machine is never mistaken for a fault.
#include <windows.h>

#include <cstdio>
#include <string>

#include "client/service_client.h"
#include "protocol/utf.h"
#include "protocol/wire_format.h"

namespace {

// The tray program's single-instance mutex.
constexpr wchar_t kTrayMutexName[] = L"Local\\TavioIME.TrayHost.v2";

// Long enough for a service that is still warming up or a loaded machine.
constexpr int64_t kProbeDeadlineNs = 20'000'000'000;  // 20 s

std::string Narrow(const wchar_t* text) {
  const std::u16string wide(reinterpret_cast<const char16_t*>(text));
  std::string out;
  if (!TavioIME::Utf16ToUtf8(wide, &out)) out.clear();
  return out;
}

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

int Report(const TavioIME::IpcCandidateResponse& response) {
  if (!response.ok) {
    PrintLine("error " + std::to_string(response.errorCode) + ": " +
              response.errorMessage);
    return 1;
  }
  for (const std::u16string& candidate : response.candidates) {
    std::string text;
    if (TavioIME::Utf16ToUtf8(candidate, &text)) PrintLine(text);
  }
  return 0;
}

TavioIME::ClientDeadlines PatientDeadlines() {
  TavioIME::ClientDeadlines deadlines;
  deadlines.keyboardNs = kProbeDeadlineNs;
  deadlines.commitNs = kProbeDeadlineNs;
  return deadlines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace TavioIME;
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"candidates" && argc == 3) {
    ServiceClient client(kServicePipeName, PatientDeadlines());
    return Report(client.Send(RequestType::Candidates, Narrow(argv[2]), 0));
  }
  if (command == L"select" && argc == 4) {
    const std::optional<std::string> payload =
        BuildSelectionPayload(Narrow(argv[2]), Narrow(argv[3]));
    if (!payload) return 2;
    ServiceClient client(kServicePipeName, PatientDeadlines());
    return Report(client.Send(RequestType::Selection, *payload, 0));
  }
  if (command == L"tray" && argc == 2) {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kTrayMutexName);
    if (mutex == nullptr) {
      PrintLine("no tray program (error " + std::to_string(GetLastError()) +
                ")");
      return 1;
    }
    CloseHandle(mutex);
    return 0;
  }
  std::fputs(
      "usage: installer_probe candidates READING | select READING WORD | "
      "tray\n",
      stderr);
  return 2;
}
