// The service's route table (registerServiceRoutes with API mode off, so
// "/get" and "/getlocal" exist too) on a real server at 127.0.0.1, started
// on first use and kept for the rest of the process. Tests steer it through
// the published settings record (`preferences`, then publishPreferences)
// and the working directory.
#pragma once

#include "support/running_server.h"

RunningServer &serviceRoutes();
