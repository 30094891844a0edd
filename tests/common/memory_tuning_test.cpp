#include "common/memory_tuning.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Small and large blocks alike (40 MiB is past the size the allocator keeps,
// where huge pages are asked for): the text keeps what it held and takes the
// reserved amount without moving.
TEST(ReserveLargeText, KeepsTheTextAndRoomForTheRest)
{
    for (const size_t size : {size_t{0}, size_t{100}, size_t{40} << 20}) {
        SCOPED_TRACE(size);
        std::string text = "profile: head\n";
        reserveLargeText(text, size);
        EXPECT_EQ(text, "profile: head\n");
        ASSERT_GE(text.capacity(), size);
        const char *block = text.data();
        text.append(size > text.size() ? size - text.size() : 0, 'x');
        EXPECT_EQ(text.data(), block);
        EXPECT_EQ(text.compare(0, 14, "profile: head\n"), 0);
    }
}

} // namespace
