// IdMap: a map from node id to a value, in the shape of the std::unordered_map it stands in
// for, at a fraction of its memory. Entries sit in blocks that never move (as a node-based
// map's do: a reference or pointer to an entry stays valid until that entry is erased or the
// map cleared), and a flat open-addressing table of 4-byte entry numbers finds them. Where a
// node-based map pays a heap chunk per entry (value, next pointer, cached hash: 64 bytes for
// an id and a string) plus a bucket pointer, this pays the entry and 5-11 bytes of table.
//
// Iteration visits the live entries in the order they were first inserted (an erased entry
// leaves a hole that iteration skips; inserting its key again appends it anew). Nothing may
// read meaning into that order either: callers that need one sort.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vesk/graph/records.hpp"

namespace vesk::graph {

template <class V>
class IdMap {
 public:
  using key_type = NodeId;
  using mapped_type = V;
  using value_type = std::pair<const NodeId, V>;
  using size_type = size_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;
  // An id's home slot is the top bits of id * kMix.
  static constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;

  template <bool Const>
  class Iter {
   public:
    using Map = std::conditional_t<Const, const IdMap, IdMap>;
    using value_type = IdMap::value_type;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iter() = default;
    Iter(Map* m, size_t i) : m_(m), i_(i) {}
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& o) : m_(o.m_), i_(o.i_) {}  // NOLINT: iterator to const_iterator

    reference operator*() const { return m_->entry(i_); }
    pointer operator->() const { return &m_->entry(i_); }
    Iter& operator++() {
      i_ = m_->next_live(i_ + 1);
      return *this;
    }
    Iter operator++(int) {
      Iter t = *this;
      ++*this;
      return t;
    }
    template <bool C>
    bool operator==(const Iter<C>& o) const {
      return i_ == o.i_;
    }
    size_t index() const { return i_; }

   private:
    friend class IdMap;
    template <bool>
    friend class Iter;
    Map* m_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  // What extract hands out: the entry's key and value, to re-insert under another key.
  struct node_type {
    std::optional<std::pair<NodeId, V>> kv;
    bool empty() const { return !kv; }
    explicit operator bool() const { return kv.has_value(); }
    NodeId& key() { return kv->first; }
    V& mapped() { return kv->second; }
  };

  IdMap() = default;
  IdMap(std::initializer_list<std::pair<NodeId, V>> kvs) {
    for (const auto& [k, v] : kvs) try_emplace(k, v);
  }
  IdMap(const IdMap& o) { copy_from(o); }
  IdMap(IdMap&& o) noexcept { swap(o); }
  IdMap& operator=(const IdMap& o) {
    if (this != &o) {
      clear();
      copy_from(o);
    }
    return *this;
  }
  IdMap& operator=(IdMap&& o) noexcept {
    if (this != &o) {
      clear();
      swap(o);
    }
    return *this;
  }
  ~IdMap() { clear(); }

  void swap(IdMap& o) noexcept {
    std::swap(blocks_, o.blocks_);
    std::swap(table_, o.table_);
    std::swap(dead_, o.dead_);
    std::swap(used_, o.used_);
    std::swap(live_, o.live_);
  }

  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  // Entry numbers ever used, the erased among them: with live(i) and entry(i) it lets a
  // caller cut the map into ranges to scan side by side.
  size_t entry_count() const { return used_; }
  bool live(size_t i) const { return dead_.empty() || !dead_[i]; }
  const value_type& entry(size_t i) const { return *slot_ptr(i); }
  value_type& entry(size_t i) { return *slot_ptr(i); }

  iterator begin() { return {this, next_live(0)}; }
  iterator end() { return {this, used_}; }
  const_iterator begin() const { return {this, next_live(0)}; }
  const_iterator end() const { return {this, used_}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  iterator find(NodeId k) { return {this, lookup(k)}; }
  const_iterator find(NodeId k) const { return {this, lookup(k)}; }
  bool contains(NodeId k) const { return lookup(k) != used_; }
  size_t count(NodeId k) const { return contains(k) ? 1 : 0; }

  V& at(NodeId k) {
    size_t i = lookup(k);
    if (i == used_) throw std::out_of_range("IdMap::at");
    return entry(i).second;
  }
  const V& at(NodeId k) const {
    size_t i = lookup(k);
    if (i == used_) throw std::out_of_range("IdMap::at");
    return entry(i).second;
  }
  V& operator[](NodeId k) { return try_emplace(k).first->second; }

  template <class... A>
  std::pair<iterator, bool> try_emplace(NodeId k, A&&... a) {
    if (size_t i = lookup(k); i != used_) return {{this, i}, false};
    return {{this, append(k, std::forward<A>(a)...)}, true};
  }
  template <class... A>
  std::pair<iterator, bool> emplace(NodeId k, A&&... a) {
    return try_emplace(k, std::forward<A>(a)...);
  }
  std::pair<iterator, bool> insert(std::pair<NodeId, V> kv) {
    return try_emplace(kv.first, std::move(kv.second));
  }
  iterator insert(node_type&& n) {
    if (!n.kv) return end();
    return try_emplace(n.kv->first, std::move(n.kv->second)).first;
  }
  template <class M>
  std::pair<iterator, bool> insert_or_assign(NodeId k, M&& v) {
    auto r = try_emplace(k, std::forward<M>(v));
    if (!r.second) r.first->second = std::forward<M>(v);
    return r;
  }

  size_t erase(NodeId k) {
    size_t i = lookup(k);
    if (i == used_) return 0;
    drop(i);
    return 1;
  }
  iterator erase(const_iterator it) {
    size_t i = it.i_;
    drop(i);
    return {this, next_live(i + 1)};
  }
  iterator erase(iterator it) { return erase(const_iterator(it)); }
  node_type extract(NodeId k) {
    node_type n;
    size_t i = lookup(k);
    if (i == used_) return n;
    n.kv.emplace(k, std::move(entry(i).second));
    drop(i);
    return n;
  }

  void clear() {
    for (size_t i = 0; i < used_; ++i) slot_ptr(i)->~value_type();
    for (size_t b = 0; b < blocks_.size(); ++b)
      ::operator delete(blocks_[b], std::align_val_t{alignof(value_type)});
    blocks_.clear();
    blocks_.shrink_to_fit();
    table_.clear();
    table_.shrink_to_fit();
    dead_.clear();
    dead_.shrink_to_fit();
    used_ = live_ = 0;
  }

  // Room in the table for n entries without a rehash (entries themselves never move).
  void reserve(size_t n) {
    if (n > max_live(table_.size())) rehash(table_for(n));
  }
  size_t bucket_count() const { return table_.size(); }
  // Entries the blocks have room for, and the blocks' count (for memory figures).
  size_t capacity() const {
    size_t b = blocks_.size();
    if (b == 0) return 0;
    return b <= kGrown ? size_t{8} << (b - 1) : kHead + (b - kGrown) * kFixed;
  }
  size_t block_count() const { return blocks_.size(); }

  // Equal when both hold the same keys with equal values, whatever the order.
  friend bool operator==(const IdMap& a, const IdMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
      auto it = b.find(k);
      if (it == b.end() || !(it->second == v)) return false;
    }
    return true;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // Blocks 0..kGrown-1 grow 8, 8, 16, ... 1024 entries (2048 in all); every later block
  // holds kFixed, so a big map wastes at most one block's tail.
  static constexpr size_t kGrown = 9, kHead = 2048, kFixed = 1024;

  static size_t block_size(size_t b) { return b == 0 ? 8 : b < kGrown ? size_t{8} << (b - 1) : kFixed; }
  value_type* slot_ptr(size_t i) const {
    size_t b, off;
    if (i < 8) {
      b = 0, off = i;
    } else if (i < kHead) {
      b = static_cast<size_t>(std::bit_width(i >> 3));
      off = i - (size_t{8} << (b - 1));
    } else {
      b = kGrown + (i - kHead) / kFixed;
      off = (i - kHead) % kFixed;
    }
    return static_cast<value_type*>(blocks_[b]) + off;
  }

  // Table sizes are powers of two filled to at most three quarters.
  static size_t max_live(size_t cap) { return cap - cap / 4; }
  static size_t table_for(size_t n) {
    size_t cap = 8;
    while (max_live(cap) < n) cap *= 2;
    return cap;
  }
  size_t home(NodeId k) const {
    // Ids are digests, but tests and hand-made graphs use small ones: mix before masking.
    return static_cast<size_t>((k * kMix) >> (64 - std::countr_zero(table_.size())));
  }

  size_t lookup(NodeId k) const {
    if (table_.empty()) return used_;
    const size_t mask = table_.size() - 1;
    for (size_t s = home(k);; s = (s + 1) & mask) {
      uint32_t e = table_[s];
      if (e == kEmpty) return used_;
      if (slot_ptr(e)->first == k) return e;
    }
  }

  void place(uint32_t e) {
    const size_t mask = table_.size() - 1;
    size_t s = home(slot_ptr(e)->first);
    while (table_[s] != kEmpty) s = (s + 1) & mask;
    table_[s] = e;
  }
  void rehash(size_t cap) {
    table_.assign(cap, kEmpty);
    for (size_t i = 0; i < used_; ++i)
      if (live(i)) place(static_cast<uint32_t>(i));
  }

  template <class... A>
  size_t append(NodeId k, A&&... a) {
    if (used_ >= kEmpty - 1) throw std::length_error("IdMap");
    if (live_ + 1 > max_live(table_.size())) rehash(table_for(live_ + 1));
    size_t i = used_;
    if (i == capacity()) {
      size_t n = block_size(blocks_.size());
      blocks_.push_back(::operator new(n * sizeof(value_type), std::align_val_t{alignof(value_type)}));
    }
    ::new (slot_ptr(i)) value_type(std::piecewise_construct, std::forward_as_tuple(k),
                                   std::forward_as_tuple(std::forward<A>(a)...));
    ++used_;
    ++live_;
    if (!dead_.empty()) dead_.push_back(false);
    place(static_cast<uint32_t>(i));
    return i;
  }

  // Takes entry i out of the table (shifting later entries of its run back, so no marker is
  // left in the table) and marks it dead; its value is emptied now, its slot at clear().
  void drop(size_t i) {
    const size_t mask = table_.size() - 1;
    size_t s = home(slot_ptr(i)->first);
    while (table_[s] != i) s = (s + 1) & mask;
    for (size_t j = (s + 1) & mask; table_[j] != kEmpty; j = (j + 1) & mask) {
      size_t h = home(slot_ptr(table_[j])->first);
      // Entry j may move back to the hole at s when its home is not in (s, j].
      bool stays = s <= j ? (s < h && h <= j) : (s < h || h <= j);
      if (!stays) {
        table_[s] = table_[j];
        s = j;
      }
    }
    table_[s] = kEmpty;
    if (dead_.empty()) dead_.assign(used_, false);
    dead_[i] = true;
    slot_ptr(i)->second = V{};
    --live_;
  }

  size_t next_live(size_t i) const {
    if (dead_.empty()) return i < used_ ? i : used_;
    while (i < used_ && dead_[i]) ++i;
    return i;
  }

  void copy_from(const IdMap& o) {
    if (o.live_ > 0) reserve(o.live_);
    for (const auto& [k, v] : o) try_emplace(k, v);
  }

  std::vector<void*> blocks_;
  std::vector<uint32_t> table_;
  std::vector<bool> dead_;  // empty until the first erase
  size_t used_ = 0, live_ = 0;
};

}  // namespace vesk::graph
