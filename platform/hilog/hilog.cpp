/*
 * Formats log messages and delivers them to the live captures and, from the display level up, to
 * standard error and an optional file. HiLogPrintDict first checks the level and the capture count
 * without a lock, so an unwanted line costs little, then formats the text and takes the sink mutex
 * to deliver it. A capture registers itself when constructed and leaves when destroyed. It stores
 * its lines under its own mutex, which is taken after the sink mutex when a line is recorded.
 */
#include "hilog/log.h"
#include "hilog/log_capture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace HiLogHost {
namespace {

LogLevel LevelFromEnv()
{
    const char* env = std::getenv("HILOG_DISPLAY_LEVEL");
    if (env == nullptr || env[0] == '\0') {
        return LOG_WARN;
    }
    // The first letter alone decides, so "info" and "I" both give LOG_INFO. Other text is read as
    // a number: "6" gives LOG_ERROR, while "9" is out of range and "x" reads as 0, so both give
    // LOG_WARN.
    switch (env[0]) {
        case 'D': case 'd': return LOG_DEBUG;
        case 'I': case 'i': return LOG_INFO;
        case 'W': case 'w': return LOG_WARN;
        case 'E': case 'e': return LOG_ERROR;
        case 'F': case 'f': return LOG_FATAL;
        default: break;
    }
    int value = std::atoi(env);
    return (value >= LOG_DEBUG && value <= LOG_FATAL) ? static_cast<LogLevel>(value) : LOG_WARN;
}

struct Sinks {
    std::mutex mutex;
    std::vector<LogCapture*> captures;
    std::string filePath;
    Sinks()
    {
        const char* env = std::getenv("HILOG_FILE");
        if (env != nullptr) {
            filePath = env;
        }
    }
};

Sinks& GetSinks()
{
    static Sinks* sinks = new Sinks();  // outlives every static that logs at exit
    return *sinks;
}

std::atomic<int> g_displayLevel{LevelFromEnv()};
// Follows the size of the capture list, so that the early exit in HiLogPrintDict can test it
// without the sink mutex.
std::atomic<int> g_captureCount{0};
std::atomic<bool> g_stderrShown{true};

char LevelLetter(LogLevel level)
{
    // Indexed by the level itself. The levels start at 3, so three fillers come first and
    // LOG_WARN, 5, finds 'W'.
    static const char letters[] = "???DIWEF";
    return (level >= LOG_DEBUG && level <= LOG_FATAL) ? letters[level] : '?';
}

std::string LinePrefix(LogLevel level, const char* tag)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char prefix[128];
    // A long tag is cut so that the prefix fits the buffer; the message is appended separately and
    // is not shortened.
    std::snprintf(prefix, sizeof(prefix), "%02d-%02d %02d:%02d:%02d.%03ld %d %ld %c %s: ", local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(now.tv_usec / 1000),
                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)), LevelLetter(level), tag);
    return prefix;
}

}  // namespace

void SetDisplayLevel(LogLevel level)
{
    g_displayLevel.store(level, std::memory_order_relaxed);
}

LogLevel GetDisplayLevel()
{
    return static_cast<LogLevel>(g_displayLevel.load(std::memory_order_relaxed));
}

void SetStandardErrorShown(bool shown)
{
    g_stderrShown.store(shown, std::memory_order_relaxed);
}

void SetLogFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(GetSinks().mutex);
    GetSinks().filePath = path;
}

std::string FormatMessage(const char* fmt, va_list args)
{
    std::string plain;
    plain.reserve(std::strlen(fmt));
    for (const char* p = fmt; *p != '\0'; ++p) {
        plain.push_back(*p);
        if (*p != '%') {
            continue;
        }
        if (p[1] == '%') {
            // Both percent signs are copied and skipped together, so the second is not taken for
            // the start of a conversion: "%%{public}" keeps its braces.
            plain.push_back(*++p);
            continue;
        }
        for (const char* flag : {"{public}", "{private}"}) {
            size_t len = std::strlen(flag);
            if (std::strncmp(p + 1, flag, len) == 0) {
                // This leaves p on the closing brace, and the loop's own step moves past it:
                // "%{public}u" becomes "%u".
                p += len;
                break;
            }
        }
    }
    va_list copy;
    // Formatting uses up a va_list, so the first pass works on a copy and leaves args for a
    // possible second pass.
    va_copy(copy, args);
    char small[512];
    int needed = std::vsnprintf(small, sizeof(small), plain.c_str(), copy);
    va_end(copy);
    if (needed < 0) {
        return "<format error>";
    }
    // The needed length leaves out the terminator: 511 characters still fit the 512 bytes, while
    // 512 take the second pass.
    if (static_cast<size_t>(needed) < sizeof(small)) {
        return std::string(small, static_cast<size_t>(needed));
    }
    // One extra character gives vsnprintf room for its terminator; the resize below drops it
    // again.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), plain.c_str(), args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<CapturedLine> lines;
};

LogCapture::LogCapture() : m_state(new State())
{
    std::lock_guard<std::mutex> lock(GetSinks().mutex);
    GetSinks().captures.push_back(this);
    g_captureCount.fetch_add(1, std::memory_order_relaxed);
}

LogCapture::~LogCapture()
{
    {
        // Lines are recorded under this mutex, so once the capture is off the list and the lock is
        // released, no logging thread can still be using m_state, and it can be deleted.
        std::lock_guard<std::mutex> lock(GetSinks().mutex);
        auto& captures = GetSinks().captures;
        captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
        g_captureCount.fetch_sub(1, std::memory_order_relaxed);
    }
    delete m_state;
}

std::vector<CapturedLine> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lines;
}

std::vector<CapturedLine> LogCapture::Matching(const std::string& fragment) const
{
    std::vector<CapturedLine> found;
    // Lines returns a copy, so the search runs without the lock and other threads can go on
    // recording.
    for (auto& line : Lines()) {
        if (line.text.find(fragment) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

bool LogCapture::Contains(const std::string& fragment) const
{
    return Count(fragment) > 0;
}

size_t LogCapture::Count(const std::string& fragment) const
{
    return Matching(fragment).size();
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->lines.clear();
}

void LogCapture::Record(CapturedLine line)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->lines.push_back(std::move(line));
}

}  // namespace HiLogHost

extern "C" int HiLogPrintDict(LogType, LogLevel level, unsigned int domain, const char* tag,
                              const HiLogDictRecord* dict, const char* fmt, ...)
{
    using namespace HiLogHost;
    // The level governs display only; a live capture receives lines below it as well.
    bool display = level >= g_displayLevel.load(std::memory_order_relaxed);
    if (!display && g_captureCount.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    va_list args;
    va_start(args, fmt);
    // Formatted before the sink mutex is taken, so other threads do not wait for it.
    std::string text = FormatMessage(fmt, args);
    va_end(args);

    Sinks& sinks = GetSinks();
    // Held until the line is written everywhere, so lines from different threads do not mix and
    // keep the same order in the captures and the outputs. Nothing called under it may log, as
    // that would lock the mutex twice.
    std::lock_guard<std::mutex> lock(sinks.mutex);
    for (LogCapture* capture : sinks.captures) {
        capture->Record({level, domain, tag, text, dict != nullptr ? *dict : HiLogDictRecord{0, 0}});
    }
    if (display) {
        std::string line = LinePrefix(level, tag) + text + "\n";
        if (g_stderrShown.load(std::memory_order_relaxed)) {
            std::fputs(line.c_str(), stderr);
        }
        if (!sinks.filePath.empty()) {
            // Opened and closed for each line, so the line has left the stdio buffer when the call
            // returns. If the file cannot be opened, the line is skipped there.
            if (FILE* file = std::fopen(sinks.filePath.c_str(), "a")) {
                std::fputs(line.c_str(), file);
                std::fclose(file);
            }
        }
    }
    // The length of the message without the prefix; a line nobody wanted returned 0 earlier.
    return static_cast<int>(text.size());
}
