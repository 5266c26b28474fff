// An array that grows a fixed chunk at a time and never moves what it holds.
//
// The size tree keeps hundreds of thousands of directory nodes. In one
// contiguous vector they would be copied at every doubling (the old and the
// new array both held at that moment) and the last doubling would make room
// far past the node budget; here the memory held is what the elements need,
// rounded up to one chunk, and nothing is ever copied.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace mvengine::aggregate {

template <class T, std::size_t ChunkElements>
class ChunkedArray {
    static_assert(ChunkElements > 0);

public:
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Elements there is room for without a new chunk.
    std::size_t capacity() const noexcept { return chunks_.size() * ChunkElements; }

    T& operator[](std::size_t index) noexcept { return chunks_[index / ChunkElements][index % ChunkElements]; }
    const T& operator[](std::size_t index) const noexcept {
        return chunks_[index / ChunkElements][index % ChunkElements];
    }

    T& push_back(T value) {
        if (size_ == capacity()) {
            chunks_.reserve(chunks_.size() + 1);  // so that the push below cannot fail
            chunks_.push_back(std::make_unique<T[]>(ChunkElements));
        }
        T& slot = (*this)[size_];
        slot = std::move(value);
        ++size_;
        return slot;
    }

    // Drops every element and gives their memory back.
    void clear() noexcept {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

    template <class Visit>
    void for_each(Visit&& visit) {
        for (std::size_t i = 0; i < size_; ++i) visit((*this)[i]);
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace mvengine::aggregate
