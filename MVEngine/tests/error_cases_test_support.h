// Helper for the tests of the interface's error enumerations: a table of the
// expected cases checked, row by row, against the declared list of cases.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <set>
#include <string>

namespace mvengine::interface_testing {

// Expects row i of `cases` to be the i-th declared case, with its enum value
// i, its message and its qualified name. Answers the qualified names seen,
// for a check that none is shared. The caller asserts first that both lists
// have the same length.
template <class Cases, class Declared>
std::set<std::string> expectCasesInDeclarationOrder(const Cases& cases, const Declared& declared) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& expected = cases[i];
        SCOPED_TRACE(expected.qualified);
        EXPECT_EQ(declared[i], expected.error);
        EXPECT_EQ(static_cast<std::size_t>(expected.error), i);
        EXPECT_EQ(message(expected.error), expected.message);
        EXPECT_EQ(qualifiedName(expected.error), expected.qualified);
        names.insert(qualifiedName(expected.error));
    }
    return names;
}

}  // namespace mvengine::interface_testing
