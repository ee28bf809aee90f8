// Host-only controls of the graphics allocator stand-in.
#ifndef PLATFORM_GRALLOC_HOST_H
#define PLATFORM_GRALLOC_HOST_H

#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace GrallocHost {

// The stand-in's own descriptor calls. A platform library cannot reach the
// camera buffer library's system-call seam, so a kernel simulator installs
// its handlers here as well; a null table or entry is the system call.
struct DescriptorCalls {
    int (*fstat)(int fd, struct stat* st);
    int (*close)(int fd);
};
// The table must outlive its installation.
void InstallDescriptorCalls(const DescriptorCalls* calls);

enum class AttrFailure {
    kStatus,     // AllocAttrBuffer returns the status and leaves the slot alone
    kEmptySlot,  // AllocAttrBuffer returns 0 but leaves the slot as it was
};

// Makes the next AllocAttrBuffer (or, persistent, every one) fail.
void FailAllocAttrBuffer(AttrFailure failure, int32_t status = -1, bool persistent = false);
// Forgets failures, counts and stored attributes.
void Reset();
uint32_t AllocAttrBufferCount();
// The record the last AllocAttrBuffer was given, as it came in: the header and
// the reserved words it announces (at most 1024).
std::vector<unsigned char> LastAllocAttrRecord();
// A descriptor of an attribute page made by AllocAttrBuffer.
bool IsAttrPage(int fd);
// The value stored under the attribute descriptor attrFd; false when none.
bool ReadAttr(int attrFd, unsigned int key, int* value);

}  // namespace GrallocHost

#endif
