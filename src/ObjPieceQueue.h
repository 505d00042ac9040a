// SPDX-License-Identifier: MIT
// ObjPieceQueue.h - the order in which the pieces of a load are read: the
// threads claim them in file order, at most a window ahead of the replay,
// so that the pieces' own arrays never add up to a second copy of the mesh.
//
// Two signals, so that a piece read wakes only the replaying thread and a
// window moved on wakes only as many readers as it keeps busy: with a dozen
// threads, waking them all at every step kept the replaying thread waiting
// for the lock longer than it took to replay the pieces.
#ifndef TESSALOOM_OBJPIECEQUEUE_H
#define TESSALOOM_OBJPIECEQUEUE_H

#include "Mesh.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class CObjPieceQueue {
public:
    // count pieces; at most ahead of them claimed beyond the last released.
    CObjPieceQueue(std::size_t count, std::size_t ahead);

    CObjPieceQueue(const CObjPieceQueue&) = delete;
    CObjPieceQueue& operator=(const CObjPieceQueue&) = delete;

    // The next piece to read, with a spare mesh to read it into if one was
    // released, when the window allows one. wait: a reader thread waits
    // until one may be read; false when none is left or the queue was
    // abandoned. Without wait, false also when the window is full.
    // leave: only while at least that many more pieces stay within the
    // window after this one, for the readers.
    bool claim(bool wait, std::size_t& index, std::unique_ptr<CMesh>& spare, std::size_t leave = 0);
    // The claimed piece index is read: wakes the replaying thread.
    void markRead(std::size_t index);
    bool isRead(std::size_t index);
    // Waits until piece index, which has been claimed, is read.
    void waitUntilRead(std::size_t index);
    // Waits until piece index is read if it was claimed; false if it was not.
    bool waitIfClaimed(std::size_t index);
    // Pieces first to last are read elsewhere: never claimed, counted read.
    void supersede(std::size_t first, std::size_t last);
    // Pieces up to end (exclusive) are replayed: the window moves on, and
    // spares are kept for the pieces claimed next, no more of them than
    // pieces are left to claim (the others are freed). Wakes up to readers
    // waiting threads.
    void release(std::size_t end, std::vector<std::unique_ptr<CMesh>>& spares, std::size_t readers);
    // No piece is claimed any more; waiting readers return false.
    void abandon();
    void dropSpares();

private:
    std::mutex m_mutex;
    std::condition_variable m_pieceRead; // the replaying thread waits on it
    std::condition_variable m_workReady; // the readers wait on it
    const std::size_t m_count;
    const std::size_t m_ahead;
    std::vector<char> m_read;
    std::vector<char> m_superseded;
    std::size_t m_claimed = 0;
    std::size_t m_released = 0;
    // The meshes of replayed pieces (their face records moved out), for the
    // pieces read next: each thread clears one and fills it again, so that
    // the arrays are mapped once for the few pieces under way, not once a
    // piece, and unmapped only at the end.
    std::vector<std::unique_ptr<CMesh>> m_spares;
    bool m_abandoned = false;
};

#endif
