// A hash table in one flat array (open addressing, linear probing), for the mesh work's many
// small keys: edges, grid cells, triangles. A node-based map spends most of a large scan's time
// and memory on allocating and chasing its nodes; this one allocates once per doubling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Mixes the bits of a 64-bit value so that nearby keys land far apart (the splitmix64 finaliser).
inline uint64_t mix_bits(uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return h;
}

// Key needs ==, Hash gives a uint64_t for a key; no key is ever removed.
template <typename Key, typename Value, typename Hash>
class flat_table {
public:
    // Room for about expected entries before the first doubling.
    explicit flat_table(size_t expected = 0) { rebuild(capacity_for(expected)); }

    // The value of key, inserted with value_if_new when it is not there yet; and whether it was new.
    std::pair<Value *, bool> insert(const Key &key, const Value &value_if_new) {
        if ((size_ + 1) * 10 > slots_.size() * 7) rebuild(slots_.size() * 2);
        size_t i = find_slot(key);
        if (slots_[i].used) return {&slots_[i].value, false};
        slots_[i] = {key, value_if_new, true};
        size_++;
        return {&slots_[i].value, true};
    }

    // The value of key, or null.
    Value *find(const Key &key) {
        size_t i = find_slot(key);
        return slots_[i].used ? &slots_[i].value : nullptr;
    }
    const Value *find(const Key &key) const { return const_cast<flat_table *>(this)->find(key); }

    size_t size() const { return size_; }

    template <typename F>
    void for_each(F f) const {
        for (const auto &s : slots_)
            if (s.used) f(s.key, s.value);
    }

private:
    struct slot {
        Key key{};
        Value value{};
        bool used = false;
    };
    std::vector<slot> slots_;
    size_t size_ = 0;

    static size_t capacity_for(size_t expected) {
        size_t c = 16;
        while (c * 7 < expected * 10) c *= 2;
        return c;
    }

    size_t find_slot(const Key &key) const {
        const size_t mask = slots_.size() - 1;
        size_t i = static_cast<size_t>(mix_bits(Hash{}(key))) & mask;
        while (slots_[i].used && !(slots_[i].key == key)) i = (i + 1) & mask;
        return i;
    }

    void rebuild(size_t capacity) {
        std::vector<slot> old = std::move(slots_);
        slots_.assign(capacity, slot{});
        for (auto &s : old)
            if (s.used) slots_[find_slot(s.key)] = std::move(s);
    }
};
