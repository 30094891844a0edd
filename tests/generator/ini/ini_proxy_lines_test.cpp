/*
 * Checks how proxy names and values are made fit for one-line INI syntax. iniSafeName turns line
 * breaks and control characters into blanks. buildLoonConfig then makes the cleaned names unique,
 * quotes names holding a comma, and drops any node whose value holds a line break, with a warning.
 * The smaller helpers are tested alone: appendGivenFlag writes a flag only when it is set,
 * effectiveFlag picks between two tri-states, joinRange joins an iterator range, and
 * pluginOptionsEnableTls looks for a "tls" option.
 */
#include "generator/ini/ini_proxy_lines.h"

#include "generator/ini/ini_groups.h"
#include "generator/ini/loon_writer.h"
#include "generator/plugin_options.h"
#include "ini_fixture.h"
#include "support/capture_stderr.h"
#include "support/log_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(IniSafeName, LineBreaksAndControlCharactersBecomeBlanks)
{
    // Each pair is an input and its expected result. CR and LF each become one blank, so
    // "HK\r\n[Rule]" keeps its length and gets two blanks. Tab, vertical tab and DEL each become
    // one blank, as does each of the three multi-byte sequences in the fourth case, so that string
    // gets shorter in bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"HK 01", "HK 01"},
        {"HK\r\n[Rule]", "HK  [Rule]"},
        {"a\tb\x0b"
         "c\x7f",
         "a b c "},
        {"a\xc2\x85"
         "b\xe2\x80\xa8"
         "c\xe2\x80\xa9",
         "a b c "},
        // Other multi-byte characters stay.
        {"\xf0\x9f\x87\xad\xf0\x9f\x87\xb0 \xe2\x80\x94", "\xf0\x9f\x87\xad\xf0\x9f\x87\xb0 \xe2\x80\x94"},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(iniSafeName(entry.first), entry.second);
        // The check must be true exactly when iniSafeName would change the input, so both
        // functions judge the same set of characters.
        EXPECT_EQ(holdsLineBreakOrControl(entry.first), entry.first != entry.second);
    }
}

TEST(IniProxyLines, NamesLoseLineBreaksAndStayUniqueInGroups)
{
    // The first two names differ only until the newline becomes a blank; after that they collide,
    // so the second one gets the suffix " 2". "a,b" is quoted because a comma separates the
    // members of a group line.
    std::vector<Proxy> nodes = {iniSSNode("HK\n[Rule]"), iniSSNode("HK [Rule]"), iniSSNode("a,b")};
    WriterOptions options;
    options.append_proxy_type = true;
    const std::vector<ProxyGroupSpec> groups = {iniGroup("G", GroupKind::Select, {".*"})};
    // The base item "x = 1" comes back as "x=1", so base items are rewritten, not copied as text.
    const std::string text = buildLoonConfig(nodes, "[General]\nx = 1\n", {}, groups, options);
    EXPECT_EQ(text, "[General]\nx=1\n\n"
                    "[Proxy]\n"
                    "[SS] HK [Rule] = Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\"\n"
                    "[SS] HK [Rule] 2 = Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\"\n"
                    "\"[SS] a,b\" = Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\"\n\n"
                    "[Proxy Group]\n"
                    "G = select,[SS] HK [Rule],[SS] HK [Rule] 2,\"[SS] a,b\"\n\n");
    // The cleaned, typed name is written back into the caller's vector.
    EXPECT_EQ(nodes[0].Remark, "[SS] HK [Rule]");
}

TEST(IniProxyLines, ValueWithLineBreakSkipsTheNodeWithAWarning)
{
    std::vector<Proxy> nodes = {iniSSNode("ok"), iniSSNode("bad"), iniSSNode("bad")};
    // Only the middle node gets the line break. The third node has the same name "bad" but is
    // still written, so a node is skipped on its own values, not on its name.
    nodes[1].Password = "pass\nword";
    WriterOptions options;
    options.nodes_only = true;
    // Captured output is restored before the checks, so only the writer's own log lines are
    // compared.
    CaptureStderr captured;
    const std::string text = buildLoonConfig(nodes, "", {}, {}, options);
    captured.restore();
    EXPECT_EQ(text, "ok = Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\"\n"
                    "bad = Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\"\n");
    EXPECT_EQ(logTexts(captured.text()),
              std::vector<std::string>{
                  "[WARN] Loon line skipped for node 'bad': a value holds a character its syntax cannot carry"});
}

TEST(IniProxyLines, GivenFlagsOnly)
{
    std::string line;
    // Undef and the value cast from 1 both write nothing. True uses the default text "true", and
    // False uses the given "0".
    appendGivenFlag(line, ", a=", TriState::Undef);
    appendGivenFlag(line, ", b=", static_cast<TriState>(1));
    appendGivenFlag(line, ", c=", TriState::True);
    appendGivenFlag(line, ", d=", TriState::False, "1", "0");
    EXPECT_EQ(line, ", c=true, d=0");
    // The first argument wins unless it is Undef, in which case the second is used.
    EXPECT_EQ(effectiveFlag(TriState::Undef, TriState::True), TriState::True);
    EXPECT_EQ(effectiveFlag(TriState::False, TriState::True), TriState::False);
}

TEST(JoinRange, JoinsTheRange)
{
    const std::vector<std::string> items = {"a", "b", "c"};
    // The range is half-open: one element gets no separator, and an empty range gives "".
    EXPECT_EQ(joinRange(items.begin() + 1, items.end(), ","), "b,c");
    EXPECT_EQ(joinRange(items.begin(), items.begin() + 1, ","), "a");
    EXPECT_EQ(joinRange(items.end(), items.end(), ","), "");
}

TEST(PluginOptions, TlsOnlyForAnOptionThatIsExactlyTls)
{
    // Options are split on ';' or '&', and only a whole option equal to "tls" counts. A host
    // containing "tls" and "tls=false" do not enable TLS.
    EXPECT_TRUE(pluginOptionsEnableTls("tls"));
    EXPECT_TRUE(pluginOptionsEnableTls("mode=websocket;tls;host=a"));
    EXPECT_TRUE(pluginOptionsEnableTls("mode=websocket&host=a&tls"));
    EXPECT_FALSE(pluginOptionsEnableTls("mode=websocket;host=tls.example"));
    EXPECT_FALSE(pluginOptionsEnableTls("tls=false"));
    EXPECT_FALSE(pluginOptionsEnableTls(""));
}

} // namespace
