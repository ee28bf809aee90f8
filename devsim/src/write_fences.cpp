/*
 * Holds back polls for reading on a simulated buffer while a device write to it is in flight.
 * BeginDeviceWrite and EndDeviceWrite resolve a descriptor to a buffer identity and add or remove
 * one entry in the shared pending set. Poll sleeps on the condition variable until none of its
 * descriptors polled for POLLIN is in that set, then asks the real poll.
 */
#include "write_fences.h"

#include <chrono>

#include "object_table.h"

namespace DevSim {
namespace Detail {

WriteFences& WriteFences::Get()
{
    static WriteFences fences;
    return fences;
}

void WriteFences::Begin(const InodeId& buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.insert(buffer);
}

void WriteFences::End(const InodeId& buffer)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Erasing through the iterator removes a single entry; erasing by key would end every
        // overlapping write of the buffer. Two Begins therefore need two Ends, and an End without
        // a Begin changes nothing.
        auto it = m_pending.find(buffer);
        if (it != m_pending.end()) {
            m_pending.erase(it);
        }
    }
    m_ended.notify_all();
}

// Runs as Poll's wait predicate with m_mutex already held, so it must not lock again.
bool WriteFences::Pending(const pollfd* fds, nfds_t count) const
{
    if (m_pending.empty()) {
        return false;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if ((fds[i].events & POLLIN) != 0 && m_pending.count(IdOf(fds[i].fd)) != 0) {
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

namespace {

// The identity of a DMA-buf of the simulator; invalid for any other file.
InodeId BufferIdOf(int fd)
{
    InodeId id = IdOf(fd);
    Detail::ObjectRef object = id.IsValid() ? Detail::ObjectTable::Get().FindByInode(id) : nullptr;
    return object != nullptr && object->IsBuffer() ? id : InodeId{};
}

}  // namespace

bool Simulator::BeginDeviceWrite(int fd)
{
    InodeId id = BufferIdOf(fd);
    if (!id.IsValid()) {
        return false;
    }
    Detail::WriteFences::Get().Begin(id);
    return true;
}

bool Simulator::EndDeviceWrite(int fd)
{
    InodeId id = BufferIdOf(fd);
    if (!id.IsValid()) {
        return false;
    }
    Detail::WriteFences::Get().End(id);
    return true;
}

}  // namespace DevSim
