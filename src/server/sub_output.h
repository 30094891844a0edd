// The last stage of a conversion request: the profile of the target client,
// written from the prepared nodes over the target's base configuration, and
// the reply headers that go with it. Runs on the request's thread.
#pragma once

#include "common/header_map.h"
#include "config/settings.h"
#include "parser/proxy.h"
#include "server/sub_arguments.h"
#include "server/sub_settings.h"
#include "template/template_renderer.h"

#include <string>
#include <vector>

// Writes the profile into output and adds "profile-update-interval" (clash
// and clashr) and "Content-Disposition" (a "filename" argument) to
// responseHeaders. A trusted request with "upload" set has the profile
// uploaded to its gist (publishToGist) before the managed-configuration
// line is added. query is the request's query text as received. Returns
// false, with errorBody set, when the base configuration fails to render,
// and for a Clash profile in script mode without managed_config_prefix
// whose rule sets include one in a Surge or Quantumult X format (its
// providers could link nowhere).
// Raises what the writers raise.
bool writeRequestProfile(const SubRequest &request, const std::string &query, const PreferenceSettings &settings,
                         RequestSettings &requestSettings, std::vector<Proxy> &nodes, template_args &variables,
                         HeaderMap &responseHeaders, std::string &output, std::string &errorBody);

// The link of the managed-configuration line: the decoded "profile_data",
// else managed_config_prefix + "/sub?" + the query as received.
std::string managedConfigLink(const SubRequest &request, const std::string &query, const PreferenceSettings &settings);

// "#!MANAGED-CONFIG " + link + (" interval=" + interval unless 0) +
// " strict=" + "true" or "false", then an empty line, then the profile.
std::string prependManagedConfigLine(const std::string &profile, const std::string &link, int32_t interval,
                                     bool strict);

// The "Content-Disposition" value for a file name: attachment, the name
// quoted, and its percent-encoded UTF-8 form. Double quotes, backslashes and
// control characters are removed from the name first, so the header can
// neither end early nor be split.
std::string contentDisposition(const std::string &filename);

// The error reply of a failed rendering: the renderer's text, with its
// reason cut to its first 256 bytes so that no reply echoes more of a
// fetched document than that.
std::string boundedRenderError(const std::string &rendererText);

// The base configuration at path (fetchFileSync with configProxy and the
// settings' cache_config) rendered with variables, includes limited to the
// template directory; false, with errorBody set (boundedRenderError), when
// it does not render. An unreadable base renders as the empty text. With
// publicAddressesOnly the base and the template's "fetch" are downloaded
// from public addresses only.
bool renderBaseConfig(const std::string &path, const std::string &configProxy, const PreferenceSettings &settings,
                      const template_args &variables, std::string &rendered, std::string &errorBody,
                      bool publicAddressesOnly = false);
