/*
 * Supplies a fixed JSON configuration and puts it under the repository path, leaving a file that
 * is already there as it is.
 */
#include "devsim/default_configuration.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "hal_repository_path.h"

namespace DevSim {

const char kDefaultConfiguration[] =
    "{\"MaxIonAllocBuffSize\": \"0x20000000\", \"CmaBufferSupport\": 0, \"UseSysCachePgid\": 0, "
    "\"AiCoreUseApVa\": 0}\n";

std::string ConfigurationPath()
{
    return GetHalRepositoryPath() + "/system/QORTBufferConfig.json";
}

bool WriteDefaultConfiguration()
{
    std::string path = ConfigurationPath();
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) {
        errno = error.value();
        return false;
    }
    // The "x" makes the open fail with EEXIST when the path exists, so a file that appears after
    // the stat above is not truncated.
    FILE* file = std::fopen(path.c_str(), "wx");
    if (file == nullptr) {
        return errno == EEXIST;  // written meanwhile by someone else: kept as well
    }
    size_t length = std::strlen(kDefaultConfiguration);
    bool written = std::fwrite(kDefaultConfiguration, 1, length, file) == length;
    // fclose may change errno, so the write's error is saved first; a failed write reports that
    // one, a failed close alone its own.
    int err = errno;
    bool closed = std::fclose(file) == 0;
    err = written ? errno : err;
    if (!written || !closed) {
        std::remove(path.c_str());  // no half-written file for the library to read
        errno = err;
        return false;
    }
    return true;
}

}  // namespace DevSim
