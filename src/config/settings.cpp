#include "config/settings.h"

PreferenceSettings preferences;
