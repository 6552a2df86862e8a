/*
 * Checks sorting of linked task lists by key name or row number, and the comparison of two tasks
 * by row. Each list is built from a vector of tasks, sorted through the address of its head, since
 * another task may come first afterwards, and read back as names. Failing calls are checked for
 * their error code and, for an unknown key, for an untouched list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/owners.h"
#include "velm/core/error.h"
#include "velm/scheduler.h"

namespace {

// Builds a list in the given order; each task's name tells it apart.
struct List : velm::SchedTaskListOwner {
    explicit List(const std::vector<VELM_SCHED_TASK> &tasks) {
        // Tasks are put in at the front, so walking backwards leaves the list in the vector's
        // order.
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
            auto *t = static_cast<VELM_SCHED_TASK *>(malloc(sizeof(VELM_SCHED_TASK)));
            *t = *it;
            // Must follow the struct copy, which overwrites the link too.
            t->pNext = get();
            *addr() = t;
        }
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const VELM_SCHED_TASK *t = get(); t; t = t->pNext) out.push_back(t->szName);
        return out;
    }
};

VELM_SCHED_TASK task(const char *name, int id = 0, uint32_t owner = 0) {
    VELM_SCHED_TASK t{};
    snprintf(t.szName, sizeof(t.szName), "%s", name);
    t.id = id;
    t.owner = owner;
    return t;
}

// Order 1 sorts upwards and 0 downwards. Owner 0x80000000 comes after 1, though as a signed number
// it would be negative and come first. Task 10 precedes Task 9 because the byte 1 is below 9.
TEST(TaskListSort, OrdersByTheKeysKind) {
    using V = std::vector<std::string>;
    const struct {
        const char *key;
        int order;
        std::vector<VELM_SCHED_TASK> tasks;
        V expected;
    } cases[] = {
        {"id", 1, {task("c", 3), task("a", 1), task("b", 2)}, V{"a", "b", "c"}},
        {"id", 0, {task("c", 3), task("a", 1), task("b", 2)}, V{"c", "b", "a"}},
        {"id", 1, {task("one", 1), task("new", -1)}, V{"new", "one"}},                       // signed
        {"owner", 1, {task("top", 0, 0x80000000u), task("one", 0, 1)}, V{"one", "top"}},     // unsigned
        {"name", 1, {task("Task 9"), task("Task 10")}, V{"Task 10", "Task 9"}},              // byte-wise
        {"id", 1, {task("first", 5), task("second", 5), task("zero", 0)}, V{"zero", "first", "second"}},  // stable
    };
    for (const auto &c : cases) {
        List list(c.tasks);
        ASSERT_EQ(VELMSchedTaskListSort(list.addr(), c.key, c.order), 0) << c.key;
        EXPECT_EQ(list.names(), c.expected) << c.key << " order " << c.order;
    }
}

TEST(TaskListSort, OneTaskKeepsANullNext) {
    List list({task("only", 7)});
    ASSERT_EQ(VELMSchedTaskListSort(list.addr(), "id", 0), 0);
    EXPECT_EQ((*list.addr())->pNext, nullptr);
}

// Keys are case-sensitive, so Id is unknown. The call fails without setting an error code, which
// stays 0.
TEST(TaskListSort, UnknownKeyFailsAndLeavesTheList) {
    List list({task("b", 2), task("a", 1)});
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMSchedTaskListSort(list.addr(), "Id", 1), -1);
    EXPECT_EQ(VLIBCErrGet(), 0);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"b", "a"}));
}

// With an empty list the sort by key succeeds even for an unknown key, while the sort by index
// fails even for row 0.
TEST(TaskListSort, EmptyListAndBadArguments) {
    VELM_SCHED_TASK *empty = nullptr;
    EXPECT_EQ(VELMSchedTaskListSort(&empty, "no such key", 1), 0);
    EXPECT_EQ(VELMSchedTaskListSortByIndex(&empty, 0, 1), -1);
    EXPECT_EQ(VELMSchedTaskListSort(nullptr, "id", 1), -1);
    List list({task("a")});
    // The values just outside the valid rows, 0 to VELM_SCHED_PARAM_COUNT - 1.
    for (int row : {-1, VELM_SCHED_PARAM_COUNT}) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VELMSchedTaskListSortByIndex(list.addr(), row, 1), -1) << row;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
}

// Rows are plain numbers, so reordering the parameter table would break these checks. A null task
// gives -1, which also reads as less.
TEST(TaskCompare, EveryRowCompares) {
    VELM_SCHED_TASK a{}, b{};
    b.backend = 1;
    snprintf(b.szNextTriggerTime, sizeof(b.szNextTriggerTime), "N/A");
    b.type = VELM_SCHED_TYPE_YEARLY;
    EXPECT_LT(VELMSchedTaskCompare(&a, &b, 1), 0);   // backend
    EXPECT_LT(VELMSchedTaskCompare(&a, &b, 28), 0);  // next trigger time
    EXPECT_LT(VELMSchedTaskCompare(&a, &b, 30), 0);  // type
    EXPECT_EQ(VELMSchedTaskCompare(&a, &a, 19), 0);
    EXPECT_EQ(VELMSchedTaskCompare(nullptr, &b, 0), -1);
}

}  // namespace
