// The linked list: positions, the two-entry cache, sorted insertion,
// removal, iteration and the failure reports.
#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/linkedlist.h>

#include "linkedlist_internal.h"
#include "support/alloc_fail.h"
#include "support/capture.h"

namespace {

using kbtest::line;

// Distinct data pointers 1, 2, 3, ... that the list never dereferences.
void *P(uintptr_t i) { return reinterpret_cast<void *>(i); }

// Fixture for every test here. It owns at most one list through l and builds on Capture, whose
// lines() hold the failure reports that the tests compare.
class List : public kbtest::Capture {
protected:
    // Deletes whatever list a test left behind, without disposing its data. A test that deletes l
    // itself must set it to nullptr or fill it again, otherwise this would delete the same list
    // twice; a null l is accepted.
    void TearDown() override {
        linkedlist_del(l, nullptr);
        Capture::TearDown();
    }
    // A list holding P(1) .. P(n).
    void fill(uint32_t n, uint32_t max = 0) {
        // This overwrites l without freeing the old list, so a test that fills more than once
        // deletes the previous list first. A failed ASSERT leaves only this helper, not the
        // calling test.
        l = linkedlist_new(max);
        ASSERT_NE(l, nullptr);
        for (uint32_t i = 1; i <= n; ++i) {
            ASSERT_EQ(linkedlist_add(l, P(i)), 0);
        }
    }
    std::vector<uintptr_t> contents() {
        // The spare slot is needed because linkedlist_toarray rejects a null array even for an
        // empty list, and an empty vector may have a null data(). It is dropped again before the
        // conversion.
        std::vector<void *> a(linkedlist_size(l) + 1); // never a null data()
        EXPECT_EQ(linkedlist_toarray(l, a.data()), 0);
        a.pop_back();
        std::vector<uintptr_t> out;
        for (void *p : a) {
            out.push_back(reinterpret_cast<uintptr_t>(p));
        }
        return out;
    }
    // Every position read back through get agrees with the links.
    void expect_consistent() {
        // The copy from linkedlist_toarray serves as the reference for every indexed lookup. The
        // lookups move the cache entries, so a test must check entry() before calling this, not
        // after.
        const std::vector<uintptr_t> c = contents();
        for (uint32_t i = 0; i < c.size(); ++i) {
            EXPECT_EQ(linkedlist_get(l, i), P(c[i])) << "position " << i;
        }
        if (c.empty()) {
            EXPECT_EQ(l->first, nullptr);
            EXPECT_EQ(l->last, nullptr);
        } else {
            EXPECT_EQ(l->last->data, P(c.back()));
            EXPECT_EQ(l->last->next, nullptr);
        }
    }
    const kb::CacheEntry &entry(int i) { return l->cache[i]; }

    // Null until fill or a test sets it.
    linkedlist *l = nullptr;
};

TEST_F(List, NewZeroMeansNoLimitAndAddStopsAtMax) {
    l = linkedlist_new(0);
    // A limit of 0 is stored as 2147483647, the number that also shows up as max_size in the
    // reports of unlimited lists.
    EXPECT_EQ(l->max_size, 0x7FFFFFFFu);
    // fill overwrites the pointer, so the first list has to go now.
    linkedlist_del(l, nullptr);
    fill(2, 2);
    // With size 2 and limit 2 the third add is refused, reported once, and leaves the contents
    // alone.
    EXPECT_EQ(linkedlist_add(l, P(3)), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ERANGE, ": size=2,max_size=2")});
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{1, 2}));
}

TEST_F(List, AddAcceptsNullData) {
    fill(0);
    // Only adding takes null data; linkedlist_insert refuses it with EINVAL, as the insertion test
    // shows.
    EXPECT_EQ(linkedlist_add(l, nullptr), 0);
    EXPECT_EQ(linkedlist_size(l), 1u);
    EXPECT_TRUE(lines().empty());
}

TEST_F(List, InsertAtEveryKindOfPosition) {
    // The list grows as [2], [1,2], [1,2,4], [1,2,3,4], so first, last and inner links are each
    // changed by at least one call.
    fill(0);
    EXPECT_EQ(linkedlist_insert(l, 0, P(2)), 0); // into the empty list
    EXPECT_EQ(linkedlist_insert(l, 0, P(1)), 0); // front
    EXPECT_EQ(linkedlist_insert(l, 2, P(4)), 0); // idx == size appends
    EXPECT_EQ(linkedlist_insert(l, 2, P(3)), 0); // middle
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{1, 2, 3, 4}));
    expect_consistent();

    // Index 4 would still append to these four elements; 5 is the first index out of range.
    EXPECT_EQ(linkedlist_insert(l, 5, P(9)), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines().back(), line(ERANGE, ": idx=5,size=4,max_size=2147483647"));
    EXPECT_EQ(linkedlist_insert(l, 0, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines().back(), line(EINVAL, ": l=%p,data=%p", static_cast<void *>(l), nullptr));
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{1, 2, 3, 4}));
}

TEST_F(List, InsertIntoFullListFails) {
    fill(2, 2);
    // Index 0 is valid here, so it is the limit and not the position that makes the call fail.
    EXPECT_EQ(linkedlist_insert(l, 0, P(9)), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ERANGE, ": idx=0,size=2,max_size=2")});
}

TEST_F(List, NullListReports) {
    // The other arguments are valid objects in most calls, which leaves the null list as the cause
    // of the failure.
    iter_state it{};
    void *arr[1];
    struct Case {
        const char *what;
        bool failed;
        std::string expected;
    };
    const std::string l_null = line(EINVAL, ": l=%p", nullptr);
    // The calls run while this array is being initialised. A braced list is evaluated from left to
    // right, so report i belongs to case i, and the later loop relies on that. A new case must
    // produce exactly one report.
    const Case cases[] = {
        {"add", linkedlist_add(nullptr, P(1)) == -1, line(EINVAL, ": l=NULL")},
        {"get", linkedlist_get(nullptr, 0) == nullptr, l_null},
        {"get_last", linkedlist_get_last(nullptr) == nullptr, l_null},
        {"remove", linkedlist_remove(nullptr, 0) == nullptr, l_null},
        {"remove_last", linkedlist_remove_last(nullptr) == nullptr, l_null},
        {"remove_data", linkedlist_remove_data(nullptr, P(1)) == nullptr, l_null},
        {"next", linkedlist_next(nullptr, &it) == nullptr, l_null},
        {"toarray", linkedlist_toarray(nullptr, arr) == -1, l_null},
        {"next_n", linkedlist_next_n(nullptr, &it, arr, 1) == -1, l_null},
        {"insert_sorted",
         linkedlist_insert_sorted(nullptr, nullptr, nullptr, P(1)) == -1,
         line(EINVAL, ": l=%p,compar=%p,data=%p", nullptr, nullptr, P(1))},
    };
    // Stops the test before lines()[i] could read past the end if a call reported nothing.
    ASSERT_EQ(lines().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(cases[i].failed) << cases[i].what;
        EXPECT_EQ(lines()[i], cases[i].expected) << cases[i].what;
    }
    clear_lines();
    // linkedlist_iterate returns nothing, so it can't stand in the table; its failure shows only
    // in the report and errno.
    linkedlist_iterate(nullptr, &it);
    EXPECT_EQ(lines(), std::vector<std::string>{l_null});
    EXPECT_EQ(errno, EINVAL);
    // The quiet ones.
    clear_lines();
    // Cleared first, since the calls below are expected to leave errno as it was; a leftover
    // EINVAL would hide the result.
    errno = 0;
    EXPECT_EQ(linkedlist_is_empty(nullptr), 1);
    EXPECT_EQ(linkedlist_size(nullptr), 0u);
    linkedlist_clear(nullptr, nullptr);
    linkedlist_del(nullptr, nullptr);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(List, QuietEdgeResults) {
    fill(0);
    // Finding nothing is an ordinary result here: null comes back with no report and errno stays
    // 0.
    errno = 0;
    EXPECT_EQ(linkedlist_get_last(l), nullptr);
    EXPECT_EQ(linkedlist_remove_last(l), nullptr);
    EXPECT_EQ(linkedlist_remove(l, 0), nullptr);
    EXPECT_EQ(linkedlist_remove_data(l, P(1)), nullptr);
    linkedlist_add(l, P(1));
    EXPECT_EQ(linkedlist_remove_data(l, nullptr), nullptr);
    EXPECT_EQ(linkedlist_remove_data(l, P(2)), nullptr);
    // The list has one element, so index 1 equals the size. Removing there is quiet, whereas
    // linkedlist_get at index == size reports ERANGE.
    EXPECT_EQ(linkedlist_remove(l, 1), nullptr);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(linkedlist_size(l), 1u);
}

TEST_F(List, GetAtTheEndsLeavesTheCacheAlone) {
    fill(10);
    // Positions 0 and 9 are the first and last of ten, and neither lookup fills a cache entry.
    // Tests that want an entry filled must therefore ask for an inner position.
    EXPECT_EQ(linkedlist_get(l, 0), P(1));
    EXPECT_EQ(linkedlist_get(l, 9), P(10));
    EXPECT_EQ(entry(0).node, nullptr);
    EXPECT_EQ(entry(1).node, nullptr);
    EXPECT_EQ(linkedlist_get(l, 10), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ERANGE, ": idx=10,size=10")});
}

TEST_F(List, CacheChoosesAndRefillsEntries) {
    // Adding fills no entry, so both start empty. Written as (entry 0, entry 1), the positions go
    // (-,5), (-,7), (3,7), (4,7), (2,7), (2,12). A lookup moves the nearest entry that is not past
    // the target; if there is none, it fills an empty entry or overwrites entry 0.
    fill(20);
    EXPECT_EQ(linkedlist_get(l, 5), P(6)); // a miss fills entry 1 when both are empty
    EXPECT_EQ(entry(1).idx, 5u);
    EXPECT_EQ(entry(0).node, nullptr);
    EXPECT_EQ(linkedlist_get(l, 7), P(8)); // moves the entry at 5 forward
    EXPECT_EQ(entry(1).idx, 7u);
    EXPECT_EQ(entry(0).node, nullptr);
    EXPECT_EQ(linkedlist_get(l, 3), P(4)); // behind both: fills the empty entry
    EXPECT_EQ(entry(0).idx, 3u);
    EXPECT_EQ(entry(1).idx, 7u);
    EXPECT_EQ(linkedlist_get(l, 4), P(5)); // the nearer entry at 3 moves
    EXPECT_EQ(entry(0).idx, 4u);
    EXPECT_EQ(entry(1).idx, 7u);
    EXPECT_EQ(linkedlist_get(l, 2), P(3)); // both ahead, none empty: entry 0 is overwritten
    EXPECT_EQ(entry(0).idx, 2u);
    EXPECT_EQ(entry(1).idx, 7u);
    EXPECT_EQ(linkedlist_get(l, 12), P(13)); // the nearer entry (7) is chosen
    EXPECT_EQ(entry(0).idx, 2u);
    EXPECT_EQ(entry(1).idx, 12u);
    EXPECT_EQ(entry(1).node->data, P(13));
}

TEST_F(List, CachedPositionsFollowInsertionsAndRemovals) {
    fill(10);
    // The first miss fills entry 1 with position 4. Position 2 lies before it, so the second
    // lookup fills entry 0.
    linkedlist_get(l, 4);
    linkedlist_get(l, 2);
    ASSERT_EQ(entry(1).idx, 4u);
    ASSERT_EQ(entry(0).idx, 2u);
    // An insertion at 0 shifts every element, so the cached 2 and 4 must become 3 and 5 to stay on
    // their nodes.
    ASSERT_EQ(linkedlist_insert(l, 0, P(100)), 0); // both rise
    EXPECT_EQ(entry(0).idx, 3u);
    EXPECT_EQ(entry(1).idx, 5u);
    expect_consistent();

    // Removing the node an entry stands on empties that entry; the entries
    // behind the removed position fall by one.
    linkedlist_get(l, 3);
    // The list is now 100, 1, 2, 3, ... 10, so positions 3 and 6 hold P(3) and P(6). Removing
    // position 3 takes the element one entry was just placed on, and the full read-back after each
    // removal would expose an entry that kept a stale node or index.
    linkedlist_get(l, 6);
    EXPECT_EQ(linkedlist_remove(l, 3), P(3));
    expect_consistent();
    EXPECT_EQ(linkedlist_remove_data(l, P(7)), P(7));
    expect_consistent();
    EXPECT_EQ(linkedlist_remove_last(l), P(10));
    expect_consistent();
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{100, 1, 2, 4, 5, 6, 8, 9}));
}

TEST_F(List, RandomEditsKeepEveryLookupRight) {
    fill(0);
    // The vector receives the same edits as the list and tells what each position must hold.
    std::vector<uintptr_t> model;
    uint32_t seed = 12345;
    // A fixed seed gives the same edits on every run, so a failing step can be repeated. The
    // unsigned multiplication wraps by definition, and the shift drops the low bits, which repeat
    // quickly in this kind of generator. n must not be 0, hence the size checks before the calls
    // below.
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Steps start at 1, so the data is never null, which linkedlist_insert would refuse. Each step
    // number is used at most once, so all elements are distinct.
    for (uintptr_t step = 1; step <= 600; ++step) {
        const uint32_t size = static_cast<uint32_t>(model.size());
        switch (rnd(5)) {
        case 0: {
            // size + 1 choices include appending at the end and make an empty list usable.
            const uint32_t at = rnd(size + 1);
            ASSERT_EQ(linkedlist_insert(l, at, P(step)), 0);
            model.insert(model.begin() + at, step);
            break;
        }
        case 1:
            if (size > 0) {
                const uint32_t at = rnd(size);
                ASSERT_EQ(linkedlist_remove(l, at), P(model[at]));
                model.erase(model.begin() + at);
            }
            break;
        case 2:
            if (size > 0) {
                const uint32_t at = rnd(size);
                // Because the data is unique, removal by data must hit the same position that the
                // model erases.
                ASSERT_EQ(linkedlist_remove_data(l, P(model[at])), P(model[at]));
                model.erase(model.begin() + at);
            }
            break;
        case 3:
            ASSERT_EQ(linkedlist_add(l, P(step)), 0);
            model.push_back(step);
            break;
        default:
            if (size > 0) {
                const uint32_t at = rnd(size);
                ASSERT_EQ(linkedlist_get(l, at), P(model[at]));
            }
        }
        ASSERT_EQ(linkedlist_size(l), model.size());
        if (kb::linkedlist_nodes_in_record(l)) {
            continue; // no cache yet
        }
        // The entries are read directly instead of through linkedlist_get, because a lookup could
        // move or refill the very entry being checked. A filled entry must lie inside the list and
        // stand on the node of its index.
        for (const kb::CacheEntry &e : l->cache) {
            if (e.node != nullptr) {
                ASSERT_LT(e.idx, model.size());
                ASSERT_EQ(e.node->data, P(model[e.idx]));
            }
        }
    }
    EXPECT_EQ(contents(), model);
}

// Orders by the value divided by ten, so distinct pointers can compare as equal: 21 / 10 and 22 /
// 10 are both 2. Values below 10 are all equal to one another. Comparing instead of subtracting
// avoids unsigned wraparound.
int compare_values(const void *a, const void *b) {
    const auto x = reinterpret_cast<uintptr_t>(a) / 10;
    const auto y = reinterpret_cast<uintptr_t>(b) / 10;
    return x < y ? -1 : x > y ? 1 : 0;
}

TEST_F(List, SortedInsertion) {
    fill(0);
    // Values compare by their tens: 21 and 22 are equal.
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, nullptr, P(20)), 0);
    // The return value is the index where the element now stands. The list goes [20], [20,40],
    // [10,20,40], [10,20,21,40], [10,20,21,40,50].
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, nullptr, P(40)), 1);
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, nullptr, P(10)), 0);
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, nullptr, P(21)), 2); // behind its equal
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, nullptr, P(50)), 4); // new last
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{10, 20, 21, 40, 50}));
    expect_consistent();

    // Passing an address for the replaced data turns the call into a replacement when an equal
    // element exists. The odd start value shows whether the call wrote to it.
    void *replaced = P(999);
    linkedlist_get(l, 3);
    // 22 equals both 20 at index 1 and 21 at index 2. The first one is exchanged, so the size
    // stays 5 and the entry cached at index 3 must not shift.
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, &replaced, P(22)), 1);
    EXPECT_EQ(replaced, P(20)); // the first of the equal ones
    EXPECT_EQ(linkedlist_size(l), 5u);
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{10, 22, 21, 40, 50}));
    EXPECT_EQ(entry(1).idx, 3u); // other positions unchanged
    expect_consistent();

    replaced = P(999);
    // 51 and 50 share the tens value 5. The exchanged node is the last one, so l->last must move
    // to the new data as well.
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, &replaced, P(51)), 4); // replace the last
    EXPECT_EQ(replaced, P(50));
    EXPECT_EQ(l->last->data, P(51));
    // 6 matches no tens value in the list, so this is a plain insertion at the end and replaced
    // still holds P(50) from the call before.
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, &replaced, P(60)), 5); // no equal: untouched
    EXPECT_EQ(replaced, P(50));
    expect_consistent();
}

TEST_F(List, SortedInsertionIntoFullListFailsEvenWhenReplacing) {
    fill(0, 1);
    ASSERT_EQ(linkedlist_insert_sorted(l, compare_values, nullptr, P(10)), 0);
    void *replaced = nullptr;
    // 11 equals the stored 10, so a replacement would leave the size at 1. The call still fails
    // because a full list is refused whether or not an equal element exists.
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, &replaced, P(11)), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ERANGE, ": size=1,max_size=1")});
    EXPECT_EQ(replaced, nullptr);
    EXPECT_EQ(contents(), std::vector<uintptr_t>{10});
}

TEST_F(List, RemovingTheOnlyElementEmptiesTheList) {
    // Each way of removing must reset both end pointers; the add that follows shows that they are
    // set up again together.
    for (int how = 0; how < 3; ++how) {
        fill(1);
        void *got = how == 0   ? linkedlist_remove(l, 0)
                    : how == 1 ? linkedlist_remove_last(l)
                               : linkedlist_remove_data(l, P(1));
        EXPECT_EQ(got, P(1));
        EXPECT_EQ(l->first, nullptr);
        EXPECT_EQ(l->last, nullptr);
        EXPECT_EQ(linkedlist_is_empty(l), 1);
        EXPECT_EQ(linkedlist_add(l, P(2)), 0);
        EXPECT_EQ(linkedlist_get(l, 0), P(2));
        EXPECT_EQ(linkedlist_get_last(l), P(2));
        linkedlist_del(l, nullptr);
        // The next round's fill makes a new list, and after the last round TearDown must find
        // null.
        l = nullptr;
    }
}

TEST_F(List, RemoveDataGoesByIdentityOnly) {
    // Equal values at different addresses: only the pointer itself counts as a match, and no
    // comparison function is involved.
    int a = 5, b = 5;
    fill(0);
    linkedlist_add(l, &a);
    EXPECT_EQ(linkedlist_remove_data(l, &b), nullptr);
    EXPECT_EQ(linkedlist_remove_data(l, &a), &a);
}

// A dispose function is a plain function pointer without a context argument, so its calls are
// recorded in a global. Each test clears it before use.
std::vector<void *> disposed;
void record(void *p) { disposed.push_back(p); }

TEST_F(List, ClearDisposesInOrderAndKeepsTheLimit) {
    fill(0, 5);
    linkedlist_add(l, P(1));
    linkedlist_add(l, nullptr);
    linkedlist_add(l, P(3));
    // Puts a cache entry on the inner position 1, so that the later checks for empty entries test
    // the clearing and not just the initial state.
    linkedlist_get(l, 1);
    disposed.clear();
    linkedlist_clear(l, record);
    // The dispose function is called for null data too, so a real one must cope with a null
    // argument.
    EXPECT_EQ(disposed, (std::vector<void *>{P(1), nullptr, P(3)}));
    EXPECT_EQ(linkedlist_size(l), 0u);
    EXPECT_EQ(l->max_size, 5u);
    EXPECT_EQ(entry(0).node, nullptr);
    EXPECT_EQ(entry(1).node, nullptr);
    EXPECT_EQ(linkedlist_add(l, P(7)), 0);
    disposed.clear();
    linkedlist_del(l, record);
    l = nullptr;
    // Only the element added after the clear is disposed; the first three are not handed over a
    // second time.
    EXPECT_EQ(disposed, std::vector<void *>{P(7)});
}

TEST_F(List, WalkReturnsEveryElementAndLeavesOtherWords) {
    fill(50);
    // Position 0 is written by linkedlist_iterate; the other two words carry marks that must
    // survive the whole walk.
    iter_state it{123, 456, 789};
    linkedlist_iterate(l, &it);
    EXPECT_EQ(it.w0, 0u);
    EXPECT_EQ(it.w1, 456u);
    EXPECT_EQ(it.w2, 789u);
    for (uintptr_t i = 1; i <= 50; ++i) {
        ASSERT_EQ(linkedlist_next(l, &it), P(i));
    }
    EXPECT_EQ(linkedlist_next(l, &it), nullptr);
    // Asking again after the end keeps giving null, without a report.
    EXPECT_EQ(linkedlist_next(l, &it), nullptr);
    EXPECT_EQ(it.w1, 456u);
    EXPECT_EQ(it.w2, 789u);
    EXPECT_TRUE(lines().empty());
}

// Batches of any size give the elements in order, null ones included, and
// end with 0; lists whose nodes were reused out of order are walked by
// their links.
TEST_F(List, BatchesGiveEveryElementInOrder) {
    for (uint32_t n : {0u, 1u, 4u, 5u, 40u, 5000u}) {
        for (bool edited : {false, true}) {
            fill(n);
            if (n > 4) {
                // Both additions need more than four elements: the insertion gives a node away
                // from its append order, and the null checks that a batch does not stop at empty
                // data.
                ASSERT_EQ(linkedlist_insert(l, 2, P(9999)), 0) << "a node out of slot order";
                ASSERT_EQ(linkedlist_add(l, nullptr), 0);
            }
            if (edited) {
                // Removing at k and inserting at k + 1 swaps two neighbours, which ties reused
                // nodes into new places. Writing k + 3 < size avoids an unsigned underflow on
                // short lists. With seven elements, k takes the values 0 and 3.
                for (uint32_t k = 0; k + 3 < linkedlist_size(l); k += 3) {
                    void *d = linkedlist_remove(l, k);
                    ASSERT_EQ(linkedlist_insert(l, k + 1, d != nullptr ? d : P(7)), 0);
                }
            }
            const std::vector<uintptr_t> model = contents();
            // The largest batch exceeds every list here, so one call returns everything; a batch
            // of 1 resumes after each single element.
            for (uint32_t max : {1u, 7u, 32u, 100000u}) {
                SCOPED_TRACE(testing::Message() << n << " elements, edited " << edited << ", max " << max);
                iter_state it{0, 456, 789};
                linkedlist_iterate(l, &it);
                std::vector<void *> batch(max);
                std::vector<uintptr_t> walked;
                // Zero alone ends the loop, so a failure of -1 gets into the body, where the first
                // check stops the test.
                for (int got; (got = linkedlist_next_n(l, &it, batch.data(), max)) != 0;) {
                    ASSERT_GT(got, 0);
                    ASSERT_LE(static_cast<uint32_t>(got), max);
                    for (int i = 0; i < got; ++i) {
                        walked.push_back(reinterpret_cast<uintptr_t>(batch[i]));
                    }
                }
                EXPECT_EQ(walked, model);
                // The position counts the elements already returned, so at the end it equals the
                // size.
                EXPECT_EQ(it.w0, model.size());
                EXPECT_EQ(it.w1, 456u);
                EXPECT_EQ(it.w2, 789u);
                expect_consistent();
            }
            linkedlist_del(l, nullptr);
            l = nullptr;
        }
    }
    EXPECT_TRUE(lines().empty());
}

// A batch leaves the cache at its last element: linkedlist_next, get and
// the next batch go on from there by one link.
TEST_F(List, BatchLeavesTheCacheAtItsLastElement) {
    fill(100);
    iter_state it{};
    linkedlist_iterate(l, &it);
    void *out[10];
    ASSERT_EQ(linkedlist_next_n(l, &it, out, 10), 10);
    // Searches both entries, since which of them a batch uses is not part of what is tested. P(0)
    // is a null pointer and means that no entry stands at idx; all elements of this list are
    // non-null, so the two can't be confused.
    const auto at = [&](uint32_t idx) {
        for (const kb::CacheEntry &e : l->cache) {
            if (e.node != nullptr && e.idx == idx) {
                return e.node->data;
            }
        }
        return P(0);
    };
    EXPECT_EQ(at(9), P(10));
    EXPECT_EQ(linkedlist_next(l, &it), P(11));
    EXPECT_EQ(at(10), P(11));
    // The first batch took positions 0 to 9 and linkedlist_next took 10, so this one covers 11 to
    // 20: it starts with P(12) and leaves an entry on P(21).
    ASSERT_EQ(linkedlist_next_n(l, &it, out, 10), 10);
    EXPECT_EQ(out[0], P(12));
    EXPECT_EQ(at(20), P(21));
    EXPECT_EQ(linkedlist_get(l, 21), P(22));
    EXPECT_EQ(at(21), P(22));
    // A batch from the front of a list whose cache stands elsewhere.
    linkedlist_iterate(l, &it);
    ASSERT_EQ(linkedlist_next_n(l, &it, out, 3), 3);
    EXPECT_EQ(out[2], P(3));
    EXPECT_EQ(at(2), P(3));
    // The end, and a batch of none: 0, nothing moves.
    it.w0 = 100;
    EXPECT_EQ(linkedlist_next_n(l, &it, out, 10), 0);
    it.w0 = 5;
    // With a count of 0 the null array is accepted; with a count of 1, below, it is an error.
    EXPECT_EQ(linkedlist_next_n(l, &it, nullptr, 0), 0);
    EXPECT_EQ(it.w0, 5u);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(linkedlist_next_n(l, nullptr, out, 1), -1);
    EXPECT_EQ(linkedlist_next_n(l, &it, nullptr, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>(2, line(EINVAL, ": l=%p", static_cast<void *>(l))));
}

// The inline cursor: every element, null ones as such, across refills.
TEST_F(List, CursorWalksThroughItsBuffer) {
    for (uint32_t n : {0u, 1u, 31u, 32u, 33u, 200u}) {
        fill(n);
        if (n > 0) {
            // With these two additions the walked lists hold 0, 3, 33, 34, 35 and 202 elements.
            ASSERT_EQ(linkedlist_insert(l, n / 2, P(5)), 0);
            ASSERT_EQ(linkedlist_add(l, nullptr), 0);
        }
        linkedlist_cursor c;
        linkedlist_cursor_start(&c, l);
        std::vector<uintptr_t> walked;
        // The element comes back through p and the return value only says whether there was one,
        // so a null element does not end the walk as it would with linkedlist_next.
        for (void *p; linkedlist_cursor_next(&c, &p);) {
            walked.push_back(reinterpret_cast<uintptr_t>(p));
        }
        EXPECT_EQ(walked, contents()) << n;
        void *untouched = P(42);
        // Past the end the output variable is left as it was.
        EXPECT_EQ(linkedlist_cursor_next(&c, &untouched), 0) << n;
        EXPECT_EQ(untouched, P(42));
        linkedlist_del(l, nullptr);
        l = nullptr;
    }
    EXPECT_TRUE(lines().empty());
    linkedlist_cursor c;
    linkedlist_cursor_start(&c, nullptr);
    void *p = nullptr;
    EXPECT_EQ(linkedlist_cursor_next(&c, &p), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": l=%p", nullptr)});
}

TEST_F(List, ToArrayOfEmptyListWritesNothing) {
    fill(0);
    // A marked slot shows that nothing is written when there is nothing to copy.
    void *sentinel[1] = {P(42)};
    EXPECT_EQ(linkedlist_toarray(l, sentinel), 0);
    EXPECT_EQ(sentinel[0], P(42));
    EXPECT_EQ(linkedlist_toarray(l, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

// Lists long enough to take their nodes from slabs, edited so that nodes
// are reused out of order: every walk and lookup still follows the links.
TEST_F(List, LongListsKeepOrderThroughReuseAndSlabs) {
    struct Case {
        const char *what;
        uint32_t grow;    // elements appended first
        uint32_t removed; // then removed from the front, one in three...
        uint32_t readded; // ...and this many inserted at rising positions
    };
    const Case cases[] = {
        {"just past the short form", 5, 0, 0},
        {"across slab boundaries", 5000, 0, 0},
        {"removed nodes reused in the middle", 300, 100, 150},
        {"emptied and refilled", 40, 40, 60},
    };
    for (const Case &c : cases) {
        fill(c.grow);
        std::vector<uintptr_t> model;
        for (uintptr_t i = 1; i <= c.grow; ++i) {
            model.push_back(i);
        }
        for (uint32_t k = 0; k < c.removed; ++k) {
            // Positions run 0, 3, 6, ... and wrap at the current size. No case removes more than
            // it grew, so the size is at least 1 at each division, even when the list is emptied.
            const uint32_t at = static_cast<uint32_t>((k * 3) % model.size());
            ASSERT_EQ(linkedlist_remove(l, at), P(model[at])) << c.what;
            model.erase(model.begin() + at);
        }
        for (uint32_t k = 0; k < c.readded; ++k) {
            // The extra 1 allows appending and keeps the divisor non-zero for the list that was
            // emptied.
            const uint32_t at = static_cast<uint32_t>((k * 2) % (model.size() + 1));
            // Values from 100000 up can't collide with the original ones, which end at 5000.
            ASSERT_EQ(linkedlist_insert(l, at, P(100000 + k)), 0) << c.what;
            model.insert(model.begin() + at, 100000 + k);
        }
        std::vector<uintptr_t> walked;
        iter_state it{};
        linkedlist_iterate(l, &it);
        // Null ends this walk, which is fine because no null data was stored.
        for (void *p; (p = linkedlist_next(l, &it)) != nullptr;) {
            walked.push_back(reinterpret_cast<uintptr_t>(p));
        }
        EXPECT_EQ(walked, model) << c.what;
        EXPECT_EQ(contents(), model) << c.what;
        expect_consistent();
        linkedlist_del(l, nullptr);
        l = nullptr;
    }
}

// A list in the caller's memory: linkedlist_clear, linkedlist_del and
// linkedlist_release each give back every node (the sanitizer's leak check
// holds them to that) and leave the room an empty, usable list; none of
// them frees the room.
TEST_F(List, InitMakesAListInTheCallersMemory) {
    // The numbers on both sides of the room reveal a write outside it.
    struct holder {
        int before;
        linkedlist_space room;
        int after;
    } h{7, {}, 9};
    linkedlist *own = linkedlist_init(&h.room, 3);
    ASSERT_EQ(static_cast<void *>(own), static_cast<void *>(&h.room));
    EXPECT_EQ(own->max_size, 3u);
    EXPECT_EQ(linkedlist_size(own), 0u);
    // The room holds an empty list at this point, so setting it up again abandons no nodes.
    own = linkedlist_init(&h.room, 0);
    EXPECT_EQ(own->max_size, 0x7FFFFFFFu);
    std::vector<uintptr_t> disposed;
    // A lambda without captures is needed to convert to a function pointer, and it can still reach
    // a static variable. The pointer leads it to this run's local vector.
    static std::vector<uintptr_t> *sink = nullptr;
    sink = &disposed;
    const struct {
        const char *what;
        void (*end)(linkedlist *, dispose_fn);
    } ends[] = {{"clear", linkedlist_clear}, {"del", linkedlist_del}, {"release", linkedlist_release}};
    // All three endings run on the same list in turn, so each round also proves that the one
    // before left it usable.
    for (const auto &e : ends) {
        SCOPED_TRACE(e.what);
        for (uintptr_t i = 1; i <= 100; ++i) {
            ASSERT_EQ(linkedlist_add(own, P(i)), 0);
        }
        EXPECT_EQ(linkedlist_remove(own, 50), P(51));
        // After the removal position 50 holds P(52); this lookup fills a cache entry that the
        // ending must empty.
        EXPECT_EQ(linkedlist_get(own, 50), P(52));
        disposed.clear();
        e.end(own, [](void *p) { sink->push_back(reinterpret_cast<uintptr_t>(p)); });
        // One hundred were added and one removed by hand, so 99 remain to be disposed.
        EXPECT_EQ(disposed.size(), 99u);
        EXPECT_EQ(linkedlist_size(own), 0u);
        EXPECT_EQ(own->max_size, 0x7FFFFFFFu);
        EXPECT_EQ(own->first, nullptr);
        EXPECT_EQ(own->cache[0].node, nullptr);
        EXPECT_EQ(own->cache[1].node, nullptr);
    }
    EXPECT_EQ(h.before, 7);
    EXPECT_EQ(h.after, 9);
    EXPECT_TRUE(lines().empty());

    EXPECT_EQ(linkedlist_init(nullptr, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": space=NULL")});
    // A list from linkedlist_new given to linkedlist_release is freed, as
    // by linkedlist_del; null does nothing.
    fill(10);
    linkedlist_release(l, nullptr);
    l = nullptr;
    linkedlist_release(nullptr, nullptr);
}

// A list keeps its first two nodes in its record: up to two elements, in
// any order of adds, inserts and removals, need no memory; the third does.
TEST_F(List, TwoElementsNeedNoMemory) {
    fill(0);
    // Armed only after fill, because linkedlist_new needs memory itself. From here the first
    // allocation by the list would fail and be noticed.
    kbtest::alloc_fail_at(1);
    ASSERT_EQ(linkedlist_add(l, P(2)), 0);
    ASSERT_EQ(linkedlist_insert(l, 0, P(1)), 0);
    EXPECT_EQ(linkedlist_remove(l, 0), P(1));
    // This is the third element added but only the second present, so the node freed by the
    // removal must be used again.
    ASSERT_EQ(linkedlist_add(l, P(3)), 0);
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{2, 3}));
    EXPECT_FALSE(kbtest::alloc_fail_hit());
    clear_lines();
    // Now three elements would be present at once, and the list has to allocate.
    EXPECT_EQ(linkedlist_insert(l, 1, P(9)), -1);
    EXPECT_TRUE(kbtest::alloc_fail_hit());
    kbtest::alloc_disarm();
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{2, 3}));
    ASSERT_EQ(linkedlist_insert(l, 1, P(9)), 0);
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{2, 9, 3}));
    expect_consistent();
    iter_state it{};
    void *out[4];
    EXPECT_EQ(linkedlist_next_n(l, &it, out, 4), 3);
    EXPECT_EQ(out[1], P(9));
}

// Growing past the short form, or past a full slab, needs new memory; when
// that fails the call fails alone and the list is as it was.
TEST_F(List, GrowthThatCannotAllocateChangesNothing) {
    // At each of these sizes the nodes at hand are used up, so the next add must allocate. If the
    // growth steps change, these numbers have to change with them.
    for (uint32_t n : {4u, 8u, 16u, 32u}) {
        fill(n);
        // An inner lookup on a fresh list fills entry 1, which is saved below to show that the
        // failed add doesn't disturb the cache.
        linkedlist_get(l, n / 2);
        const std::vector<uintptr_t> before = contents();
        const kb::CacheEntry cached = entry(1);
        clear_lines();
        kbtest::alloc_fail_at(1);
        EXPECT_EQ(linkedlist_add(l, P(999)), -1) << n;
        const bool allocated = kbtest::alloc_fail_hit();
        kbtest::alloc_disarm();
        // Guards the test itself: without a real allocation the failure checks would prove nothing
        // about growth.
        EXPECT_TRUE(allocated) << n;
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
        EXPECT_EQ(contents(), before) << n;
        EXPECT_EQ(entry(1).idx, cached.idx);
        EXPECT_EQ(entry(1).node, cached.node);
        // The same add succeeds once memory is available, so the failure left no damage behind.
        EXPECT_EQ(linkedlist_add(l, P(999)), 0);
        expect_consistent();
        linkedlist_del(l, nullptr);
        l = nullptr;
    }
}

TEST_F(List, AllocationFailuresChangeNothing) {
    // linkedlist_new
    kbtest::alloc_sweep([&] {
        clear_lines();
        linkedlist *made = linkedlist_new(0);
        if (made == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
        }
        // Covers both outcomes, as deleting null does nothing.
        linkedlist_del(made, nullptr);
    });
    // Each operation that makes a node, on a list whose nodes fill the room
    // it has (a removed node is kept for reuse, so each op gets a new list).
    using Op = int (*)(linkedlist *);
    const Op ops[] = {
        [](linkedlist *x) { return linkedlist_add(x, P(9)); },
        [](linkedlist *x) { return linkedlist_insert(x, 1, P(9)); },
        [](linkedlist *x) { return linkedlist_insert_sorted(x, compare_values, nullptr, P(9)); },
    };
    for (Op op : ops) {
        linkedlist_del(l, nullptr);
        // Four elements leave no free node, so each operation has to allocate for its fifth.
        fill(4);
        const unsigned failures = kbtest::alloc_sweep([&] {
            clear_lines();
            const std::vector<uintptr_t> before = contents();
            if (op(l) == -1) {
                EXPECT_EQ(errno, ENOMEM);
                EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
                EXPECT_EQ(contents(), before);
            } else {
                // After a success the element is taken out again, bringing the list back to its
                // four elements.
                linkedlist_remove_data(l, P(9));
            }
        });
        // Exactly one allocation can fail in each operation, the one that provides the new node.
        EXPECT_EQ(failures, 1u);
    }
    // A replacement that cannot get its node keeps the element it would replace.
    linkedlist_del(l, nullptr);
    fill(4);
    void *replaced = nullptr;
    kbtest::alloc_fail_at(1);
    // 1 through 4 all have the tens value 0, so P(1) would replace the first element. The failure
    // must come before the old element is given up, so replaced stays null and the list keeps all
    // four.
    EXPECT_EQ(linkedlist_insert_sorted(l, compare_values, &replaced, P(1)), -1);
    kbtest::alloc_disarm();
    EXPECT_EQ(replaced, nullptr);
    EXPECT_EQ(contents(), (std::vector<uintptr_t>{1, 2, 3, 4}));
}

} // namespace
