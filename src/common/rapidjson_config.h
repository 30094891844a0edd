// Configures rapidjson for the whole system; included before every rapidjson
// header so that all translation units see the same assertion.
#pragma once

// Throws std::runtime_error("rapidjson assertion failed") when condition is false.
void jsonAssertOrThrow(bool condition);

#ifdef RAPIDJSON_ASSERT
#error "rapidjson was included before common/rapidjson_config.h"
#endif
#define RAPIDJSON_ASSERT(x) jsonAssertOrThrow(static_cast<bool>(x))
#define RAPIDJSON_HAS_STDSTRING 1
