// The library's configuration file for a host test. A device ships one;
// without it the library applies its defaults but logs the missing file at
// every layout ("LoadMaxAllocBufSize<989>: load Config failed!", twice) and
// at its first allocation ("GetCmaBufSupport<47>: file open failed!").
// The default file holds exactly those defaults, so writing it changes no
// result, only the log. Write it before the first allocation: the heap
// settings are read once per process.
#ifndef PLATFORM_DEVSIM_DEFAULT_CONFIGURATION_H
#define PLATFORM_DEVSIM_DEFAULT_CONFIGURATION_H

#include <string>

namespace DevSim {

// {"MaxIonAllocBuffSize": "0x20000000", "CmaBufferSupport": 0,
//  "UseSysCachePgid": 0, "AiCoreUseApVa": 0}, with a final newline.
extern const char kDefaultConfiguration[];

// Where the library looks for the file on this host: the HAL repository
// (CAMBUF_HAL_REPOSITORY, or "/vendor/etc/camera" under the device root)
// followed by "/system/QORTBufferConfig.json".
std::string ConfigurationPath();

// Writes kDefaultConfiguration at ConfigurationPath(), folders included,
// unless a file is there already, which is kept. False when it cannot be
// written, with errno set.
bool WriteDefaultConfiguration();

}  // namespace DevSim

#endif
