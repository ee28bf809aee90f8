// The stand-in's descriptor calls, through the table a simulator may install.
#ifndef PLATFORM_GRALLOC_DESCRIPTOR_CALLS_H
#define PLATFORM_GRALLOC_DESCRIPTOR_CALLS_H

#include <sys/stat.h>

namespace GrallocHost {

int Fstat(int fd, struct stat* st);
int Close(int fd);

}  // namespace GrallocHost

#endif
