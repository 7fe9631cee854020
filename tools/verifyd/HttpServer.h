// The HTTP(S) front of the service on Boost.Beast: connections, limits, timeouts, the workers
// that answer the verify and FMSPC requests, and the drain on SIGTERM.
#pragma once

#include "RequestHandler.h"
#include "RequestLog.h"
#include "ServiceOptions.h"

#include <functional>

namespace movra::zuv::verifyd {

// Listens, logs {"event":"listening","url":"SCHEME://HOST:PORT"} (and why not, when it cannot), and serves, reading,
// routing and writing on options.threads threads and answering every verify and FMSPC request on
// one of options.workers workers, until SIGTERM or SIGINT; then takes the connections the kernel
// has queued, stops listening, answers the requests it has begun to receive and those of the
// connections accepted that send theirs within the read timeout (all within the drain timeout)
// and returns EXIT_SERVED; EXIT_STARTUP when the address or the TLS files cannot be used.
int serve(ServiceContext& context, const ServiceOptions& options, RequestLog& log);

// What answers one whole request; the service's own is handleRequest on the context.
using RequestAnswerer = std::function<ServiceResponse(const ServiceRequest&)>;

// serve with another answerer, for a check that must hold a verification on its worker while it
// watches what the I/O threads do meanwhile. The context still gives the limits, the counters and
// the drain flag.
int serve(ServiceContext& context, const ServiceOptions& options, RequestLog& log, RequestAnswerer answerer);

} // namespace movra::zuv::verifyd
