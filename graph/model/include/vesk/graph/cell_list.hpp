// A vector-like list that holds its first element inline and moves to a heap block only from
// the second on: an edge's cell list (records.hpp's CellList).
//
// Why: nearly every edge carries exactly one EVIDENCE cell, and a std::vector gave each edge a
// heap chunk of its own for it (48 bytes with the allocator's header) beside the vector's 24.
// Inline, that one cell costs 16 bytes more in the edge and no allocation.
//
// How long references live: as in a std::vector, pointers, references and iterators into the
// list stay valid until it grows past capacity() (the first spill moves the inline element
// too), shrink_to_fit, insert/erase at or before them, assignment or destruction. Unlike a
// vector's, an inline element also moves when the list itself moves: a pointer into an edge's
// cells does not outlive the edge moving (its vector growing, a sort). A move leaves the
// source empty. Not thread-safe for writers, like any record.
//
// It is a template only so that records.hpp can include it before it defines Cell.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk::graph {

template <class T>
class InlineFirstList {
  // Moves never throw, so growing can move elements without a way back.
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);

 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  InlineFirstList() noexcept {}
  InlineFirstList(std::initializer_list<T> il) { fill(il.begin(), il.end()); }
  InlineFirstList(const std::vector<T>& v) { fill(v.begin(), v.end()); }
  // Moves the elements (the vector's block cannot be adopted) and leaves `v` empty.
  InlineFirstList(std::vector<T>&& v) {
    fill(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.clear();
  }
  template <std::input_iterator It>
  InlineFirstList(It first, It last) {
    fill(first, last);
  }
  InlineFirstList(const InlineFirstList& o) { fill(o.begin(), o.end()); }
  InlineFirstList(InlineFirstList&& o) noexcept { steal(o); }
  InlineFirstList& operator=(const InlineFirstList& o) {
    if (this != &o) {
      InlineFirstList t(o);
      release();
      steal(t);
    }
    return *this;
  }
  InlineFirstList& operator=(InlineFirstList&& o) noexcept {
    if (this != &o) {
      release();
      steal(o);
    }
    return *this;
  }
  InlineFirstList& operator=(std::initializer_list<T> il) { return *this = InlineFirstList(il); }
  InlineFirstList& operator=(const std::vector<T>& v) { return *this = InlineFirstList(v); }
  InlineFirstList& operator=(std::vector<T>&& v) { return *this = InlineFirstList(std::move(v)); }
  ~InlineFirstList() { release(); }

  iterator begin() noexcept { return ptr(); }
  const_iterator begin() const noexcept { return ptr(); }
  iterator end() noexcept { return ptr() + size_; }
  const_iterator end() const noexcept { return ptr() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  T* data() noexcept { return ptr(); }
  const T* data() const noexcept { return ptr(); }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // 1 while inline: one element needs no heap block.
  size_t capacity() const noexcept { return cap_ ? cap_ : 1; }
  // True once the elements live in a heap block (after the first spill, until shrink_to_fit
  // brings one or none back inline).
  bool spilled() const noexcept { return cap_ != 0; }
  static constexpr size_t max_size() noexcept { return UINT32_MAX; }

  T& operator[](size_t i) noexcept { return ptr()[i]; }
  const T& operator[](size_t i) const noexcept { return ptr()[i]; }
  T& at(size_t i) {
    if (i >= size_) throw std::out_of_range("InlineFirstList::at");
    return ptr()[i];
  }
  const T& at(size_t i) const {
    if (i >= size_) throw std::out_of_range("InlineFirstList::at");
    return ptr()[i];
  }
  T& front() noexcept { return ptr()[0]; }
  const T& front() const noexcept { return ptr()[0]; }
  T& back() noexcept { return ptr()[size_ - 1]; }
  const T& back() const noexcept { return ptr()[size_ - 1]; }

  void push_back(const T& x) { emplace_back(x); }
  void push_back(T&& x) { emplace_back(std::move(x)); }
  // `args` may refer to an element of this list, as with a vector: the new element is made
  // before the old ones move.
  template <class... A>
  T& emplace_back(A&&... args) {
    if (size_ < capacity()) {
      T* at = std::construct_at(ptr() + size_, std::forward<A>(args)...);
      ++size_;
      return *at;
    }
    size_t n = grown(size_ + 1);
    T* block = alloc(n);
    T* at = nullptr;
    try {
      at = std::construct_at(block + size_, std::forward<A>(args)...);
    } catch (...) {
      free_block(block, n);
      throw;
    }
    adopt(block, n);
    ++size_;
    return *at;
  }
  void pop_back() noexcept {
    --size_;
    std::destroy_at(ptr() + size_);
  }
  // Keeps a heap block for reuse, as a vector keeps its capacity.
  void clear() noexcept {
    std::destroy_n(ptr(), size_);
    size_ = 0;
  }
  void reserve(size_t n) {
    if (n > capacity()) adopt(alloc(n), n);
  }
  // Back inline when at most one element is left; otherwise an exact-size block.
  void shrink_to_fit() {
    if (!cap_ || size_ == cap_) return;
    if (size_ > 1) {
      adopt(alloc(size_), size_);
      return;
    }
    T* old = heap_;
    uint32_t old_cap = cap_;
    cap_ = 0;
    if (size_ == 1) {
      std::construct_at(&one_, std::move(old[0]));
      std::destroy_at(old);
    }
    free_block(old, old_cap);
  }
  void resize(size_t n) {
    if (n <= size_) {
      std::destroy(ptr() + n, ptr() + size_);
      size_ = static_cast<uint32_t>(n);
      return;
    }
    reserve(n);
    while (size_ < n) emplace_back();
  }

  iterator insert(const_iterator pos, const T& x) { return emplace(pos, x); }
  iterator insert(const_iterator pos, T&& x) { return emplace(pos, std::move(x)); }
  template <std::input_iterator It>
  iterator insert(const_iterator pos, It first, It last) {
    size_t at = static_cast<size_t>(pos - begin()), old = size_;
    if constexpr (std::forward_iterator<It>) reserve(size_ + static_cast<size_t>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
    std::rotate(begin() + at, begin() + old, end());
    return begin() + at;
  }
  iterator insert(const_iterator pos, std::initializer_list<T> il) { return insert(pos, il.begin(), il.end()); }
  template <class... A>
  iterator emplace(const_iterator pos, A&&... args) {
    size_t at = static_cast<size_t>(pos - begin());
    if (at == size_) {
      emplace_back(std::forward<A>(args)...);
    } else {
      T x(std::forward<A>(args)...);  // before anything moves: args may name an element
      emplace_back(std::move(x));
      std::rotate(begin() + at, end() - 1, end());
    }
    return begin() + at;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* f = begin() + (first - cbegin());
    T* l = begin() + (last - cbegin());
    if (f != l) {
      T* kept = std::move(l, end(), f);
      std::destroy(kept, end());
      size_ = static_cast<uint32_t>(kept - begin());
    }
    return f;
  }

  void swap(InlineFirstList& o) noexcept {
    InlineFirstList t(std::move(o));
    o = std::move(*this);
    *this = std::move(t);
  }
  friend void swap(InlineFirstList& a, InlineFirstList& b) noexcept { a.swap(b); }

  // Element-wise, a shorter list first: the order of a std::vector of the same elements.
  friend bool operator==(const InlineFirstList& a, const InlineFirstList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend auto operator<=>(const InlineFirstList& a, const InlineFirstList& b)
    requires std::three_way_comparable<T>
  {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  T* ptr() noexcept { return cap_ ? heap_ : &one_; }
  const T* ptr() const noexcept { return cap_ ? heap_ : &one_; }

  static T* alloc(size_t n) {
    if (n > max_size()) throw std::length_error("InlineFirstList: too many elements");
    return std::allocator<T>().allocate(n);
  }
  static void free_block(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  // A vector's doubling: appends stay linear.
  size_t grown(size_t need) const {
    if (need > max_size()) throw std::length_error("InlineFirstList: too many elements");
    return std::min<size_t>(max_size(), std::max<size_t>({2, need, 2 * size_t{size_}}));
  }
  // Moves the elements into `block` (n slots, n >= size_) and makes it the storage.
  void adopt(T* block, size_t n) noexcept {
    T* old = ptr();
    std::uninitialized_move_n(old, size_, block);
    std::destroy_n(old, size_);
    if (cap_) free_block(heap_, cap_);
    heap_ = block;
    cap_ = static_cast<uint32_t>(n);
  }
  // Constructors only (this is empty): a copy that throws part way frees what it made, as no
  // destructor runs for a constructor that throws.
  template <class It>
  void fill(It first, It last) {
    try {
      if constexpr (std::forward_iterator<It>) reserve(static_cast<size_t>(std::distance(first, last)));
      for (; first != last; ++first) emplace_back(*first);
    } catch (...) {
      release();
      throw;
    }
  }
  // Takes o's elements into this (which holds none), leaving o empty and inline.
  void steal(InlineFirstList& o) noexcept {
    size_ = o.size_;
    cap_ = o.cap_;
    if (o.cap_) {
      heap_ = o.heap_;
    } else if (o.size_ == 1) {
      std::construct_at(&one_, std::move(o.one_));
      std::destroy_at(&o.one_);
    }
    o.size_ = 0;
    o.cap_ = 0;
  }
  // Destroys the elements and frees the block, leaving this empty and inline.
  void release() noexcept {
    std::destroy_n(ptr(), size_);
    if (cap_) free_block(heap_, cap_);
    size_ = 0;
    cap_ = 0;
  }

  union {
    T one_;    // alive while inline (cap_ == 0) and size_ == 1
    T* heap_;  // while spilled: cap_ slots, the first size_ alive
  };
  uint32_t size_ = 0;
  uint32_t cap_ = 0;  // 0 while inline
};

}  // namespace vesk::graph
