// Any bytes as one line of "cambuf layout --batch": the parser and the
// answer stay within the line and the answer is one line of JSON.
#include <string>

#include "batch.h"
#include "fuzz_target.h"

CAMBUF_FUZZ_TARGET(BatchLine)
{
    static Cambuf::LibraryReasons reasons;
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    std::string answer;
    (void)Cambuf::AppendBatchAnswer(answer, 1, begin, end, reasons);
    FUZZ_CHECK(!answer.empty() && answer.back() == '\n');
    FUZZ_CHECK(answer.find('\n') == answer.size() - 1);
    FUZZ_CHECK(answer.front() == '{');
    return 0;
}
