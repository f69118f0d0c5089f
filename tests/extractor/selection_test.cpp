// Selection lists: node order, removal of every copy of a number, release.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "extractor.h"

namespace {

std::vector<std::int16_t> Numbers(SelPtr list) {
    std::vector<std::int16_t> numbers;
    for (; list; list = list->next) numbers.push_back(list->objnum);
    return numbers;
}

SelPtr Selected(const std::vector<std::int16_t>& numbers) {
    SelPtr list = nullptr;
    for (std::int16_t n : numbers) SelectObject(&list, n);
    return list;
}

TEST(SelectionList, NewestSelectionComesFirstAndDuplicatesStay) {
    SelPtr list = Selected({3, 5, 3, 8});
    EXPECT_EQ(Numbers(list), (std::vector<std::int16_t>{8, 3, 5, 3}));
    EXPECT_EQ(IsSelected(list, 3), 1);
    EXPECT_EQ(IsSelected(list, 5), 1);
    EXPECT_EQ(IsSelected(list, 7), 0);
    EXPECT_EQ(IsSelected(nullptr, 3), 0);
    ForgetSelection(&list);
}

TEST(SelectionList, UnSelectRemovesEveryNodeOfTheNumber) {
    struct Case {
        std::vector<std::int16_t> selected;  // in order of selection
        std::int16_t removed;
        std::vector<std::int16_t> left;  // in list order
    };
    const Case cases[] = {
        {{3, 5, 3}, 3, {5}},
        {{3, 5, 3}, 7, {3, 5, 3}},
        {{}, 3, {}},
        // Neighbouring matches: stepping past the node after a removed one
        // would leave the second of them behind.
        {{5, 3, 3}, 3, {5}},
        {{3, 3, 5}, 3, {5}},
        {{3, 3}, 3, {}},
        {{1, 2, 1, 2}, 1, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.selected) + " less " + std::to_string(c.removed));
        SelPtr list = Selected(c.selected);
        UnSelectObject(&list, c.removed);
        EXPECT_EQ(Numbers(list), c.left);
        EXPECT_EQ(IsSelected(list, c.removed), 0);
        ForgetSelection(&list);
    }
}

TEST(SelectionList, UnSelectOfAnAbsentNumberKeepsTheNodes) {
    SelPtr list = Selected({3, 5});
    SelPtr first = list, second = list->next;
    UnSelectObject(&list, 7);
    EXPECT_EQ(list, first);
    EXPECT_EQ(list->next, second);
    ForgetSelection(&list);
}

// The leak check of the sanitizer build shows whether every node is released.
TEST(SelectionList, ForgetEmptiesTheList) {
    for (const auto& numbers : {std::vector<std::int16_t>{}, std::vector<std::int16_t>{4, 4, 9}}) {
        SelPtr list = Selected(numbers);
        ForgetSelection(&list);
        EXPECT_EQ(list, nullptr);
    }
}

}  // namespace
