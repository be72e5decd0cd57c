// tavio_service.exe: the conversion service, as the Windows service
// TavioIME_Service or in a console.

#include "service/host/background_task.h"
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
  // The warm-up (system dictionary, user dictionary, symbol catalogue) is
  // the same whichever way the process runs, so it starts before the
  // service control dispatcher is asked, whose answer takes a round trip to
  // the service manager, and the pipe server waits for it where it would
  // have run it. Declared last: when wmain returns (only with an error),
  // the warm-up is waited for before the objects above are destroyed.
  static TavioIME::BackgroundTask warm_up;
  return TavioIME::RunServiceProcess(
      argc, argv,
      [] {
        return TavioIME::RunPipeServer(dispatcher, [] { warm_up.Wait(); });
      },
      [] { warm_up.Start(TavioIME::warm_up_conversion_engine); });
}
