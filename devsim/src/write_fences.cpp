#include "write_fences.h"

#include <sys/stat.h>

#include <chrono>

#include "devsim/simulator.h"
#include "object_table.h"

namespace DevSim {
namespace Detail {

WriteFences& WriteFences::Get()
{
    static WriteFences fences;
    return fences;
}

void WriteFences::Begin(ino_t buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.insert(buffer);
}

void WriteFences::End(ino_t buffer)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pending.find(buffer);
        if (it != m_pending.end()) {
            m_pending.erase(it);
        }
    }
    m_ended.notify_all();
}

bool WriteFences::Pending(const pollfd* fds, nfds_t count) const
{
    for (nfds_t i = 0; i < count; ++i) {
        struct stat st {};
        if ((fds[i].events & POLLIN) != 0 && ::fstat(fds[i].fd, &st) == 0 && m_pending.count(st.st_ino) != 0) {
            return true;
        }
    }
    return false;
}

int WriteFences::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto ended = [&] { return !Pending(fds, count); };
        if (timeoutMs < 0) {
            m_ended.wait(lock, ended);
        } else if (!m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
            return 0;
        }
    }
    return ::poll(fds, count, timeoutMs < 0 ? -1 : 0);
}

}  // namespace Detail

bool Simulator::BeginDeviceWrite(int fd)
{
    struct stat st {};
    if (Detail::ObjectTable::Get().FindBufferByDescriptorInode(fd) == nullptr || ::fstat(fd, &st) != 0) {
        return false;
    }
    Detail::WriteFences::Get().Begin(st.st_ino);
    return true;
}

bool Simulator::EndDeviceWrite(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    Detail::WriteFences::Get().End(st.st_ino);
    return true;
}

}  // namespace DevSim
