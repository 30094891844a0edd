/*
 * Checks the pieces a config writer leans on: the defaults of a fresh WriterOptions, the texts for
 * proxy and group kinds, and how uniqueRemark makes node names unique against a UsedNames set.
 * nameAll drives uniqueRemark the way a writer does, recording each chosen name with addUsedName
 * before the next remark, so later cases see earlier names as taken. The last test bounds the time
 * needed to name 30000 equal remarks.
 */
#include "generator/writer_helpers.h"

#include "generator/writer_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

TEST(WriterOptions, FreshRecordHasTheDefaults)
{
    const WriterOptions options;
    EXPECT_TRUE(options.enable_rule_generator);
    EXPECT_TRUE(options.overwrite_original_rules);
    EXPECT_TRUE(options.rename_node.empty());
    EXPECT_TRUE(options.emoji_rules.empty());
    // Each of these switches starts off, unlike the two checked above.
    for (bool flag : {options.add_emoji, options.remove_emoji, options.append_proxy_type, options.nodes_only,
                      options.sort_flag, options.filter_deprecated_nodes, options.clash_use_new_field_name,
                      options.script_mode, options.classic_rules})
        EXPECT_FALSE(flag);
    for (const std::string *text :
         {&options.surge_ssr_path, &options.managed_config_prefix, &options.quanx_device_id, &options.sort_script})
        EXPECT_EQ(*text, "");
    EXPECT_EQ(options.clash_proxies_style, "flow");
    for (TriState flag :
         {options.udp_flag, options.tcp_fast_open_flag, options.skip_cert_verify_flag, options.tls13_flag})
        EXPECT_EQ(flag, TriState::Undef);
    EXPECT_EQ(options.scripts.runtime, nullptr);
    EXPECT_EQ(options.scripts.context, nullptr);
}

TEST(WriterNames, KindAndGroupTexts)
{
    // Values outside the enum, 9 and -1, must fall back to "Unknown"; for groups the out-of-range
    // value 6 gives an empty text instead.
    const std::pair<ProxyKind, const char *> kinds[] = {
        {ProxyKind::Unknown, "Unknown"},
        {ProxyKind::SS, "SS"},
        {ProxyKind::SSR, "SSR"},
        {ProxyKind::VMess, "VMess"},
        {ProxyKind::Trojan, "Trojan"},
        {ProxyKind::Snell, "Snell"},
        {ProxyKind::HTTP, "HTTP"},
        {ProxyKind::HTTPS, "HTTPS"},
        {ProxyKind::SOCKS5, "SOCKS5"},
        {static_cast<ProxyKind>(9), "Unknown"},
        {static_cast<ProxyKind>(-1), "Unknown"},
    };
    // The streamed integer shows which kind failed, since the enum itself prints poorly.
    for (const auto &[kind, name] : kinds)
        EXPECT_EQ(proxyKindName(kind), name) << static_cast<int>(kind);

    const std::pair<GroupKind, const char *> groups[] = {
        {GroupKind::Select, "select"},     {GroupKind::UrlTest, "url-test"},
        {GroupKind::Fallback, "fallback"}, {GroupKind::LoadBalance, "load-balance"},
        {GroupKind::Relay, "relay"},       {GroupKind::Ssid, "ssid"},
        {static_cast<GroupKind>(6), ""},
    };
    for (const auto &[kind, name] : groups)
        EXPECT_EQ(groupKindName(kind), name) << static_cast<int>(kind);
}

// Names the remarks in order as a writer does: every name is used.
std::vector<std::string> nameAll(const std::vector<std::string> &remarks, bool quoteComma, UsedNames &used)
{
    std::vector<std::string> names;
    // remark is a copy because uniqueRemark rewrites its argument in place; the check below holds
    // that argument to the same text the call returns.
    for (std::string remark : remarks) {
        const std::string name = uniqueRemark(remark, used, quoteComma);
        EXPECT_EQ(remark, name);
        // uniqueRemark only proposes a name; without this call the next equal remark would get the
        // same one, as NameNotAddedStaysFree shows.
        addUsedName(used, name);
        names.push_back(name);
    }
    return names;
}

TEST(UniqueRemark, NumbersRepeatedNamesFromTheRemarkItself)
{
    struct Case
    {
        std::vector<std::string> used;
        std::vector<std::string> remarks;
        bool quoteComma;
        std::vector<std::string> names;
    };
    // With A and A 2 already taken, A becomes A 3. The third remark A 2 collides with the second's
    // result and becomes A 2 2, not A 3. With quoteComma a name holding a comma is quoted first
    // and the suffix goes outside the quotes. Names compare case-sensitively.
    const Case cases[] = {
        {{}, {"A"}, false, {"A"}},
        {{"A", "A 2"}, {"A"}, false, {"A 3"}},
        {{}, {"A", "A", "A 2"}, false, {"A", "A 2", "A 2 2"}},
        {{}, {"A", "A 2", "A", "A"}, false, {"A", "A 2", "A 3", "A 4"}},
        {{}, {"x,y", "x,y"}, true, {"\"x,y\"", "\"x,y\" 2"}},
        {{}, {"x,y", "x,y"}, false, {"x,y", "x,y 2"}},
        {{}, {"", ""}, false, {"", " 2"}},
        {{}, {"a", "A"}, false, {"a", "A"}},
    };
    for (const Case &c : cases) {
        // A fresh set for each case, so names from one case never collide with the next.
        UsedNames used;
        for (const std::string &name : c.used)
            addUsedName(used, name);
        EXPECT_EQ(nameAll(c.remarks, c.quoteComma, used), c.names) << testing::PrintToString(c.remarks);
    }
}

TEST(UniqueRemark, NameNotAddedStaysFree)
{
    UsedNames used;
    addUsedName(used, "A");
    std::string first = "A";
    // A is taken, so the first candidate is A 2; the call itself does not record it.
    EXPECT_EQ(uniqueRemark(first, used, false), "A 2");
    std::string second = "A";
    EXPECT_EQ(uniqueRemark(second, used, false), "A 2") << "the first candidate was never written";
}

TEST(UniqueRemark, ManyEqualRemarksTakeLinearTime)
{
    // Every remark is HK, so the nth name is HK n and the last is HK 30000.
    const size_t count = 30000;
    const std::vector<std::string> remarks(count, "HK");
    UsedNames used;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> names = nameAll(remarks, false, used);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(names[1], "HK 2");
    EXPECT_EQ(names.back(), "HK " + std::to_string(count));
    // A search from counter 2 for every node takes minutes here.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

} // namespace
