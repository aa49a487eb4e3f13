/*
 * Checks radix_sort_by_key against std::stable_sort on 5000 random entries for each of five key
 * ranges. Every entry carries its starting index as its position, so comparing positions as well
 * as keys exposes any reordering of equal keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "zandolo/format_core/detail/key_order.hpp"

namespace zandolo::format_core::detail {
namespace {

using Entry = KeyedPosition<std::uint32_t>;

// Each key range makes a different set of digit passes run or get skipped.
TEST(KeyOrder, RadixSortMatchesStableSort) {
  std::mt19937 random(7);
  for (const std::uint32_t key_range : {1u, 3u, 2000u, 5'000'000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(key_range);
    // Both bounds are inclusive, so range 1 gives only key 0 and range 3 gives keys 0 to 2, with
    // many ties among 5000 entries.
    std::uniform_int_distribution<std::uint32_t> key(0, key_range - 1);
    std::vector<Entry> entries(5000);
    for (std::uint32_t i = 0; i < entries.size(); ++i) entries[i] = {key(random), i};
    std::vector<Entry> want = entries;
    std::stable_sort(want.begin(), want.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<Entry> scratch(entries.size());
    const auto got = radix_sort_by_key(std::span(entries), std::span(scratch));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i].key, want[i].key) << i;
      ASSERT_EQ(got[i].position, want[i].position) << i;
    }
  }
}

}  // namespace
}  // namespace zandolo::format_core::detail
