// Tests of the line starts' gap buffer: wherever its gap stands, it reads, searches, replaces
// and shifts as a plain vector of the same starts does.
#include "text_view/document/line_starts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

// Reads through size() and operator[], so a comparison sees the starts in order wherever the gap
// stands.
std::vector<std::size_t> Contents(const LineStarts &starts)
{
    std::vector<std::size_t> contents;
    for (std::size_t i = 0; i < starts.size(); ++i)
        contents.push_back(starts[i]);
    return contents;
}

// The run is `removed` starts from index `first`, counted in the starts as the earlier steps left
// them; an empty run makes it a plain insertion before `first`.
struct Replace {
    std::size_t first;
    std::size_t removed;
    std::vector<std::size_t> added;
};
// The delta is added to the start at index `first` and to those after it; a `first` equal to the
// size touches none.
struct Shift {
    std::size_t first;
    std::ptrdiff_t delta;
};
struct PushBack {
    std::size_t start;
};
struct Clear {
};
using Step = std::variant<Replace, Shift, PushBack, Clear>;

// A negative delta is cast to std::size_t and wraps, and the unsigned addition wraps back: -3
// added to 10 still gives 7.
void Apply(LineStarts &starts, const Step &step)
{
    if (const auto *r = std::get_if<Replace>(&step))
        starts.replace(r->first, r->removed, r->added);
    else if (const auto *s = std::get_if<Shift>(&step))
        starts.shift(s->first, static_cast<std::size_t>(s->delta));
    else if (const auto *p = std::get_if<PushBack>(&step))
        starts.push_back(p->start);
    else
        starts.clear();
}

TEST(line_starts, steps_give_the_starts_a_vector_would_hold)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<std::size_t> expected;
    };
    // Steps run in order, each on the result of the one before. Two shifts adding up, for example:
    // 0 10 20 30 becomes 0 12 22 32, then 0 12 22 36, then 0 12 21 35.
    const std::vector<Case> cases = {
        {"no step", {}, {0, 10, 20, 30}},
        {"a run in the middle replaced by more starts", {Replace{1, 2, {5, 12, 15, 25}}}, {0, 5, 12, 15, 25, 30}},
        {"a run replaced by none", {Replace{1, 2, {}}}, {0, 30}},
        {"starts inserted before the first", {Replace{0, 0, {1, 2}}}, {1, 2, 0, 10, 20, 30}},
        {"the tail replaced", {Replace{2, 2, {21}}}, {0, 10, 21}},
        {"everything after a start moved on", {Shift{2, 5}}, {0, 10, 25, 35}},
        {"everything after a start moved back", {Shift{1, -3}}, {0, 7, 17, 27}},
        {"a shift from the end moves nothing", {Shift{4, 9}}, {0, 10, 20, 30}},
        {"two shifts from different starts add up", {Shift{1, 2}, Shift{3, 4}, Shift{2, -1}}, {0, 12, 21, 35}},
        // The gap stands where the shift left it: before, inside and after the run replaced.
        {"a replace just before the gap", {Shift{3, 1}, Replace{1, 2, {11}}}, {0, 11, 31}},
        {"a replace around the gap", {Shift{2, 1}, Replace{1, 2, {12, 13, 14}}}, {0, 12, 13, 14, 31}},
        {"a replace after the gap", {Shift{1, 1}, Replace{2, 1, {22}}}, {0, 11, 22, 31}},
        {"a replace far before the gap, then one far after it",
         {Shift{3, 100}, Replace{0, 1, {1}}, Replace{3, 1, {200}}},
         {1, 10, 20, 200}},
        {"a shift, then the starts after it replaced by many",
         {Shift{1, 1000}, Replace{1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 1010, 1020, 1030}},
        {"a push after a shift", {Shift{1, 5}, PushBack{40}}, {0, 15, 25, 35, 40}},
        {"cleared after a shift, then pushed anew", {Shift{1, 5}, Clear{}, PushBack{0}, PushBack{3}}, {0, 3}},
        {"everything replaced", {Replace{0, 4, {0, 7}}}, {0, 7}},
    };
    for (const Case &c : cases) {
        LineStarts starts{0, 10, 20, 30};
        for (const Step &step : c.steps)
            Apply(starts, step);
        EXPECT_EQ(Contents(starts), c.expected) << c.name;
        // back() is asked only where a start is left to return.
        if (!c.expected.empty()) {
            EXPECT_EQ(starts.back(), c.expected.back()) << c.name;
        }
    }
}

// The result is the index of the first start greater than the value, or the size when there is
// none.
TEST(line_starts, upper_bound_on_either_side_of_the_gap)
{
    LineStarts starts{0, 10, 20, 30, 40};
    starts.shift(2, 5); // 0 10 | 25 35 45, the gap before 25
    struct Case {
        std::size_t value;
        std::size_t expected;
    };
    // The value 24 tells whether the shift is seen by the search: the third start is now 25, so
    // the answer is 2, where the unshifted 20 would give 3. A value equal to a start goes past it,
    // as 25 gives 3.
    const std::vector<Case> cases = {{0, 1},  {9, 1},  {10, 2}, {11, 2},  {24, 2},
                                     {25, 3}, {26, 3}, {45, 5}, {100, 5}, {static_cast<std::size_t>(-1), 5}};
    for (const Case &c : cases)
        EXPECT_EQ(starts.upperBound(c.value), c.expected) << "value " << c.value;
    EXPECT_EQ(LineStarts{}.upperBound(3), 0u);
}

// Random replaces (up to a paste's worth of starts), shifts either way, pushes, clears and
// copies, each checked against a std::vector that the same steps change the plain way.
TEST(line_starts, random_steps_match_a_plain_vector)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        // The upper end is included: below(n) gives 0 to n. So below(model.size()) can also pick
        // the end, where a replace appends and a shift moves nothing.
        auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
        std::vector<std::size_t> model{0};
        LineStarts starts{0};
        for (int step = 0; step < 400; ++step) {
            const std::string name = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            // Of the 21 values, 0 to 8 replace, 9 to 15 shift, 16 and 17 push, 18 copies, and 19
            // and 20 clear one time in five, so that the starts have time to grow between clears.
            const std::size_t what = below(20);
            if (what < 9) {
                // Rising starts between the neighbours of the run, so that the search holds.
                const std::size_t first = below(model.size());
                // Clamped to the starts left after `first`; the value 0 allows long runs to be
                // removed.
                const std::size_t removed = below(std::min<std::size_t>(model.size() - first, what == 0 ? 5000 : 8));
                // New starts must lie in [low, high): above the start before the run and below the
                // first one kept after it.
                const std::size_t low = first > 0 ? model[first - 1] + 1 : 0;
                const std::size_t high =
                    first + removed < model.size() ? model[first + removed] : low + 1000000; // exclusive
                const std::size_t wanted = what == 1 && below(2) == 0 ? below(20000) : below(10);
                std::vector<std::size_t> added;
                // With no room between the neighbours, high equals low and the loop does not run,
                // so high - low - 1 cannot wrap around.
                for (std::size_t i = 0; i < std::min(wanted, high - low); ++i)
                    added.push_back(low + below(high - low - 1));
                // The draws come unordered and may repeat; sorting and dropping repeats makes them
                // strictly rising, possibly fewer than wanted.
                std::sort(added.begin(), added.end());
                added.erase(std::unique(added.begin(), added.end()), added.end());
                starts.replace(first, removed, added);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                            model.begin() + static_cast<std::ptrdiff_t>(first + removed));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(first), added.begin(), added.end());
            } else if (what < 16) {
                // Back by at most the room before the start, so that the starts still rise.
                const std::size_t first = below(model.size());
                // With starts 0 10 20 and first 2, the room is 20 - 11 = 9, so the furthest shift
                // back leaves 11, still above 10.
                const std::size_t room =
                    first == model.size() ? 0 : model[first] - (first > 0 ? model[first - 1] + 1 : 0);
                // Ranges from -room to 500, both included.
                const std::ptrdiff_t delta =
                    static_cast<std::ptrdiff_t>(below(room + 500)) - static_cast<std::ptrdiff_t>(room);
                starts.shift(first, static_cast<std::size_t>(delta));
                for (std::size_t i = first; i < model.size(); ++i)
                    model[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(model[i]) + delta);
            } else if (what < 18) {
                // At least one above the last start, which keeps the order strict.
                const std::size_t start = (model.empty() ? 0 : model.back() + 1) + below(100);
                starts.push_back(start);
                model.push_back(start);
            } else if (what == 18) {
                // Copies out and assigns back; the model is left alone, since the contents must
                // come through unchanged.
                const LineStarts copy = starts;
                starts = copy;
            } else if (below(4) == 0) {
                starts.clear();
                model.clear();
            }
            // Checked after every step, so a failure names the seed and the first step that went
            // wrong.
            ASSERT_EQ(starts.size(), model.size()) << name;
            ASSERT_EQ(starts.empty(), model.empty()) << name;
            ASSERT_EQ(Contents(starts), model) << name;
            for (int probe = 0; probe < 20; ++probe) {
                // Values reach up to 10 past the last start, so the answer "none greater" is
                // probed too.
                const std::size_t value = model.empty() ? below(10) : below(model.back() + 10);
                // std::upper_bound needs sorted input, which is why each step above keeps the
                // starts rising.
                const auto expected = std::upper_bound(model.begin(), model.end(), value) - model.begin();
                ASSERT_EQ(starts.upperBound(value), static_cast<std::size_t>(expected)) << name << ", value " << value;
            }
        }
    }
}

} // namespace
