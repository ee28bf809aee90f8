/*
 * Checks and writes output paths with POSIX and stdio calls, turning errno into the returned
 * reason. Each function stands alone and keeps no state, so a path that passes a check can still
 * fail when written later.
 */
#include "writable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Cambuf {

std::string WhyNotWritable(const std::string& path)
{
    // Non-blocking, so that a FIFO without a reader answers instead of waiting.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    // ENOENT can also mean a missing parent folder; the creating open below then fails and reports
    // it.
    if (errno != ENOENT) {
        return std::strerror(errno);
    }
    // O_EXCL ensures that the unlink below follows only a file created here.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    ::unlink(path.c_str());
    return "";
}

std::string PrepareFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) == 0) {
        return "";
    }
    if (errno != EEXIST) {
        return std::strerror(errno);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return "exists and is not a folder";
    }
    return ::access(path.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
}

std::string WriteWholeFile(const std::string& path, const std::string& content)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Saved because fclose may change errno.
    int writeError = errno;
    // Buffered data may reach the disk only here, so a full disk can show up at close.
    if (std::fclose(file) != 0) {
        return std::strerror(errno);
    }
    return written ? "" : std::strerror(writeError);
}

}  // namespace Cambuf
