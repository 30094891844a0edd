/*
 * Tests IniDocument, which parses INI text into named sections of name-value items, answers
 * lookups on them and writes them back as text. A parameterized table runs parse under different
 * option sets and checks the result code, the last line number and every section with its items.
 * Separate tests cover lookups, the number and boolean readers, editing, the writer's escaping and
 * layout, and round trips. Written output is also read back with Python's configparser through
 * pythonOutput, to check that an independent reader sees the same sections.
 */
#include "common/ini_document.h"

#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "common/file.h"
#include "support/python_run.h"

namespace {

// Sections in output order with their items in item order, e.g.
// "A{a=1,b=2} B{}", for comparing whole documents in one line.
std::string describe(const IniDocument &doc)
{
    // Walks sectionOrder and looks each name up with at(), which throws if a listed section has no
    // entry. Items are printed in stored order, so the string also shows how items are sorted.
    std::string text;
    for (const std::string &name : doc.sectionOrder) {
        if (!text.empty())
            text += " ";
        text += name + "{";
        bool first = true;
        for (const auto &item : doc.sections.at(name)) {
            text += (first ? "" : ",") + item.first + "=" + item.second;
            first = false;
        }
        text += "}";
    }
    return text;
}

// Reads INI text with Python's configparser and lists what it sees: "[section]"
// lines, then "key=value" (or the key alone for a line without "=").
std::string readBackWithPython(const std::string &iniText)
{
    // configparser is told to split only on '=', keep the case of keys, allow keys without values,
    // accept repeated sections and keys, and leave '%' alone, so it reads the written text as
    // plainly as possible.
    const std::string script = "import configparser, sys\n"
                               "p = configparser.ConfigParser(delimiters=('=',), allow_no_value=True, strict=False,\n"
                               "                              interpolation=None)\n"
                               "p.optionxform = str\n"
                               "p.read_string(open(sys.argv[1], encoding='utf-8').read())\n"
                               "for s in p.sections():\n"
                               "    print('[' + s + ']')\n"
                               "    for k, v in p.items(s, raw=True):\n"
                               "        print(k if v is None else k + '=' + v)\n";
    return pythonOutput(script, iniText);
}

// Each setup function sets IniDocument options before parse is called; each table row names one of
// them.
void plainSetup(IniDocument &) {}
void bareLines(IniDocument &doc)
{
    doc.keepBareLines = true;
}
void duplicatesAllowed(IniDocument &doc)
{
    doc.allowDuplicateSections = true;
}
void noEmptySections(IniDocument &doc)
{
    doc.keepEmptySections = false;
}
void rawGeneral(IniDocument &doc)
{
    doc.rawSections = {"General"};
}
void includeProxy(IniDocument &doc)
{
    doc.includeSections = {"Proxy"};
}
void excludeGeneral(IniDocument &doc)
{
    doc.excludeSections = {"General"};
}
// As the external-configuration reader sets it up.
void isolatedCustom(IniDocument &doc)
{
    // Items before any header go into a section named custom instead of failing with -3.
    doc.tolerateIsolatedItems = true;
    doc.isolatedSectionName = "custom";
}
// As the Surge-style proxy-section reader sets it up.
void proxySectionReader(IniDocument &doc)
{
    // Headerless lines go to Proxy, only the Proxy section is read and kept raw, repeated Proxy
    // headers merge, and sections left empty are dropped.
    doc.tolerateIsolatedItems = true;
    doc.isolatedSectionName = "Proxy";
    doc.includeSections = {"Proxy"};
    doc.rawSections = {"Proxy"};
    doc.allowDuplicateSections = true;
    doc.keepEmptySections = false;
}
// As the Surge profile writer sets it up.
void surgeWriter(IniDocument &doc)
{
    // The listed sections keep their lines raw, and lines without '=' are kept as well.
    doc.keepBareLines = true;
    doc.rawSections = {"General", "Replica", "Rule", "MITM", "Script", "Host", "URL Rewrite", "Header Rewrite"};
}

// code is the expected parse result, lineNumber is the last line read, and sections is the
// describe() string after parsing.
struct ParseCase
{
    const char *name;
    void (*setup)(IniDocument &);
    std::string text;
    int code;
    uint32_t lineNumber;
    std::string sections;
};

// Prints only the case name, so failure messages show the name instead of the raw text with its
// control bytes.
void PrintTo(const ParseCase &c, std::ostream *out)
{
    *out << c.name;
}

class IniParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(IniParseTest, GivesCodeLineAndSections)
{
    const ParseCase &c = GetParam();
    IniDocument doc;
    c.setup(doc);
    // parse returns the same code it stores in lastError, and parsed is true only after a
    // successful parse.
    EXPECT_EQ(doc.parse(c.text), c.code);
    EXPECT_EQ(doc.lastError, c.code);
    EXPECT_EQ(doc.parsed, c.code == 0);
    EXPECT_EQ(doc.lineNumber, c.lineNumber);
    EXPECT_EQ(describe(doc), c.sections);
}

// Codes in this table: 0 is success, -3 an item with no open section, -4 a section repeated after
// it already has items, -5 empty text. lineNumber is the last line read, so a trailing line break
// adds none, and a duplicate found at the next header reports that header's line. Items come out
// sorted by name, with equal names in input order. Only a header or comment mark at column 0
// counts as such, and a single '/' starts an ordinary item.
const ParseCase parseCases[] = {
    {"EmptyTextIsEmptyDocument", plainSetup, "", -5, 0, ""},
    {"ByteOrderMarkAloneIsEmptyDocumentThatParses", plainSetup, "\xEF\xBB\xBF", 0, 0, ""},
    {"ByteOrderMarkIsDropped", plainSetup, "\xEF\xBB\xBF[A]\na=1\n", 0, 2, "A{a=1}"},
    {"ItemBeforeFirstHeaderFails", plainSetup, "a=1", -3, 1, ""},
    {"ItemBeforeFirstHeaderGoesToIsolatedSection", isolatedCustom, "a=1", 0, 1, "custom{a=1}"},
    {"IsolatedItemsStayWhenFirstHeaderNamesIsolatedSection", isolatedCustom, "x=1\n[custom]\ny=2\nx=3", 0, 4,
     "custom{x=1,x=3,y=2}"},
    {"IsolatedItemsFormOwnSectionBeforeOtherHeader", isolatedCustom, "x=1\n[A]\ny=2", 0, 3, "custom{x=1} A{y=2}"},
    {"IsolatedSectionReopenedAtEndMerges", isolatedCustom, "x=1\n[A]\n[custom]\ny=2", 0, 4, "custom{x=1,y=2} A{}"},
    {"BareLineBeforeFirstHeaderIsSkipped", plainSetup, "bare\n[A]\na=1", 0, 3, "A{a=1}"},
    {"CrLfReadsLikeLf", plainSetup, "[A]\r\na=1\r\nb = 2\r\n", 0, 3, "A{a=1,b=2}"},
    {"CrAloneSplitsLines", plainSetup, "[A]\ra=1\rb=2", 0, 3, "A{a=1,b=2}"},
    {"IndentedHeaderIsNoHeader", plainSetup, "  [A]\na=1", -3, 2, ""},
    {"IndentedHashIsNoComment", plainSetup, "[A]\n  #x=1\n# y=2\n; z=3\n// w=4\n/v=5", 0, 6, "A{#x=1,/v=5}"},
    {"NameTrimmedValueLosesLeadingSpacesOnly", plainSetup, "[A]\nname = value\na==b\nc =\nt = \tx", 0, 5,
     "A{a==b,c=,name=value,t=\tx}"},
    {"ItemsSortByNameAndEqualNamesKeepOrder", plainSetup, "[S]\nb=1\na=2\na=3", 0, 4, "S{a=2,a=3,b=1}"},
    {"LineWithoutEqualsIsSkipped", plainSetup, "[A]\nbare line\na=1", 0, 3, "A{a=1}"},
    {"BareLinesKeptWhenAsked", bareLines, "bare\n[Proxy]\nDIRECT = direct\nbare line", 0, 4,
     "Proxy{DIRECT=direct,{NONAME}=bare line}"},
    {"DuplicateSectionWithItemsFailsAtEnd", plainSetup, "[A]\na=1\n[A]\nb=2", -4, 4, "A{a=1}"},
    {"DuplicateSectionWithItemsFailsAtNextHeader", plainSetup, "[A]\na=1\n[A]\nb=2\n[B]\nc=3", -4, 5, "A{a=1}"},
    {"DuplicateSectionsMergeWhenAllowed", duplicatesAllowed, "[A]\na=1\n[B]\n[A]\nb=2\na=0", 0, 6,
     "A{a=1,a=0,b=2} B{}"},
    {"EmptyFirstOccurrenceTakesItemsAtHeader", plainSetup, "[A]\n[A]\nb=2\n[B]", 0, 4, "A{b=2} B{}"},
    {"EmptyFirstOccurrenceTakesItemsAtEnd", plainSetup, "[A]\n[B]\nx=1\n[A]\nb=2", 0, 5, "A{b=2} B{x=1}"},
    {"EmptySectionIsKept", plainSetup, "[A]\n[B]\nb=1", 0, 3, "A{} B{b=1}"},
    {"EmptySectionIsDroppedWhenAsked", noEmptySections, "[A]\n[B]\nb=1", 0, 3, "B{b=1}"},
    {"RawSectionKeepsCommentsAndEmptyLines", rawGeneral, "[General]\n# note\n\nloglevel = notify   \n[Proxy]\nx = 1", 0,
     6, "General{{NONAME}=# note,{NONAME}=,{NONAME}=loglevel = notify} Proxy{x=1}"},
    {"IncludeListStopsAfterWantedSections", includeProxy, "[General]\nx=1\n[Proxy]\np=1\n[Rule]\nr=1", 0, 5,
     "General{} Proxy{p=1} Rule{}"},
    {"ExcludedSectionIsStoredEmpty", excludeGeneral, "[General]\nx=1\n[Proxy]\np=1", 0, 4, "General{} Proxy{p=1}"},
    {"ProxyReaderTakesHeaderlessLines", proxySectionReader, "ss1 = ss, 192.0.2.1, 443\n# note", 0, 2,
     "Proxy{{NONAME}=ss1 = ss, 192.0.2.1, 443,{NONAME}=# note}"},
    {"ProxyReaderReadsOnlyProxySection", proxySectionReader, "[General]\na=1\n[Proxy]\nn1 = x\n[Rule]\nr", 0, 5,
     "Proxy{{NONAME}=n1 = x}"},
    {"EscapesInHeaderAreUnescaped", plainSetup, "[a\\tb]\nx\\n=1", 0, 2, "a\tb{x\n=1}"},
    {"EmptyHeaderLeavesNoSectionOpen", plainSetup, "[]\na=1", -3, 2, ""},
};

// The name generator turns each case name into the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IniParseTest, ::testing::ValuesIn(parseCases),
                         [](const ::testing::TestParamInfo<ParseCase> &info) { return info.param.name; });

TEST(IniDocumentTest, EmptyTextKeepsEarlierContent)
{
    IniDocument doc;
    ASSERT_EQ(doc.parse("[A]\na=1"), 0);
    // Empty text fails with -5 but keeps the earlier document and its parsed state. Because parsed
    // stays true, the error text has no line prefix.
    EXPECT_EQ(doc.parse(""), -5);
    EXPECT_TRUE(doc.parsed);
    EXPECT_EQ(doc.get("A", "a"), "1");
    EXPECT_EQ(doc.lastErrorText(), "Empty document");
}

TEST(IniDocumentTest, ErrorTextCarriesLineWhileNotParsed)
{
    IniDocument doc;
    doc.parse("");
    // While parsed is false, the text is prefixed with the line reached. After a successful parse
    // lastError is 0, whose text is Undefined, as for any unknown code. A later failed lookup
    // changes the text, still without a prefix.
    EXPECT_EQ(doc.lastErrorText(), "line 0: Empty document");
    doc.parse("a=1");
    EXPECT_EQ(doc.lastErrorText(), "line 1: Item exists outside of any section");
    doc.parse("[A]\na=1\n[A]\nb=2");
    EXPECT_EQ(doc.lastErrorText(), "line 4: Duplicate section");
    doc.parse("[A]\na=1");
    EXPECT_EQ(doc.lastErrorText(), "Undefined");
    std::string value;
    EXPECT_EQ(doc.tryGet("A", "b", value), -2);
    EXPECT_EQ(doc.lastErrorText(), "Target does not exist");
    doc.lastError = -1;
    EXPECT_EQ(doc.lastErrorText(), "Parse error");
    doc.lastError = 7;
    EXPECT_EQ(doc.lastErrorText(), "Undefined");
}

TEST(IniDocumentTest, LookupsFindFirstItemOfExactName)
{
    IniDocument doc;
    ASSERT_EQ(doc.parse("[S]\na=x\na=second\nab=y\nempty=\n[T]\n"), 0);
    // get returns the first item of exactly that name, and an empty string for a missing item or
    // section; section names are case-sensitive.
    EXPECT_EQ(doc.get("S", "a"), "x");
    EXPECT_EQ(doc.get("S", "b"), "");
    EXPECT_EQ(doc.get("T", "a"), "");
    EXPECT_EQ(doc.get("s", "a"), "");

    std::string value = "unchanged";
    // tryGet returns -2 and leaves the output alone when the item or its section is missing, but
    // an existing empty value is still copied.
    EXPECT_EQ(doc.tryGet("S", "b", value), -2);
    EXPECT_EQ(doc.tryGet("X", "a", value), -2);
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(doc.tryGet("S", "empty", value), 0);
    EXPECT_EQ(value, "");
    EXPECT_EQ(doc.tryGet("S", "a", value), 0);
    EXPECT_EQ(value, "x");

    EXPECT_TRUE(doc.hasItem("S", "ab"));
    EXPECT_FALSE(doc.hasItem("S", "b"));
    EXPECT_FALSE(doc.hasItem("X", "a"));
    // Prefix checks compare the start of item names, so an empty prefix is true exactly when the
    // section has at least one item.
    EXPECT_TRUE(doc.hasItemWithPrefix("S", "a"));
    EXPECT_TRUE(doc.hasItemWithPrefix("S", "em"));
    EXPECT_FALSE(doc.hasItemWithPrefix("S", "abc"));
    EXPECT_TRUE(doc.hasItemWithPrefix("S", ""));
    EXPECT_FALSE(doc.hasItemWithPrefix("T", ""));
    EXPECT_FALSE(doc.hasItemWithPrefix("X", ""));

    std::vector<std::string> values = {"kept"};
    // getAllWithPrefix appends to the vector in item order (a, a, ab) and keeps what was already
    // there. A missing section sets -2 and appends nothing.
    doc.getAllWithPrefix("S", "a", values);
    EXPECT_EQ(doc.lastError, 0);
    EXPECT_EQ(values, (std::vector<std::string>{"kept", "x", "second", "y"}));
    doc.getAllWithPrefix("X", "a", values);
    EXPECT_EQ(doc.lastError, -2);
    EXPECT_EQ(values.size(), 4u);

    IniItems items = {{"old", "1"}};
    // getSectionItems replaces the list's contents with the section's items. A missing section
    // sets -2 and leaves the list as it was.
    doc.getSectionItems("S", items);
    EXPECT_EQ(doc.lastError, 0);
    EXPECT_EQ(items, (IniItems{{"a", "x"}, {"a", "second"}, {"ab", "y"}, {"empty", ""}}));
    doc.getSectionItems("X", items);
    EXPECT_EQ(doc.lastError, -2);
    EXPECT_EQ(items.size(), 4u);
}

TEST(IniDocumentTest, FailedParseHidesValuesButNotSections)
{
    IniDocument doc;
    // The duplicate A fails with -4 at the [B] header, so the document holds sections while parsed
    // is false.
    ASSERT_EQ(doc.parse("[A]\na=1\n[A]\nb=2\n[B]"), -4);
    std::string value = "unchanged";
    // While not parsed, the value readers refuse: get is empty, tryGet and getAllWithPrefix give
    // -1, and getSectionItems gives -2 even for a section that exists. Name checks and
    // selectSection still work, and toString writes nothing.
    EXPECT_EQ(doc.get("A", "a"), "");
    EXPECT_EQ(doc.tryGet("A", "a", value), -1);
    EXPECT_EQ(value, "unchanged");
    IniItems items;
    doc.getSectionItems("A", items);
    EXPECT_EQ(doc.lastError, -2);
    std::vector<std::string> values;
    doc.getAllWithPrefix("A", "", values);
    EXPECT_EQ(doc.lastError, -1);
    EXPECT_TRUE(values.empty());

    EXPECT_TRUE(doc.hasItem("A", "a"));
    EXPECT_TRUE(doc.hasItemWithPrefix("A", ""));
    doc.selectSection("A");
    EXPECT_EQ(doc.lastError, 0);
    EXPECT_EQ(doc.currentSection, "A");
    EXPECT_EQ(doc.toString(), "");
}

struct NumberCase
{
    std::string value;
    int32_t signedResult;
    uint32_t unsignedResult;
};

TEST(IniDocumentTest, TryGetNumberTakesOnlyWholeNumbersInRange)
{
    // Every output starts at 42, so a 42 left in the table means the value was refused.
    const int32_t signedStart = 42;
    const uint32_t unsignedStart = 42;
    // Whitespace around the digits and a leading + are accepted. The unsigned reader refuses any
    // minus sign, even -0. Values past the type's range, trailing text, inner spaces, hex and
    // empty text are refused by both readers.
    const NumberCase cases[] = {
        {"25500", 25500, 25500},
        {" \t25500 \t", 25500, 25500},
        {"+8", 8, 8},
        {"-1", -1, unsignedStart},
        {"-0", 0, unsignedStart},
        {"-2147483648", std::numeric_limits<int32_t>::min(), unsignedStart},
        {"2147483648", signedStart, 2147483648u},
        {"4294967295", signedStart, 4294967295u},
        {"4294967296", signedStart, unsignedStart},
        {"99999999999", signedStart, unsignedStart},
        {"99999999999999999999999", signedStart, unsignedStart},
        {"25500x", signedStart, unsignedStart},
        {"1 2", signedStart, unsignedStart},
        {"- 1", signedStart, unsignedStart},
        {"0x10", signedStart, unsignedStart},
        {"", signedStart, unsignedStart},
        {"abc", signedStart, unsignedStart},
    };
    for (const NumberCase &c : cases) {
        IniDocument doc;
        doc.addItem("S", "n", c.value);
        int32_t signedNumber = signedStart;
        uint32_t unsignedNumber = unsignedStart;
        doc.tryGetNumber("S", "n", signedNumber);
        doc.tryGetNumber("S", "n", unsignedNumber);
        EXPECT_EQ(signedNumber, c.signedResult) << "value '" << c.value << "'";
        EXPECT_EQ(unsignedNumber, c.unsignedResult) << "value '" << c.value << "'";
    }
    IniDocument doc;
    doc.addItem("S", "n", "5");
    int32_t number = signedStart;
    // A missing item sets lastError to -2 and leaves the number untouched.
    doc.tryGetNumber("S", "missing", number);
    EXPECT_EQ(number, signedStart);
    EXPECT_EQ(doc.lastError, -2);
}

TEST(IniDocumentTest, TryGetBoolIsTrueOnlyForExactTrue)
{
    struct BoolCase
    {
        const char *value; // null: the item is missing
        bool start;
        bool result;
    };
    // Only the exact text true sets true, and any other present value sets false. An empty value,
    // like a missing item, leaves the flag as it was.
    const BoolCase cases[] = {
        {"true", false, true}, {"false", true, false}, {"TRUE", true, false},
        {"1", true, false},    {"yes", true, false},   {"", true, true},
        {"", false, false},    {nullptr, true, true},  {nullptr, false, false},
    };
    for (const BoolCase &c : cases) {
        IniDocument doc;
        // The other item makes section S exist, so a missing flag tests an absent item rather than
        // an absent section.
        doc.addItem("S", "other", "true");
        if (c.value != nullptr)
            doc.addItem("S", "flag", c.value);
        bool flag = c.start;
        doc.tryGetBool("S", "flag", flag);
        EXPECT_EQ(flag, c.result) << "value " << (c.value ? c.value : "(missing)") << ", start " << c.start;
    }
}

TEST(IniDocumentTest, GetBoolReadsCurrentSection)
{
    IniDocument doc;
    ASSERT_EQ(doc.parse("[S]\non=true\nupper=TRUE\n[T]\non=false"), 0);
    // getBool reads from currentSection, which starts empty, so nothing is found until a section
    // is selected.
    EXPECT_FALSE(doc.getBool("on"));
    // Selecting a missing section sets -2 and keeps currentSection as it was: empty here, and S
    // further down.
    doc.selectSection("Missing");
    EXPECT_EQ(doc.lastError, -2);
    EXPECT_EQ(doc.currentSection, "");
    doc.selectSection("S");
    EXPECT_TRUE(doc.getBool("on"));
    EXPECT_FALSE(doc.getBool("upper"));
    EXPECT_FALSE(doc.getBool("absent"));
    doc.selectSection("Missing");
    EXPECT_EQ(doc.currentSection, "S");
    doc.currentSection = "T";
    EXPECT_FALSE(doc.getBool("on"));
}

TEST(IniDocumentTest, AddItemCreatesSectionsAtTheEnd)
{
    IniDocument doc;
    // An empty section name is refused with -2 and creates nothing, whether it is given directly
    // or comes from an empty currentSection in the two-argument form.
    doc.addItem("", "a", "1");
    EXPECT_EQ(doc.lastError, -2);
    doc.addItem("a", "1");
    EXPECT_EQ(doc.lastError, -2);
    EXPECT_FALSE(doc.parsed);
    EXPECT_TRUE(doc.sections.empty());

    doc.addItem("S", "b", "2");
    doc.addItem("S", "a", "1");
    doc.addItem("S", "a", "3");
    // The first successful addItem marks the document parsed, and toString writes the items sorted
    // by name.
    EXPECT_TRUE(doc.parsed);
    EXPECT_EQ(doc.lastError, 0);
    EXPECT_EQ(doc.toString(), "[S]\na=1\na=3\nb=2\n\n");

    // The writers point currentSection at a section before it exists.
    doc.currentSection = "Proxy";
    doc.addItem(iniNoName, "DIRECT = direct");
    doc.addItem("S", "c", "4");
    // The Proxy section, created through the two-argument form, comes after S in sectionOrder, and
    // a later item for S still goes into S.
    EXPECT_EQ(describe(doc), "S{a=1,a=3,b=2,c=4} Proxy{{NONAME}=DIRECT = direct}");
}

TEST(IniDocumentTest, ClearSectionKeepsItsPlace)
{
    IniDocument doc;
    ASSERT_EQ(doc.parse("[A]\na=1\n[B]\nb=1\n[C]\nc=1"), 0);
    EXPECT_EQ(doc.get("B", "b"), "1");
    // Clearing empties the section but keeps its place in sectionOrder; clearing a missing section
    // is ignored.
    doc.clearSection("B");
    doc.clearSection("Missing");
    EXPECT_EQ(doc.get("B", "b"), "");
    EXPECT_FALSE(doc.hasItem("B", "b"));
    EXPECT_EQ(doc.toString(), "[A]\na=1\n\n[B]\n\n[C]\nc=1\n\n");
    doc.addItem("B", "n", "2");
    EXPECT_EQ(doc.get("B", "n"), "2");
}

TEST(IniDocumentTest, ToStringWritesBlankLineOnlyAfterNonEmptyLastValue)
{
    struct OutputCase
    {
        const char *name;
        std::string text;
        std::string output;
    };
    // A section ends with a blank line unless its last written value is empty. Bare lines are
    // written after the named items. A \t read as a tab is written back as \t.
    const OutputCase cases[] = {
        {"EmptySection", "[A]\n[B]\nb=1", "[A]\n\n[B]\nb=1\n\n"},
        {"EmptyLastValue", "[A]\na=1\nb=\n[B]\nc=1", "[A]\na=1\nb=\n[B]\nc=1\n\n"},
        {"BareLinesFollowNamedItems", "[P]\nbare\nz=1", "[P]\nz=1\nbare\n\n"},
        {"TabInValueIsEscaped", "[A]\na=x\\ty", "[A]\na=x\\ty\n\n"},
    };
    for (const OutputCase &c : cases) {
        IniDocument doc;
        doc.keepBareLines = true;
        ASSERT_EQ(doc.parse(c.text), 0) << c.name;
        EXPECT_EQ(doc.toString(), c.output) << c.name;
    }

    IniDocument doc;
    // An item with no name and an empty value writes no line, leaving just the header and the
    // blank line; an empty document writes nothing at all.
    doc.addItem("S", iniNoName, "");
    EXPECT_EQ(doc.toString(), "[S]\n\n");
    EXPECT_EQ(IniDocument().toString(), "");
}

TEST(IniDocumentTest, ControlCharactersRoundTrip)
{
    IniDocument doc;
    // Tabs, carriage returns and line feeds in values, item names and section names are written as
    // backslash escapes and unescaped again on reading.
    doc.addItem("A", "v", "x\ty\r\nz");
    doc.addItem("A", "n\tm", "1");
    doc.addItem("B\nC", "c", "2");
    const std::string text = doc.toString();
    EXPECT_EQ(text, "[A]\nn\\tm=1\nv=x\\ty\\r\\nz\n\n[B\\nC]\nc=2\n\n");
    IniDocument reread;
    ASSERT_EQ(reread.parse(text), 0);
    EXPECT_EQ(reread.get("A", "v"), "x\ty\r\nz");
    EXPECT_EQ(reread.get("A", "n\tm"), "1");
    EXPECT_EQ(reread.get("B\nC", "c"), "2");
}

// A node remark with a line feed becomes an item name in the profile writers;
// it must not open a section of its own in the written profile.
TEST(IniDocumentTest, LineFeedInItemNameCannotInjectSection)
{
    IniDocument doc;
    // The line feeds come out as \n inside a single item name, so the written text still has only
    // the Proxy header.
    doc.addItem("Proxy", "evil\n[Rule]\nFINAL,DIRECT", "ss, 192.0.2.1, 443");
    doc.addItem("Proxy", "good", "direct");
    const std::string text = doc.toString();
    EXPECT_EQ(text, "[Proxy]\nevil\\n[Rule]\\nFINAL,DIRECT=ss, 192.0.2.1, 443\ngood=direct\n\n");
    // configparser does not unescape, so it sees the escape text as part of the key and still
    // finds only one section.
    EXPECT_EQ(readBackWithPython(text), "[Proxy]\nevil\\n[Rule]\\nFINAL,DIRECT=ss, 192.0.2.1, 443\ngood=direct\n");

    IniDocument reread;
    ASSERT_EQ(reread.parse(text), 0);
    EXPECT_EQ(reread.sectionOrder, std::vector<std::string>{"Proxy"});
    EXPECT_EQ(reread.get("Proxy", "evil\n[Rule]\nFINAL,DIRECT"), "ss, 192.0.2.1, 443");
}

TEST(IniDocumentTest, SurgeBaseRoundTripIsGolden)
{
    // The fixtures are read by relative path, so the test must run from the directory that holds
    // fixtures.
    const std::string input = fileGet("fixtures/ini/surge_base.conf");
    const std::string expected = fileGet("fixtures/ini/surge_base.expected.conf");
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(expected.empty());

    IniDocument doc;
    // Parses with the writer's options, and the written text must equal the expected file.
    surgeWriter(doc);
    ASSERT_EQ(doc.parse(input), 0) << doc.lastErrorText();
    const std::string output = doc.toString();
    EXPECT_EQ(output, expected);

    // Writing is stable: the written text reads back to the same text.
    IniDocument reread;
    surgeWriter(reread);
    ASSERT_EQ(reread.parse(output), 0) << reread.lastErrorText();
    EXPECT_EQ(reread.toString(), output);

    // An independent reader sees the same sections and the same group lines.
    const std::string python = readBackWithPython(output);
    // Collects the header lines from Python's listing, stripping the brackets, to compare them
    // with the document's section order.
    std::vector<std::string> pythonSections;
    std::istringstream lines(python);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.front() == '[')
            pythonSections.push_back(line.substr(1, line.size() - 2));
    EXPECT_EQ(pythonSections, doc.sectionOrder);
    // The group lines must appear under Proxy Group in this order, directly before the Rule
    // header.
    EXPECT_NE(python.find("[Proxy Group]\nAd Block=select, REJECT, DIRECT\nAuto=url-test, Placeholder Node, "
                          "url=http://www.gstatic.com/generate_204, interval=600, tolerance=100\n"
                          "Proxy=select, DIRECT\nStreaming=select, Proxy, DIRECT\n[Rule]\n"),
              std::string::npos)
        << python;
}

} // namespace
