/*
 * Turns a stream of layout questions into one JSON line each. RunBatch reads large chunks, cuts
 * them at newlines and hands each line on as a pointer range; lines that ask something go through
 * ParseBatchLine and then the layout computation. Answers collect in one string that is written
 * out in large pieces, and one LibraryReasons object serves the whole run. The pointer ranges
 * refer to the read buffer, so they are valid only until its contents move.
 */
#include "batch.h"

#include <cstring>
#include <vector>

#include "number_parse.h"

namespace Cambuf {
namespace {

constexpr size_t READ_CHUNK = 1 << 20;
constexpr size_t FLUSH_AT = 1 << 19;
constexpr int FIELD_COUNT = 4;

// Counting the carriage return as blank lets lines ending in CRLF parse like the rest.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

void Flush(std::string& out, FILE* file)
{
    std::fwrite(out.data(), 1, out.size(), file);
    out.clear();
}

}  // namespace

// The reasons are string literals, so the caller never frees them. The input is assigned only on
// success and keeps its old contents on an error.
const char* ParseBatchLine(const char* begin, const char* end, LayoutInput& input)
{
    static const char* const EXPECTED = "expected FORMAT WIDTH HEIGHT USAGE, or FORMAT WIDTHxHEIGHT USAGE";
    static const char* const NOT_A_NUMBER[FIELD_COUNT] = {
        "FORMAT is not a decimal or 0x-hexadecimal number", "WIDTH is not a decimal or 0x-hexadecimal number",
        "HEIGHT is not a decimal or 0x-hexadecimal number", "USAGE is not a decimal or 0x-hexadecimal number"};
    // One entry shorter than the field count because the usage may take all 64 bits.
    static const char* const ABOVE_32_BITS[FIELD_COUNT - 1] = {
        "FORMAT does not fit 32 bits", "WIDTH does not fit 32 bits", "HEIGHT does not fit 32 bits"};
    const char* fieldBegin[FIELD_COUNT] = {};
    const char* fieldEnd[FIELD_COUNT] = {};
    int fields = 0;
    for (const char* p = begin;;) {
        while (p < end && IsBlank(*p)) {
            ++p;
        }
        if (p == end) {
            break;
        }
        // Must come before the store below, as a fifth field would run past the arrays.
        if (fields == FIELD_COUNT) {
            return "expected FORMAT WIDTH HEIGHT USAGE, found more fields";
        }
        fieldBegin[fields] = p;
        while (p < end && !IsBlank(*p)) {
            ++p;
        }
        fieldEnd[fields++] = p;
    }
    // Three fields hold the size as one word, WIDTHxHEIGHT.
    bool sizeWord = fields == FIELD_COUNT - 1;
    if (fields != FIELD_COUNT && !sizeWord) {
        return EXPECTED;
    }
    uint64_t values[FIELD_COUNT] = {};
    for (int i = 0; i < fields; ++i) {
        // With "35 1920x1080 0x3" the size word fills values 1 and 2, so the third field, i = 2,
        // must land in slot 3 and be reported as USAGE.
        int role = (sizeWord && i == 2) ? 3 : i;  // the usage comes third after a size word
        if (sizeWord && i == 1) {
            uint32_t width = 0;
            uint32_t height = 0;
            if (!ParseDimensions(std::string(fieldBegin[i], fieldEnd[i]), width, height)) {
                return EXPECTED;
            }
            values[1] = width;
            values[2] = height;
            continue;
        }
        if (!ParseU64(fieldBegin[i], fieldEnd[i], values[role])) {
            return NOT_A_NUMBER[role];
        }
        // Checked before the casts below, which would silently drop the high bits: 4294967295
        // passes, 4294967296 is rejected.
        if (role < FIELD_COUNT - 1 && values[role] > UINT32_MAX) {
            return ABOVE_32_BITS[role];
        }
    }
    input = {static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1]), static_cast<uint32_t>(values[2]),
             values[3]};
    return nullptr;
}

bool IsCommentOrBlank(const char* begin, const char* end)
{
    const char* p = begin;
    while (p < end && IsBlank(*p)) {
        ++p;
    }
    // The end test comes first so that an empty range is never dereferenced.
    return p == end || *p == '#';
}

bool AppendBatchAnswer(std::string& out, uint64_t lineNumber, const char* begin, const char* end,
                       LibraryReasons& reasons)
{
    LayoutInput input{};
    const char* error = ParseBatchLine(begin, end, input);
    if (error != nullptr) {
        out.append("{\"line\":");
        AppendUnsigned(out, lineNumber);
        out.append(",\"input\":");
        AppendJsonString(out, begin, end);
        out.append(",\"error\":");
        AppendJsonString(out, error, error + std::strlen(error));
        out.append("}\n");
        return false;
    }
    LayoutReport report = ComputeLayout(input, reasons);
    AppendLayoutJson(out, report, lineNumber);
    out.push_back('\n');
    return !report.Refused();
}

BatchCounts RunBatch(FILE* in, FILE* out)
{
    LibraryReasons reasons;
    std::vector<char> buffer(READ_CHUNK);
    size_t held = 0;
    std::string answers;
    // The size is tested after an answer is appended, so the string can pass the threshold by one
    // answer; the extra 4096 bytes absorb that without reallocating.
    answers.reserve(FLUSH_AT + 4096);
    uint64_t lineNumber = 0;
    uint64_t answered = 0;
    uint64_t refused = 0;
    auto answer = [&](const char* begin, const char* end) {
        // Counted before the skip, so that answers carry the line's position in the input,
        // comments and blank lines included.
        ++lineNumber;
        if (IsCommentOrBlank(begin, end)) {
            return;
        }
        ++answered;
        if (!AppendBatchAnswer(answers, lineNumber, begin, end, reasons)) {
            ++refused;
        }
        if (answers.size() >= FLUSH_AT) {
            Flush(answers, out);
        }
    };
    while (true) {
        // Without growth the next read would ask for zero bytes, return 0 and look like the end of
        // the input.
        if (held == buffer.size()) {
            buffer.resize(buffer.size() * 2);  // a line longer than the buffer
        }
        size_t read = std::fread(buffer.data() + held, 1, buffer.size() - held, in);
        if (read == 0) {
            break;
        }
        held += read;
        const char* start = buffer.data();
        const char* limit = buffer.data() + held;
        const char* newline = nullptr;
        while ((newline = static_cast<const char*>(std::memchr(start, '\n', limit - start))) != nullptr) {
            answer(start, newline);
            start = newline + 1;
        }
        // The unfinished last line moves to the front, where the next chunk continues it. Source
        // and destination may overlap, hence memmove.
        held = static_cast<size_t>(limit - start);
        std::memmove(buffer.data(), start, held);
    }
    // A last line without a newline is still in the buffer when reading ends.
    if (held != 0) {
        answer(buffer.data(), buffer.data() + held);
    }
    Flush(answers, out);
    std::fflush(out);
    return {answered, refused};
}

}  // namespace Cambuf
