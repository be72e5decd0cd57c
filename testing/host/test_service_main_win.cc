// A stand-in for tavio_service.exe in the pipe server's tests: the same
// process entry and pipe server over an engine that answers every
// conversion with the typed text, so the server can be tested apart from
// the dictionaries.

#include <string>
#include <string_view>
#include <vector>

#include "service/host/dispatcher.h"
#include "service/host/pipe_server_win.h"
#include "service/host/service_entry_win.h"

namespace {

class EchoEngine : public TavioIME::ConversionEngine {
 public:
  std::vector<std::string> RankCandidates(std::string_view text) override {
    return {std::string(text)};
  }
  std::string DefaultCommit(std::string_view text) override {
    return std::string(text);
  }
  bool RecordUserWord(std::string_view word,
                      std::string_view reading) override {
    return !word.empty() && !reading.empty();
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  static EchoEngine engine;
  static TavioIME::RequestDispatcher dispatcher(engine);
  return TavioIME::RunServiceProcess(
      argc, argv, [] { return TavioIME::RunPipeServer(dispatcher, [] {}); });
}
