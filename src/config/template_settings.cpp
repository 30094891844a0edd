/*
 * Copies the managed configuration prefix, proxy and cache settings from a preference record into
 * a new TemplateSettings.
 */
#include "config/template_settings.h"

TemplateSettings templateSettingsOf(const PreferenceSettings &settings)
{
    TemplateSettings templateSettings;
    templateSettings.managed_config_prefix = settings.managed_config_prefix;
    templateSettings.proxy_config = settings.proxy_config;
    templateSettings.cache_config = settings.cache_config;
    return templateSettings;
}
