#include "common/memory_tuning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

// The VmFlags line of the mapping in /proc/self/smaps that holds address,
// or "" when none does.
std::string mappingFlags(const void *address)
{
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-')
            inside = start <= wanted && wanted < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

// Small and large blocks alike (40 MiB is past the size the allocator keeps):
// the text keeps what it held and takes the reserved amount without moving.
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

// The large block's pages are marked for huge pages ("hg"), the small one's
// are not; only where the kernel has transparent huge pages at all.
TEST(ReserveLargeText, AsksForHugePagesOnlyForALargeBlock)
{
    struct stat info
    {
    };
    if (stat("/sys/kernel/mm/transparent_hugepage", &info) != 0)
        GTEST_SKIP() << "no transparent huge pages here";
    std::string large;
    reserveLargeText(large, size_t{40} << 20);
    EXPECT_NE(mappingFlags(large.data() + (size_t{20} << 20)).find(" hg"), std::string::npos);
    std::string small;
    reserveLargeText(small, 4096);
    EXPECT_EQ(mappingFlags(small.data()).find(" hg"), std::string::npos);
}

} // namespace
