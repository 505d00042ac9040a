// SPDX-License-Identifier: MIT
// VectorTrim.h - trimming a std::vector's storage to exactly its size.
#ifndef TESSALOOM_VECTORTRIM_H
#define TESSALOOM_VECTORTRIM_H

#include <iterator>
#include <utility>
#include <vector>

// Afterwards capacity() == size(). A vector that is already exact is left
// alone: nothing to gain from a copy (a load sizes its arrays exactly for most
// files). Elements are moved, not copied, so a face's index lists change hands
// without being allocated and copied again.
template <typename T>
void shrinkExactly(std::vector<T>& items) {
    if (items.capacity() == items.size()) return;
    std::vector<T> exact;
    exact.reserve(items.size());
    std::move(items.begin(), items.end(), std::back_inserter(exact));
    items.swap(exact);
}

#endif
