// The service's own route table (registerServiceRoutes) on a server that
// runs for the rest of the test process, for tests of the routes that set
// the settings record themselves.
#pragma once

#include "support/running_server.h"

// The server with the routes of API mode on or off; started on first use,
// one per mode, never stopped (its workers are not joined, as in the
// service).
RunningServer &serviceRoutes(bool apiMode);
