// A row of a case table prints as its name, in test names and failure
// messages. A test file's namespace takes it with
// `using CambufTest::operator<<;`, where argument-dependent lookup finds it.
#ifndef CAMBUF_TESTS_CASE_NAME_H
#define CAMBUF_TESTS_CASE_NAME_H

#include <ostream>

namespace CambufTest {

template <typename Case>
auto operator<<(std::ostream& os, const Case& row) -> decltype(os << row.name)
{
    return os << row.name;
}

}  // namespace CambufTest

#endif
