// SPDX-License-Identifier: MIT
#include "ObjPieceQueue.h"

// Hands out piece indices in file order to the reading threads and lets the replaying thread wait
// until a given piece is read. One mutex guards the shared state: indices below m_claimed are
// handed out or passed over, those below m_released are done with, and a claim must fall less than
// m_ahead past m_released. A piece goes through claim, markRead and release, which moves this
// window on and brings back meshes for later claims.
CObjPieceQueue::CObjPieceQueue(std::size_t count, std::size_t ahead)
    : m_count(count), m_ahead(ahead), m_read(count, 0), m_superseded(count, 0) {}

// With m_released 10, m_ahead 6 and leave 3, index 12 can still be claimed but 13 cannot.
bool CObjPieceQueue::claim(bool wait, std::size_t& index, std::unique_ptr<CMesh>& spare, std::size_t leave) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Superseded pieces are marked read as they are passed over, so that a later wait for one
    // returns.
    for (;;) {
        while (m_claimed < m_count && m_superseded[m_claimed]) m_read[m_claimed++] = 1;
        if (m_abandoned || m_claimed >= m_count) return false;
        if (m_claimed + leave < m_released + m_ahead) {
            index = m_claimed++;
            if (!m_spares.empty()) {
                spare = std::move(m_spares.back());
                m_spares.pop_back();
            }
            return true;
        }
        if (!wait) return false;
        m_workReady.wait(lock);
    }
}

void CObjPieceQueue::markRead(std::size_t index) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_read[index] = 1;
    }
    // One wake-up is enough: only the replaying thread waits on m_pieceRead.
    m_pieceRead.notify_one();
}

bool CObjPieceQueue::isRead(std::size_t index) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_read[index] != 0;
}

void CObjPieceQueue::waitUntilRead(std::size_t index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pieceRead.wait(lock, [&] { return m_read[index] != 0; });
}

// False means nobody has taken the piece, so the caller must claim it rather than wait.
bool CObjPieceQueue::waitIfClaimed(std::size_t index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (index >= m_claimed) return false;
    m_pieceRead.wait(lock, [&] { return m_read[index] != 0; });
    return true;
}

// A piece already claimed is still read to its end; the mark only affects later claims.
void CObjPieceQueue::supersede(std::size_t first, std::size_t last) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = first; i <= last && i < m_count; ++i) m_superseded[i] = 1;
}

void CObjPieceQueue::release(std::size_t end, std::vector<std::unique_ptr<CMesh>>& spares, std::size_t readers) {
    std::size_t freed = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // No more spares than pieces left to claim: the rest go now, not at
        // the end of the load, when the mesh is whole and the peak of the
        // load's memory would take them too.
        std::size_t unclaimed = m_count - m_claimed;
        // Superseded pieces are never claimed, so they need no spare.
        for (std::size_t i = m_claimed; i < m_count; ++i)
            if (m_superseded[i]) --unclaimed;
        for (std::unique_ptr<CMesh>& spare : spares)
            if (spare && m_spares.size() < unclaimed) m_spares.push_back(std::move(spare));
        // Claims made since the last release can leave too many spares here.
        while (m_spares.size() > unclaimed) {
            spares.push_back(std::move(m_spares.back()));
            m_spares.pop_back();
        }
        if (end > m_released) {
            freed = end - m_released;
            m_released = end;
        }
    }
    spares.clear(); // the spares not kept, freed outside the lock
    for (std::size_t i = 0; i < freed && i < readers; ++i) m_workReady.notify_one();
}

void CObjPieceQueue::abandon() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
    }
    // Every waiter must wake to see m_abandoned and return false.
    m_workReady.notify_all();
}

void CObjPieceQueue::dropSpares() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_spares.clear();
}
