// tavio_service.exe: the conversion service, as the Windows service
// TavioIME_Service or in a console.

#include "service/host/dispatcher.h"
#include "service/host/engine_backend.h"
#include "service/host/pipe_server_win.h"
#include "service/host/service_entry_win.h"
#include "service/ranking/conversion_context.h"
#include "service/ranking/engine.h"

int wmain(int argc, wchar_t** argv) {
  // Both live until the process ends; the detached workers use them.
  static TavioIME::Engine engine;
  static TavioIME::EngineBackend backend(engine);
  static TavioIME::RequestDispatcher dispatcher(backend);
  return TavioIME::RunServiceProcess(argc, argv, [] {
    return TavioIME::RunPipeServer(dispatcher,
                                   TavioIME::warm_up_conversion_engine);
  });
}
