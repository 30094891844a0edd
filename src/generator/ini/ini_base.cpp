/*
 * Prepares an IniDocument for a writer and parses the base into it. A parse counts as failed only
 * when parse returns nonzero and failureCounts is set.
 */
#include "generator/ini/ini_base.h"

#include "common/log.h"

bool readIniBase(IniDocument &document, const std::string &base, const std::vector<std::string> &rawSections,
                 bool parseBase, bool failureCounts, const std::string &target)
{
    document.keepBareLines = true;
    document.rawSections = rawSections;
    if (!parseBase || document.parse(base) == 0 || !failureCounts)
        return true;
    logMessage(0, target + " base loader failed with error: " + document.lastErrorText(), LOG_LEVEL_ERROR);
    return false;
}
