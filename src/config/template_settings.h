// The settings the template functions read ("getLink", "fetch"), taken from
// the preference record, for every renderer the service runs: base
// configurations, external configurations and "/render".
#pragma once

#include "config/settings.h"
#include "template/template_args.h"

// managed_config_prefix, proxy_config and cache_config of settings;
// public_addresses_only stays false, for the caller to set. Pure; safe for
// concurrent use.
TemplateSettings templateSettingsOf(const PreferenceSettings &settings);
