// tavio_ask: asks a running tavio_service for one page of candidates over the
// named pipe, exactly as the text service does, and prints the page.
//
//   tavio_ask [--pipe=NAME] [--page=N] [--default-commit] INPUT...
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/service_client.h"
#include "protocol/utf.h"

namespace {

std::string Narrow(const wchar_t* text) {
  const std::u16string wide(reinterpret_cast<const char16_t*>(text));
  std::string out;
  if (!TavioIME::Utf16ToUtf8(wide, &out)) out.clear();
  return out;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace TavioIME;
  SetConsoleOutputCP(CP_UTF8);
  std::wstring pipe = kServicePipeName;
  int page = 0;
  RequestType type = RequestType::Candidates;
  int status = 0;
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.rfind(L"--pipe=", 0) == 0) {
      pipe = arg.substr(7);
      continue;
    }
    if (arg.rfind(L"--page=", 0) == 0) {
      page = std::wcstol(arg.c_str() + 7, nullptr, 10);
      continue;
    }
    if (arg == L"--default-commit") {
      type = RequestType::DefaultCommit;
      continue;
    }
    asked = true;
    ServiceClient client(pipe);
    // The first exchange also connects, and on a busy machine (or under Wine)
    // that can miss the 8 ms keyboard deadline; one more try on the open
    // connection tells a slow start from a service that does not answer.
    IpcCandidateResponse response =
        client.Send(type, Narrow(argv[i]), type == RequestType::Candidates ? page : 0);
    if (!response.ok && response.errorCode == 1460) {
      response = client.Send(type, Narrow(argv[i]),
                             type == RequestType::Candidates ? page : 0);
    }
    Print(Narrow(argv[i]) + ":");
    if (!response.ok) {
      Print("  error " + std::to_string(response.errorCode) + ": " +
            response.errorMessage);
      status = 1;
      continue;
    }
    for (const std::u16string& candidate : response.candidates) {
      std::string text;
      if (Utf16ToUtf8(candidate, &text)) Print("  " + text);
    }
    char figures[96];
    std::snprintf(figures, sizeof figures, "  (page %d of %u, %.2f ms)",
                  page + 1, static_cast<unsigned>(response.pageCount),
                  response.elapsedMs);
    Print(figures);
  }
  if (!asked) {
    Print("usage: tavio_ask [--pipe=NAME] [--page=N] [--default-commit] INPUT...");
    return 2;
  }
  return status;
}
