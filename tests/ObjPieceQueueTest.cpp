// SPDX-License-Identifier: MIT
// The order in which a load's pieces are read: claimed in file order, never
// more than the window ahead of the replay, superseded pieces skipped, and
// every waiting reader released when the queue is abandoned.
#include "ObjPieceQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The pieces a thread may claim now, without waiting, in the order given.
std::vector<std::size_t> claimAll(CObjPieceQueue& queue) {
    std::vector<std::size_t> claimed;
    std::size_t index = 0;
    std::unique_ptr<CMesh> spare;
    while (queue.claim(false, index, spare)) claimed.push_back(index);
    return claimed;
}

TEST(ObjPieceQueue, ClaimsInFileOrderWithinTheWindow) {
    CObjPieceQueue queue(10, 3);
    EXPECT_EQ(claimAll(queue), (std::vector<std::size_t>{0, 1, 2}));
    std::vector<std::unique_ptr<CMesh>> none;
    queue.release(1, none, 1);
    EXPECT_EQ(claimAll(queue), (std::vector<std::size_t>{3}));
    // Superseded pieces are never claimed and count as read.
    queue.supersede(4, 5);
    queue.release(4, none, 1);
    EXPECT_EQ(claimAll(queue), (std::vector<std::size_t>{6}));
    EXPECT_TRUE(queue.isRead(4));
    EXPECT_TRUE(queue.isRead(5));
    EXPECT_FALSE(queue.isRead(6));
    queue.release(10, none, 1);
    EXPECT_EQ(claimAll(queue), (std::vector<std::size_t>{7, 8, 9}));
    EXPECT_TRUE(claimAll(queue).empty());
}

// The replaying thread claims a piece only while the window keeps room for
// the readers: with 2 to leave in a window of 5, it gets a piece only while
// two more stay claimable after it, and what it leaves the readers claim.
TEST(ObjPieceQueue, AClaimThatLeavesRoomStopsShortOfTheWindow) {
    CObjPieceQueue queue(10, 5);
    std::size_t index = 0;
    std::unique_ptr<CMesh> spare;
    std::vector<std::size_t> claimed;
    while (queue.claim(false, index, spare, 2)) claimed.push_back(index);
    EXPECT_EQ(claimed, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(claimAll(queue), (std::vector<std::size_t>{3, 4}));
    std::vector<std::unique_ptr<CMesh>> none;
    // Pieces 3 to 7 in the window now: the claim of 5 leaves 6 and 7.
    queue.release(3, none, 1);
    ASSERT_TRUE(queue.claim(false, index, spare, 2));
    EXPECT_EQ(index, 5u);
    EXPECT_FALSE(queue.claim(false, index, spare, 2));
    EXPECT_EQ(claimAll(queue), (std::vector<std::size_t>{6, 7}));
    // Leaving as many as the window holds, nothing is claimed.
    queue.release(8, none, 1);
    EXPECT_FALSE(queue.claim(false, index, spare, 5));
    EXPECT_EQ(claimAll(queue), (std::vector<std::size_t>{8, 9}));
}

TEST(ObjPieceQueue, ReleasedMeshesAreHandedToTheNextClaims) {
    CObjPieceQueue queue(4, 1);
    std::size_t index = 0;
    std::unique_ptr<CMesh> spare;
    ASSERT_TRUE(queue.claim(false, index, spare));
    EXPECT_FALSE(spare);
    std::vector<std::unique_ptr<CMesh>> spares;
    spares.emplace_back(new CMesh);
    spares.emplace_back(nullptr); // a piece whose mesh was dropped
    const CMesh* const released = spares.front().get();
    queue.release(1, spares, 1);
    EXPECT_TRUE(spares.empty());
    ASSERT_TRUE(queue.claim(false, index, spare));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(spare.get(), released);
    queue.dropSpares();
    std::unique_ptr<CMesh> next;
    spares.emplace_back(new CMesh);
    queue.release(2, spares, 1);
    queue.dropSpares();
    ASSERT_TRUE(queue.claim(false, index, next));
    EXPECT_FALSE(next);
}

// Spares beyond the pieces left to claim are freed at once, not kept to the
// end of the load, where the whole mesh is there too; superseded pieces are
// never claimed, so they need none.
TEST(ObjPieceQueue, NoMoreSparesAreKeptThanPiecesAreLeft) {
    CObjPieceQueue queue(5, 5);
    std::size_t index = 0;
    std::unique_ptr<CMesh> spare;
    ASSERT_TRUE(queue.claim(false, index, spare));
    ASSERT_TRUE(queue.claim(false, index, spare));
    queue.supersede(4, 4);
    std::vector<std::unique_ptr<CMesh>> spares;
    for (int i = 0; i < 4; ++i) spares.emplace_back(new CMesh);
    const CMesh* const first = spares[0].get();
    const CMesh* const second = spares[1].get();
    queue.release(2, spares, 1);
    EXPECT_TRUE(spares.empty());
    // Pieces 2 and 3 are left (4 is read elsewhere): two spares, the first
    // ones released, the last kept handed out first.
    std::unique_ptr<CMesh> next;
    ASSERT_TRUE(queue.claim(false, index, next));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(next.get(), second);
    ASSERT_TRUE(queue.claim(false, index, next));
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(next.get(), first);
    EXPECT_FALSE(queue.claim(false, index, next));
    // Nothing left to claim: whatever is released now is freed.
    spares.emplace_back(new CMesh);
    queue.release(4, spares, 1);
    EXPECT_TRUE(spares.empty());
}

// Readers wait for the window to move and for nothing else; the replaying
// thread waits for a piece read on another thread; abandoning releases the
// readers still waiting, and no piece is claimed after it.
TEST(ObjPieceQueue, ReadersAndTheReplayWaitForEachOther) {
    const std::size_t count = 200;
    CObjPieceQueue queue(count, 4);
    std::vector<std::atomic<int>> reads(count);
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r)
        readers.emplace_back([&] {
            std::size_t index = 0;
            std::unique_ptr<CMesh> spare;
            while (queue.claim(true, index, spare)) {
                ++reads[index];
                queue.markRead(index);
            }
        });
    std::vector<std::unique_ptr<CMesh>> none;
    const std::size_t replayed = count / 2;
    for (std::size_t index = 0; index < replayed; ++index) {
        queue.waitUntilRead(index);
        EXPECT_EQ(reads[index].load(), 1) << index;
        // No piece beyond the window was claimed meanwhile.
        for (std::size_t later = index + 4; later < count; ++later) EXPECT_EQ(reads[later].load(), 0) << later;
        queue.release(index + 1, none, 6);
    }
    queue.abandon();
    for (std::thread& reader : readers) reader.join();
    std::size_t claimedAfter = 0;
    for (std::size_t index = replayed; index < count; ++index) claimedAfter += reads[index].load() != 0;
    EXPECT_LE(claimedAfter, 4u);
    std::size_t index = 0;
    std::unique_ptr<CMesh> spare;
    EXPECT_FALSE(queue.claim(false, index, spare));
    for (std::size_t i = replayed; i < count; ++i) EXPECT_EQ(queue.waitIfClaimed(i), reads[i].load() != 0) << i;
}

} // namespace
