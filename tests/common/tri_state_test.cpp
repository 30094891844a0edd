/*
 * Checks the conversions between text and TriState. Parsing accepts only exact lower-case words
 * and certain numbers, and the naming functions treat any value other than False and True as
 * undefined.
 */
#include "common/tri_state.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(TriStateFromText, ReadsExactWordsThenNumbersAboveOne)
{
    // The words must be exact, with no capitals or trailing space, and numbers must not carry a
    // sign, a fraction or a leading zero.
    const struct
    {
        const char *text;
        TriState state;
    } cases[] = {{"true", TriState::True},  {"1", TriState::True},      {"2", TriState::True},
                 {"10", TriState::True},    {" 2", TriState::True},     {"false", TriState::False},
                 {"0", TriState::False},    {"", TriState::Undef},      {"True", TriState::Undef},
                 {"TRUE", TriState::Undef}, {"yes", TriState::Undef},   {"-1", TriState::Undef},
                 {"1.5", TriState::Undef},  {" 1", TriState::Undef},    {"01", TriState::Undef},
                 {"00", TriState::Undef},   {"false ", TriState::Undef}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(triStateFromText(row.text), row.state);
    }
}

TEST(TriStateText, NamesTheValueAndTellsWhetherItIsGiven)
{
    // The integer values 2 and 3 are named false and true. Values 0, 1 and 4 all read as undef, so
    // the name does not depend on an enumerator existing, and triStateGiven is false for 1.
    const std::pair<int, const char *> flags[] = {{0, "undef"}, {1, "undef"}, {2, "false"}, {3, "true"}, {4, "undef"}};
    for (const auto &[value, text] : flags)
        EXPECT_EQ(triStateText(static_cast<TriState>(value)), text) << value;
    EXPECT_FALSE(triStateGiven(static_cast<TriState>(1)));
    EXPECT_TRUE(triStateGiven(TriState::False));
    EXPECT_TRUE(triStateGiven(TriState::True));
}

} // namespace
