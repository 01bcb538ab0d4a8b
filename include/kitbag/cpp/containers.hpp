// kitbag C++ layer: typed, owning views over the C containers.
//
// list<T, D>, stack<T, D>, hash_map<K, V, ...> and pool<T, D> store T *
// pointers in the C container and own them: elements go in as
// std::unique_ptr<T, D> and are released through D when the container is
// cleared or destroyed (D must be stateless: the library's dispose
// callbacks carry no user data). varray<T> owns its element memory. Every
// handle is move-only; a moved-from handle is empty (size 0, no elements)
// and its operations fail with EINVAL. get() and release() reach the C
// object: a released container keeps T * elements that the new owner must
// dispose of through D.
//
// The containers hold no null pointers, so that a walk, which ends at the
// first null element, sees every element: a null element is refused with
// EINVAL.
#ifndef KITBAG_CPP_CONTAINERS_HPP
#define KITBAG_CPP_CONTAINERS_HPP

#include <kitbag/cpp/core.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace kitbag {

namespace detail {

inline failure null_element(const char *call) {
    return failure(EINVAL, call, {"Invalid argument: : null element"});
}

} // namespace detail

// ---- list ------------------------------------------------------------------

namespace detail {

// A forward iterator over a walk taken in batches (linkedlist_next_n,
// stack_next_n): a step is a read from the iterator's own buffer, and the
// batch call runs once per kBatch elements. The end is the null element,
// as for walk_iterator.
template <class Walk, class V> class batch_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<V>;
    using difference_type = std::ptrdiff_t;
    using pointer = V *;
    using reference = V &;

    batch_iterator() noexcept = default;
    explicit batch_iterator(typename Walk::handle h) noexcept : h_(h) {
        if (h_ != nullptr) {
            ++*this;
        }
    }
    reference operator*() const noexcept { return *cur_; }
    pointer operator->() const noexcept { return cur_; }
    batch_iterator &operator++() noexcept {
        if (at_ == count_) {
            const int n = Walk::next_n(h_, &it_, buf_, kBatch);
            at_ = 0;
            count_ = n > 0 ? static_cast<uint32_t>(n) : 0;
            if (count_ == 0) {
                cur_ = nullptr;
                return *this;
            }
        }
        cur_ = static_cast<V *>(buf_[at_++]);
        return *this;
    }
    batch_iterator operator++(int) noexcept {
        batch_iterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const batch_iterator &a, const batch_iterator &b) noexcept {
        return a.cur_ == b.cur_;
    }
    friend bool operator!=(const batch_iterator &a, const batch_iterator &b) noexcept {
        return a.cur_ != b.cur_;
    }

  private:
    static constexpr uint32_t kBatch = 32;
    typename Walk::handle h_ = nullptr;
    iter_state it_{}; // from position 0: a fresh walk
    uint32_t at_ = 0;
    uint32_t count_ = 0;
    V *cur_ = nullptr;
    void *buf_[kBatch];
};

} // namespace detail

// A singly linked list of T * (linkedlist.h): appends and both ends in one
// step, a walk by rising position one link per step.
template <class T, class D = std::default_delete<T>> class list {
    static_assert(detail::stateless_v<D>, "the deleter must be stateless");
    struct del {
        void operator()(linkedlist *l) const noexcept {
            linkedlist_del(l, &detail::dispose_as<T, D>);
        }
    };
    struct walk {
        using handle = linkedlist *;
        static int next_n(linkedlist *l, iter_state *it, void **out, uint32_t max) noexcept {
            return linkedlist_next_n(l, it, out, max);
        }
    };

  public:
    using value_type = T;
    using element_ptr = std::unique_ptr<T, D>;
    using iterator = detail::batch_iterator<walk, T>;
    using const_iterator = detail::batch_iterator<walk, const T>;

    // A new list of at most max_size elements (0: no limit but the
    // library's, 0x7FFFFFFF).
    static result<list> try_make(uint32_t max_size = 0) noexcept {
        detail::capture cap;
        linkedlist *l = linkedlist_new(max_size);
        if (l == nullptr) {
            return cap.fail("linkedlist_new", errno);
        }
        return list(detail::adopt_t(), l);
    }
#if KITBAG_CPP_EXCEPTIONS
    list() : list(try_make().value()) {}
    explicit list(uint32_t max_size) : list(try_make(max_size).value()) {}
#endif
    // Takes ownership of l, whose elements are T * released through D.
    static list adopt(linkedlist *l) noexcept { return list(detail::adopt_t(), l); }

    list(list &&) noexcept = default;
    list &operator=(list &&) noexcept = default;

    uint32_t size() const noexcept { return linkedlist_size(h_.get()); }
    bool empty() const noexcept { return linkedlist_is_empty(h_.get()) != 0; }

    // Appends p; on failure p keeps the element.
    result<void> try_push_back(element_ptr &&p) noexcept {
        return add("linkedlist_add", std::move(p), [&](void *d) { return linkedlist_add(h_.get(), d); });
    }
    // Inserts p at position idx (0 to size()); on failure p keeps it.
    result<void> try_insert(uint32_t idx, element_ptr &&p) noexcept {
        return add("linkedlist_insert", std::move(p),
                   [&](void *d) { return linkedlist_insert(h_.get(), idx, d); });
    }
    // The element at idx: ERANGE past the end.
    result<T *> try_at(uint32_t idx) noexcept {
        detail::capture cap;
        void *d = linkedlist_get(h_.get(), idx);
        if (d == nullptr) {
            return cap.fail("linkedlist_get", errno);
        }
        return static_cast<T *>(d);
    }
#if KITBAG_CPP_EXCEPTIONS
    void push_back(element_ptr &&p) { try_push_back(std::move(p)).value(); }
    void insert(uint32_t idx, element_ptr &&p) { try_insert(idx, std::move(p)).value(); }
    T &at(uint32_t idx) { return *try_at(idx).value(); }
    // Appends a new T made from args.
    template <class... A> T &emplace_back(A &&...args) {
        element_ptr p(new T(std::forward<A>(args)...));
        T &ref = *p;
        push_back(std::move(p));
        return ref;
    }
#endif

    // The first and last elements; null when empty.
    T *front() noexcept { return empty() ? nullptr : static_cast<T *>(linkedlist_get(h_.get(), 0)); }
    T *back() noexcept { return empty() ? nullptr : static_cast<T *>(linkedlist_get_last(h_.get())); }

    // Takes the element at idx out; null past the end.
    element_ptr remove(uint32_t idx) noexcept {
        return element_ptr(idx < size() ? static_cast<T *>(linkedlist_remove(h_.get(), idx)) : nullptr);
    }
    // Takes the last element out (walks the list); null when empty.
    element_ptr pop_back() noexcept {
        return element_ptr(empty() ? nullptr : static_cast<T *>(linkedlist_remove_last(h_.get())));
    }
    // Takes the element e (by identity) out; null when it is not there.
    element_ptr take(const T *e) noexcept {
        return element_ptr(h_ && e ? static_cast<T *>(linkedlist_remove_data(h_.get(), e)) : nullptr);
    }
    // Releases every element; the list stays.
    void clear() noexcept {
        if (h_) {
            linkedlist_clear(h_.get(), &detail::dispose_as<T, D>);
        }
    }

    iterator begin() noexcept { return iterator(h_.get()); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept { return const_iterator(h_.get()); }
    const_iterator end() const noexcept { return const_iterator(); }

    linkedlist *get() const noexcept { return h_.get(); }
    linkedlist *release() noexcept { return h_.release(); }

  private:
    list(detail::adopt_t, linkedlist *l) noexcept : h_(l) {}
    template <class Add> result<void> add(const char *call, element_ptr &&p, Add add) noexcept {
        if (!p) {
            return detail::null_element(call);
        }
        detail::capture cap;
        if (add(static_cast<void *>(p.get())) != 0) {
            return cap.fail(call, errno);
        }
        (void)p.release(); // the list owns it now
        return {};
    }
    std::unique_ptr<linkedlist, del> h_;
};

// ---- stack -----------------------------------------------------------------

// A last-in, first-out stack of T * (stack.h); walks go bottom up.
template <class T, class D = std::default_delete<T>> class stack {
    static_assert(detail::stateless_v<D>, "the deleter must be stateless");
    struct del {
        void operator()(::stack *s) const noexcept { stack_del(s, &detail::dispose_as<T, D>); }
    };
    struct walk {
        using handle = ::stack *;
        static int next_n(::stack *s, iter_state *it, void **out, uint32_t max) noexcept {
            return stack_next_n(s, it, out, max);
        }
    };

  public:
    using value_type = T;
    using element_ptr = std::unique_ptr<T, D>;
    using iterator = detail::batch_iterator<walk, T>;
    using const_iterator = detail::batch_iterator<walk, const T>;

    // A new stack of at most max elements (0: 0x7FFFFFFF).
    static result<stack> try_make(uint32_t max = 0) noexcept {
        detail::capture cap;
        ::stack *s = stack_new(max);
        if (s == nullptr) {
            return cap.fail("stack_new", errno);
        }
        return stack(detail::adopt_t(), s);
    }
#if KITBAG_CPP_EXCEPTIONS
    stack() : stack(try_make().value()) {}
    explicit stack(uint32_t max) : stack(try_make(max).value()) {}
#endif
    static stack adopt(::stack *s) noexcept { return stack(detail::adopt_t(), s); }

    stack(stack &&) noexcept = default;
    stack &operator=(stack &&) noexcept = default;

    uint32_t size() const noexcept { return stack_size(h_.get()); }
    bool empty() const noexcept { return stack_is_empty(h_.get()) != 0; }

    // Pushes p; on failure p keeps the element (ERANGE when full).
    result<void> try_push(element_ptr &&p) noexcept {
        if (!p) {
            return detail::null_element("stack_push");
        }
        detail::capture cap;
        if (stack_push(h_.get(), p.get()) != 0) {
            return cap.fail("stack_push", errno);
        }
        (void)p.release();
        return {};
    }
    // Takes the top element: null when empty; a failure when the array
    // cannot shrink (the element stays).
    result<element_ptr> try_pop() noexcept {
        if (empty()) {
            return element_ptr();
        }
        detail::capture cap;
        void *d = stack_pop(h_.get());
        if (d == nullptr) {
            return cap.fail("stack_pop", errno);
        }
        return element_ptr(static_cast<T *>(d));
    }
    // The element idx from the bottom: ERANGE past the top.
    result<T *> try_at(uint32_t idx) noexcept {
        detail::capture cap;
        void *d = stack_get(h_.get(), idx);
        if (d == nullptr) {
            return cap.fail("stack_get", errno);
        }
        return static_cast<T *>(d);
    }
#if KITBAG_CPP_EXCEPTIONS
    void push(element_ptr &&p) { try_push(std::move(p)).value(); }
    template <class... A> T &emplace(A &&...args) {
        element_ptr p(new T(std::forward<A>(args)...));
        T &ref = *p;
        push(std::move(p));
        return ref;
    }
    element_ptr pop() { return try_pop().value(); }
    T &at(uint32_t idx) { return *try_at(idx).value(); }
#endif
    // The top element, left in place; null when empty.
    T *top() noexcept { return static_cast<T *>(stack_peek(h_.get())); }

    void clear() noexcept {
        if (h_) {
            stack_clear(h_.get(), &detail::dispose_as<T, D>);
        }
    }

    iterator begin() noexcept { return iterator(h_.get()); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept { return const_iterator(h_.get()); }
    const_iterator end() const noexcept { return const_iterator(); }

    ::stack *get() const noexcept { return h_.get(); }
    ::stack *release() noexcept { return h_.release(); }

  private:
    stack(detail::adopt_t, ::stack *s) noexcept : h_(s) {}
    std::unique_ptr<::stack, del> h_;
};

// ---- hash_map --------------------------------------------------------------

// How hash_map hashes and compares its keys: any K with std::hash and ==.
template <class K> struct key_traits {
    static uint32_t hash(const K &k) noexcept(noexcept(std::hash<K>{}(k))) {
        const auto h = static_cast<uint64_t>(std::hash<K>{}(k));
        return static_cast<uint32_t>(h ^ (h >> 32));
    }
    static bool equal(const K &a, const K &b) { return a == b; }
};

namespace detail {

template <class K, class Tr> uint32_t hash_as(const void *k, void *) noexcept {
    callback_scope scope;
    return Tr::hash(*static_cast<const K *>(k));
}
template <class K, class Tr> int compare_as(const void *a, const void *b, void *) noexcept {
    callback_scope scope;
    return Tr::equal(*static_cast<const K *>(a), *static_cast<const K *>(b)) ? 0 : 1;
}
template <class T, class D> void map_dispose_as(void *p, void *) noexcept { dispose_as<T, D>(p); }

} // namespace detail

// A chained hash map from K * keys to V * values (hashmap.h), keys hashed
// and compared through Traits (key_traits<K>: std::hash and ==). The map
// doubles its buckets as it fills; made with grow false, its number of
// buckets is fixed at creation and a bucket holds at most that many entries
// (ERANGE past it). Keys and values are released through KD and VD. A walk
// gives (key, value) pairs: ascending bucket, newest first.
template <class K, class V, class KD = std::default_delete<K>, class VD = std::default_delete<V>,
          class Traits = key_traits<K>>
class hash_map {
    static_assert(detail::stateless_v<KD> && detail::stateless_v<VD>,
                  "the deleters must be stateless");
    struct del {
        void operator()(hashmap *h) const noexcept { hashmap_del(h); }
    };

  public:
    using key_ptr = std::unique_ptr<K, KD>;
    using value_ptr = std::unique_ptr<V, VD>;

    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::pair<const K &, V &>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        iterator() noexcept = default;
        explicit iterator(hashmap *h) noexcept : h_(h) {
            if (h_ != nullptr) {
                hashmap_iterate(h_, &it_);
                ++*this;
            }
        }
        // The pair the walk stepped to: the value comes with the key, never
        // from a lookup, which a key unequal to itself (NaN) would miss.
        value_type operator*() const noexcept { return {*key_, *value_}; }
        iterator &operator++() noexcept {
            void *value = nullptr;
            key_ = static_cast<K *>(hashmap_next_entry(h_, &it_, &value));
            value_ = static_cast<V *>(value);
            return *this;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept {
            return a.key_ == b.key_;
        }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept {
            return a.key_ != b.key_;
        }

      private:
        hashmap *h_ = nullptr;
        iter_state it_{};
        K *key_ = nullptr;
        V *value_ = nullptr;
    };

    // A map of buckets buckets at first (0 with grow: 8), which doubles them
    // as it fills unless grow is false.
    static result<hash_map> try_make(uint32_t buckets = 101, bool grow = true) noexcept {
        hashmap_options o{};
        o.buckets = buckets;
        o.flags = grow ? HASHMAP_GROW : 0;
        o.hash = &detail::hash_as<K, Traits>;
        o.compar = &detail::compare_as<K, Traits>;
        o.key_dispose = &detail::map_dispose_as<K, KD>;
        o.data_dispose = &detail::map_dispose_as<V, VD>;
        detail::capture cap;
        hashmap *h = hashmap_new_opts(&o);
        if (h == nullptr) {
            return cap.fail("hashmap_new_opts", errno);
        }
        return hash_map(detail::adopt_t(), h);
    }
#if KITBAG_CPP_EXCEPTIONS
    hash_map() : hash_map(try_make().value()) {}
    explicit hash_map(uint32_t buckets, bool grow = true) : hash_map(try_make(buckets, grow).value()) {}
#endif
    static hash_map adopt(hashmap *h) noexcept { return hash_map(detail::adopt_t(), h); }

    hash_map(hash_map &&) noexcept = default;
    hash_map &operator=(hash_map &&) noexcept = default;

    uint32_t size() const noexcept { return hashmap_size(h_.get()); }
    bool empty() const noexcept { return hashmap_is_empty(h_.get()) != 0; }

    // Stores value under key, replacing (and releasing) an entry of an
    // equal key. On failure key and value keep what they hold and the map
    // is unchanged.
    result<void> try_put(key_ptr &&key, value_ptr &&value) noexcept {
        if (!key || !value) {
            return detail::null_element("hashmap_put");
        }
        detail::capture cap;
        if (hashmap_put(h_.get(), key.get(), value.get()) != 0) {
            return cap.fail("hashmap_put", errno);
        }
        (void)key.release();
        (void)value.release();
        return {};
    }
#if KITBAG_CPP_EXCEPTIONS
    void put(key_ptr &&key, value_ptr &&value) { try_put(std::move(key), std::move(value)).value(); }
    // Stores new copies of key and value.
    V &emplace(K key, V value) {
        key_ptr k(new K(std::move(key)));
        value_ptr v(new V(std::move(value)));
        V &ref = *v;
        put(std::move(k), std::move(v));
        return ref;
    }
#endif

    // The value stored under key, or null.
    V *find(const K &key) const noexcept { return static_cast<V *>(hashmap_get(h_.get(), &key)); }
    bool contains(const K &key) const noexcept { return find(key) != nullptr; }
    // Takes the entry of key out: the stored key is released, its value
    // comes back (null when there is none).
    value_ptr remove(const K &key) noexcept {
        if (!h_) {
            return value_ptr();
        }
        return value_ptr(static_cast<V *>(hashmap_remove(h_.get(), &key)));
    }

    // Releases every key and value; the map stays, with its buckets.
    void clear() noexcept { hashmap_clear(h_.get()); }

    iterator begin() const noexcept { return iterator(h_.get()); }
    iterator end() const noexcept { return iterator(); }

    hashmap *get() const noexcept { return h_.get(); }
    hashmap *release() noexcept { return h_.release(); }

  private:
    hash_map(detail::adopt_t, hashmap *h) noexcept : h_(h) {}
    std::unique_ptr<hashmap, del> h_;
};

// ---- varray ----------------------------------------------------------------

// A sparse array of T (varray.h), indexes 0 to 1048575, zero-filled on first
// use; an element never moves. T must be a trivial type, for which zero
// bytes are a value. A walk gives every element of every bin in use,
// written or not.
template <class T> class varray {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T> &&
                      std::is_trivially_destructible_v<T>,
                  "varray holds trivial types");
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned element");
    struct del {
        void operator()(::varray *v) const noexcept { varray_del(v); }
    };
    struct walk {
        using handle = ::varray *;
        static void iterate(::varray *v, iter_state *it) noexcept { varray_iterate(v, it); }
        static void *next(::varray *v, iter_state *it) noexcept { return varray_next(v, it); }
    };

  public:
    using value_type = T;
    using iterator = detail::walk_iterator<walk, T>;
    using const_iterator = detail::walk_iterator<walk, const T>;
    static constexpr uint32_t max_index = 1048575;

    static result<varray> try_make() noexcept {
        errno = 0;
        ::varray *v = varray_new(static_cast<uint32_t>(sizeof(T)));
        if (v == nullptr) {
            return failure(errno, "varray_new");
        }
        return varray(detail::adopt_t(), v);
    }
#if KITBAG_CPP_EXCEPTIONS
    varray() : varray(try_make().value()) {}
#endif
    static varray adopt(::varray *v) noexcept { return varray(detail::adopt_t(), v); }

    varray(varray &&) noexcept = default;
    varray &operator=(varray &&) noexcept = default;

    // The element at idx, its bin allocated on first use: ERANGE past
    // max_index, ENOMEM. Nothing is reported: the array reports nothing.
    result<T *> try_at(uint32_t idx) noexcept {
        void *p = varray_get(h_.get(), idx);
        if (p == nullptr) {
            return failure(errno, "varray_get");
        }
        return static_cast<T *>(p);
    }
#if KITBAG_CPP_EXCEPTIONS
    T &at(uint32_t idx) { return *try_at(idx).value(); }
    T &operator[](uint32_t idx) { return at(idx); }
#endif
    // Releases every bin that holds no index below from (0: all).
    void release_from(uint32_t from) noexcept { varray_release(h_.get(), from); }

    iterator begin() noexcept { return iterator(h_.get()); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept { return const_iterator(h_.get()); }
    const_iterator end() const noexcept { return const_iterator(); }

    ::varray *get() const noexcept { return h_.get(); }
    ::varray *release() noexcept { return h_.release(); }

  private:
    varray(detail::adopt_t, ::varray *v) noexcept : h_(v) {}
    std::unique_ptr<::varray, del> h_;
};

// ---- pool ------------------------------------------------------------------

// A bounded pool of reusable T objects (pool.h), made on demand by a
// factory (by default new T()) and released through D when the pool goes.
// acquire() hands out the lowest-numbered free object, making one when none
// is free; give_back() makes it free again. The factory lives in the handle,
// so a pool has get() but no release(). A walk gives every object made,
// handed out or not, in the order of making.
template <class T, class D = std::default_delete<T>> class pool {
    static_assert(detail::stateless_v<D>, "the deleter must be stateless");
    using element_ptr = std::unique_ptr<T, D>;
    // The pool's context: it must not move, so it lives on the heap.
    struct maker {
        std::function<element_ptr()> make;
#if KITBAG_CPP_EXCEPTIONS
        std::exception_ptr thrown;
#endif
    };
    struct del {
        void operator()(::pool *p) const noexcept { pool_del(p); }
    };
    struct walk {
        using handle = ::pool *;
        static void iterate(::pool *p, iter_state *it) noexcept { pool_iterate(p, it); }
        static void *next(::pool *p, iter_state *it) noexcept { return pool_next(p, it); }
    };
    static void *construct(void *context) noexcept {
        auto *m = static_cast<maker *>(context);
        detail::callback_scope scope;
#if KITBAG_CPP_EXCEPTIONS
        try {
            return m->make().release();
        } catch (...) {
            m->thrown = std::current_exception();
            return nullptr;
        }
#else
        return m->make().release();
#endif
    }

  public:
    using value_type = T;
    using iterator = detail::walk_iterator<walk, T>;
    using const_iterator = detail::walk_iterator<walk, const T>;

    // A pool of at most max_size objects (0, or above 2040: 2040), each made
    // by make(), a callable returning std::unique_ptr<T, D> (a null one
    // fails the get with ENOMEM).
    template <class F> static result<pool> try_make(uint32_t max_size, F make) noexcept {
        return detail::guarded("pool_new", [&]() -> result<pool> {
            std::unique_ptr<maker> m(new maker());
            m->make = std::function<element_ptr()>(std::move(make));
            detail::capture cap;
            ::pool *p = pool_new(max_size, &construct, m.get(), &detail::dispose_as<T, D>);
            if (p == nullptr) {
                return cap.fail("pool_new", errno);
            }
            return pool(std::move(m), p);
        });
    }
    static result<pool> try_make(uint32_t max_size = 0) noexcept {
        static_assert(std::is_same_v<D, std::default_delete<T>>, "give a factory for this deleter");
        return try_make(max_size, [] { return element_ptr(new T()); });
    }
#if KITBAG_CPP_EXCEPTIONS
    pool() : pool(try_make().value()) {}
    explicit pool(uint32_t max_size) : pool(try_make(max_size).value()) {}
    template <class F> pool(uint32_t max_size, F make) : pool(try_make(max_size, std::move(make)).value()) {}
#endif

    pool(pool &&) noexcept = default;
    pool &operator=(pool &&) noexcept = default;

    // The number of objects made, and of those not handed out.
    uint32_t size() const noexcept { return pool_size(h_.get()); }
    uint32_t unused() const noexcept { return pool_unused(h_.get()); }
    bool empty() const noexcept { return size() == 0; }

    // An object for use: ERANGE when all max_size are handed out, ENOMEM
    // when the factory gives none. An exception of the factory is thrown
    // again from here.
    result<T *> try_acquire() {
        detail::capture cap;
        void *o = pool_get(h_.get());
        if (o == nullptr) {
            const int err = errno;
#if KITBAG_CPP_EXCEPTIONS
            if (m_ && m_->thrown) {
                std::rethrow_exception(std::exchange(m_->thrown, nullptr));
            }
#endif
            return cap.fail("pool_get", err);
        }
        return static_cast<T *>(o);
    }
    // Hands obj back for reuse: EINVAL for an object of another pool or one
    // not handed out.
    result<void> try_give_back(T &obj) noexcept {
        detail::capture cap;
        if (pool_release(h_.get(), &obj) != 0) {
            return cap.fail("pool_release", errno);
        }
        return {};
    }
#if KITBAG_CPP_EXCEPTIONS
    T &acquire() { return *try_acquire().value(); }
    void give_back(T &obj) { try_give_back(obj).value(); }
#endif

    iterator begin() noexcept { return iterator(h_.get()); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept { return const_iterator(h_.get()); }
    const_iterator end() const noexcept { return const_iterator(); }

    ::pool *get() const noexcept { return h_.get(); }

  private:
    pool(std::unique_ptr<maker> m, ::pool *p) noexcept : m_(std::move(m)), h_(p) {}
    std::unique_ptr<maker> m_; // outlives h_: declared first, destroyed last
    std::unique_ptr<::pool, del> h_;
};

} // namespace kitbag

#endif // KITBAG_CPP_CONTAINERS_HPP
