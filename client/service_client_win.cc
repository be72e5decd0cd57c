/*
 * Builds a ServiceClient for Windows by delegating to its general constructor with a
 * NamedPipeTransport on `pipe_name`, a SteadyClock and the caller's deadlines.
 */
#include <memory>
#include <utility>

#include "client/clock.h"
#include "client/pipe_transport_win.h"
#include "client/service_client.h"

namespace TavioIME {

ServiceClient::ServiceClient(std::wstring pipe_name, ClientDeadlines deadlines)
    : ServiceClient(std::make_unique<NamedPipeTransport>(std::move(pipe_name),
                                                         SteadyClock()),
                    SteadyClock(), deadlines) {}

}  // namespace TavioIME
