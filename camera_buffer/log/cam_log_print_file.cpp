/*
 * Appends one formatted line to a log file whose name carries the current month, day, hour and
 * minute, so output moves to a new file each minute. The file is opened and closed on every call,
 * and no state is kept between calls. A negative result means formatting failed; a file that
 * cannot be opened yields 0, as a successful close does.
 */
#include <cstdarg>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

#include "camera_buffer_log_api.h"
#include "device_path.h"
#include "log/osa.h"
#include "securec.h"

namespace {
constexpr size_t LINE_CAPACITY = 512;
constexpr size_t PATH_CAPACITY = 128;
}  // namespace

int32_t CamLogPrintFile(const char* format, ...)
{
    char line[LINE_CAPACITY] = {0};
    timeval now{};
    tm local{};
    int length = 0;
    bool clockRead = HalCamera::Os::Osa::GetTimeOfDay(&now) == 0 && localtime_r(&now.tv_sec, &local) != nullptr;
    // Without a clock reading the line has no prefix or leading newline, and local stays zeroed,
    // so the file name becomes camera_01_00_00_00.log.
    if (clockRead) {
        length = snprintf_s(line, sizeof(line), sizeof(line) - 1, "\n%02d-%02d %02d:%02d:%02d.%06ld  %d %d ",
                            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                            static_cast<long>(now.tv_usec), static_cast<int>(getpid()),
                            static_cast<int>(syscall(SYS_gettid)));
        if (length < 0) {
            return length;
        }
    }
    va_list args;
    va_start(args, format);
    // Too long a message is cut to the space behind the prefix, so length + appended stays at most
    // 511.
    int appended = vsnprintf_truncated_s(line + length, sizeof(line) - static_cast<size_t>(length), format, args);
    va_end(args);
    if (appended < 0) {
        return appended;
    }
    char path[PATH_CAPACITY] = {0};
    if (snprintf_s(path, sizeof(path), sizeof(path) - 1, "/data/vendor/camera/camera_%02d_%02d_%02d_%02d.log",
                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min) < 0) {
        return -1;
    }
    FILE* file = std::fopen(GetDevicePath(path).c_str(), "ab+");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(line, 1, static_cast<size_t>(length + appended), file);
    return std::fclose(file);
}
