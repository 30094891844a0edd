// Where the external configuration of a conversion request plugs into the
// per-request settings: the configuration named by "config", or the
// configured default one, replaces parts of the preference file's settings
// before the query arguments apply.
#pragma once

#include "config/external_config.h"
#include "config/settings.h"
#include "server/sub_arguments.h"
#include "template/template_args.h"

#include <string>

struct RequestSettings;

// Reads the external configuration at path (rendered with variables, which
// receive its local template variables) and applies it to the request's
// settings: for a request outside node-list mode the sssub base, and for a
// rule-based target the other bases, non-empty rule sets and groups and
// the two rule switches; for every request the non-empty rename and emoji
// rules and include and exclude lists, and its emoji switches where the
// request leaves them Undef. Local files it or its imports name are read
// only inside the working directory unless API mode is off and the request
// is trusted; a configuration the request named keeps its downloads, and
// the bases it names, to public addresses when the request's own sources
// must. A configuration the request named itself (not the configured
// default) loses its script rules unless the request is trusted, and the
// rule sets it lists that the request may not read (dropRequestLocalRulesets).
// Returns true when it was read and applied; false leaves the settings as
// they were (the caller then ignores the "groups" and "ruleset" arguments
// all the same). Raises what fetchExternalConfig raises.
bool applyExternalConfig(const std::string &path, const SubRequest &request, const PreferenceSettings &settings,
                         template_args &variables, RequestSettings &out);

// The access of a request's external configuration and its imports (see
// applyExternalConfig).
ImportAccess externalConfigAccess(const SubRequest &request, const PreferenceSettings &settings);
