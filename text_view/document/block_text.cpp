// Edits of the block store: an edit inside one block moves that block's units alone; any
// other cuts blocks at its ends, swaps the blocks between, and merges what is left too small.
#include "text_view/document/block_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

struct BlockText::Shared {
    std::u16string text;
    std::size_t viewed = 0; // the units of `text` that blocks view
};

namespace {

// Blocks made from inserted text are filled to half the most, so that typing in one goes on
// for a while before it splits, and the text is not held in more blocks than needed.
constexpr std::size_t FillBlock = BlockText::MaxBlock / 2;
// A string shorter than a block is copied in, not taken over.
constexpr std::size_t TakeFrom = BlockText::MaxBlock;

std::unique_ptr<char16_t[]> Units(std::size_t room)
{
    return std::make_unique_for_overwrite<char16_t[]>(room);
}

// A block that grows by typing gets a quarter more room, so that each unit typed copies a
// bounded number of units, and a block holds at most a quarter more than its text.
std::size_t GrowRoom(std::size_t size)
{
    return std::min(BlockText::MaxBlock, size + size / 4 + 16);
}

// Units [from, from + n) of `a` followed by `b`, into `out`.
void CopyJoined(std::u16string_view a, std::u16string_view b, std::size_t from, std::size_t n, char16_t *out)
{
    if (from < a.size()) {
        const std::size_t inA = std::min(n, a.size() - from);
        out = std::copy_n(a.data() + from, inA, out);
        n -= inA;
        from = a.size();
    }
    std::copy_n(b.data() + (from - a.size()), n, out);
}

} // namespace

BlockText::BlockText()
    : m_starts{0}
{
    restart(0);
}

BlockText::~BlockText() = default;

void BlockText::restart(std::size_t from)
{
    m_starts.resize(m_blocks.size() + 1);
    for (std::size_t k = from; k < m_blocks.size(); ++k)
        m_starts[k + 1] = m_starts[k] + m_pieces[k].size();
    m_table.pieces = m_pieces.data();
    m_table.starts = m_starts.data();
    m_table.count = m_pieces.size();
}

std::size_t BlockText::blockAt(std::size_t position) const
{
    if (position >= size())
        return m_blocks.size() - 1;
    return static_cast<std::size_t>(std::upper_bound(m_starts.begin() + 1, m_starts.end(), position)
                                    - (m_starts.begin() + 1));
}

void BlockText::replace(std::size_t begin, std::size_t end, std::u16string_view with)
{
    edit(begin, end, with, nullptr);
}

void BlockText::replaceTaking(std::size_t begin, std::size_t end, std::u16string &with)
{
    if (with.size() < TakeFrom) {
        replace(begin, end, with);
        std::u16string().swap(with);
        return;
    }
    auto shared = std::make_unique<Shared>();
    shared->text = std::move(with);
    shared->viewed = shared->text.size();
    std::u16string().swap(with);
    Shared *const taken = shared.get();
    m_shared.push_back(std::move(shared));
    edit(begin, end, taken->text, taken);
}

void BlockText::swap(std::u16string &text)
{
    std::u16string old;
    const bool wholeString = m_shared.size() == 1 && m_shared.front()->viewed == size()
                             && m_shared.front()->text.size() == size()
                             && m_pieces.front().data() == m_shared.front()->text.data();
    if (wholeString) {
        old = std::move(m_shared.front()->text);
    } else {
        // Each block's buffer goes once it is copied. The size the callback is given may be
        // the buffer's whole capacity (libstdc++ 12 passes that), not the size asked for.
        const std::size_t units = size();
        old.resize_and_overwrite(units, [this, units](char16_t *out, std::size_t) {
            for (std::size_t k = 0; k < m_blocks.size(); ++k) {
                out = std::copy(m_pieces[k].begin(), m_pieces[k].end(), out);
                m_blocks[k].own.reset();
            }
            return units;
        });
    }
    m_blocks.clear();
    m_pieces.clear();
    m_shared.clear();
    restart(0);
    replaceTaking(0, 0, text);
    text = std::move(old);
}

void BlockText::reserve(std::size_t units)
{
    const std::size_t blocks = m_blocks.size() + units / FillBlock + 1;
    m_blocks.reserve(blocks);
    m_pieces.reserve(blocks);
    m_starts.reserve(blocks + 1);
    restart(m_blocks.size());
}

void BlockText::edit(std::size_t begin, std::size_t end, std::u16string_view with, Shared *shared)
{
    end = std::min(end, size());
    begin = std::min(begin, end);
    if (begin == end && with.empty())
        return;
    if (!shared && !m_blocks.empty()) {
        const std::size_t k = blockAt(begin);
        if (end <= m_starts[k + 1] && editInBlock(k, begin - m_starts[k], end - m_starts[k], with)) {
            // Modulo 2^n, so that a shorter block moves the starts back.
            const std::size_t delta = with.size() - (end - begin);
            for (std::size_t j = k + 1; j < m_starts.size(); ++j)
                m_starts[j] += delta;
            dropShared();
            return;
        }
    }
    // The edit's ends become block boundaries, the blocks between go, `with` comes in blocks
    // of its own, and what that leaves too small at either side is merged with a neighbour.
    std::size_t last = cut(end);
    const std::size_t before = m_blocks.size();
    const std::size_t first = cut(begin);
    last += m_blocks.size() - before;
    eraseBlocks(first, last);
    const std::size_t added = insertBlocks(first, with, shared);
    mergeSmall(first > 0 ? first - 1 : 0, first + added);
    // A merge reaches back two blocks at most: the one before the edit, with its neighbour.
    restart(first > 1 ? first - 2 : 0);
    dropShared();
}

bool BlockText::editInBlock(std::size_t k, std::size_t begin, std::size_t end, std::u16string_view with)
{
    const std::u16string_view piece = m_pieces[k];
    const std::size_t newSize = piece.size() - (end - begin) + with.size();
    if (newSize == 0 || newSize > MaxBlock || (newSize < MinBlock && m_blocks.size() > 1))
        return false;
    Block &block = m_blocks[k];
    if (block.shared || block.room < newSize) {
        // One copy into a larger buffer, the edit made on the way.
        const std::size_t room = GrowRoom(newSize);
        std::unique_ptr<char16_t[]> units = Units(room);
        char16_t *out = std::copy_n(piece.data(), begin, units.get());
        out = std::copy(with.begin(), with.end(), out);
        std::copy(piece.begin() + static_cast<std::ptrdiff_t>(end), piece.end(), out);
        setOwn(k, std::move(units), newSize, room);
        return true;
    }
    char16_t *const units = block.own.get();
    if (end < piece.size() && with.size() != end - begin)
        std::memmove(units + begin + with.size(), units + end, (piece.size() - end) * sizeof(char16_t));
    std::copy(with.begin(), with.end(), units + begin);
    m_pieces[k] = std::u16string_view(units, newSize);
    return true;
}

std::size_t BlockText::cut(std::size_t position)
{
    if (position == 0)
        return 0;
    if (position >= size())
        return m_blocks.size();
    const std::size_t k = blockAt(position);
    if (m_starts[k] == position)
        return k;
    const std::size_t at = position - m_starts[k];
    const std::u16string_view piece = m_pieces[k];
    Block right;
    std::u16string_view rightPiece = piece.substr(at);
    if (m_blocks[k].shared) {
        right.shared = m_blocks[k].shared; // both halves view the string, as the block did
    } else {
        right.own = Units(rightPiece.size());
        right.room = rightPiece.size();
        std::copy(rightPiece.begin(), rightPiece.end(), right.own.get());
        rightPiece = std::u16string_view(right.own.get(), right.room);
    }
    m_pieces[k] = piece.substr(0, at);
    const auto offset = static_cast<std::ptrdiff_t>(k + 1);
    m_blocks.insert(m_blocks.begin() + offset, std::move(right));
    m_pieces.insert(m_pieces.begin() + offset, rightPiece);
    m_starts.insert(m_starts.begin() + offset, position);
    return k + 1;
}

void BlockText::eraseBlocks(std::size_t first, std::size_t last)
{
    for (std::size_t k = first; k < last; ++k) {
        if (m_blocks[k].shared)
            m_blocks[k].shared->viewed -= m_pieces[k].size();
    }
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(first),
                   m_blocks.begin() + static_cast<std::ptrdiff_t>(last));
    m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                   m_pieces.begin() + static_cast<std::ptrdiff_t>(last));
}

std::size_t BlockText::insertBlocks(std::size_t k, std::u16string_view with, Shared *shared)
{
    if (with.empty())
        return 0;
    // Blocks of nearly equal sizes, each at least MinBlock when there are two or more.
    const std::size_t n = with.size();
    const std::size_t count = (n + FillBlock - 1) / FillBlock;
    std::vector<Block> blocks(count);
    std::vector<std::u16string_view> pieces(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = n * i / count;
        const std::size_t to = n * (i + 1) / count;
        pieces[i] = with.substr(from, to - from);
        if (shared) {
            blocks[i].shared = shared;
        } else {
            blocks[i].own = Units(to - from);
            blocks[i].room = to - from;
            std::copy(pieces[i].begin(), pieces[i].end(), blocks[i].own.get());
            pieces[i] = std::u16string_view(blocks[i].own.get(), to - from);
        }
    }
    const auto offset = static_cast<std::ptrdiff_t>(k);
    m_blocks.insert(m_blocks.begin() + offset, std::make_move_iterator(blocks.begin()),
                    std::make_move_iterator(blocks.end()));
    m_pieces.insert(m_pieces.begin() + offset, pieces.begin(), pieces.end());
    return count;
}

void BlockText::mergeSmall(std::size_t first, std::size_t last)
{
    std::size_t k = first;
    while (m_blocks.size() > 1 && k <= last && k < m_blocks.size()) {
        if (m_pieces[k].size() >= MinBlock) {
            ++k;
            continue;
        }
        // With the next block, or the one before when it is the last.
        const std::size_t m = k + 1 < m_blocks.size() ? k : k - 1;
        const std::size_t before = m_blocks.size();
        merge(m);
        if (m_blocks.size() < before) {
            last = last > 0 ? last - 1 : 0;
            k = m; // the one block may still be too small
        } else {
            k = m + 2; // two halves of more than a block: each more than half of one
        }
    }
}

void BlockText::merge(std::size_t k)
{
    const std::u16string_view a = m_pieces[k];
    const std::u16string_view b = m_pieces[k + 1];
    const std::size_t total = a.size() + b.size();
    const auto next = m_blocks.begin() + static_cast<std::ptrdiff_t>(k + 1);
    if (m_blocks[k].shared && m_blocks[k].shared == m_blocks[k + 1].shared && a.data() + a.size() == b.data()) {
        // Parts of one string side by side: the views are joined, or cut again, unmoved.
        const std::u16string_view both(a.data(), total);
        if (total <= MaxBlock) {
            m_pieces[k] = both;
            m_blocks.erase(next);
            m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(k + 1));
        } else {
            m_pieces[k] = both.substr(0, total / 2);
            m_pieces[k + 1] = both.substr(total / 2);
        }
        return;
    }
    if (total <= MaxBlock) {
        if (!m_blocks[k].shared && m_blocks[k].room >= total) {
            std::copy(b.begin(), b.end(), m_blocks[k].own.get() + a.size());
            m_pieces[k] = std::u16string_view(m_blocks[k].own.get(), total);
        } else {
            std::unique_ptr<char16_t[]> units = Units(total);
            CopyJoined(a, b, 0, total, units.get());
            setOwn(k, std::move(units), total, total);
        }
        if (m_blocks[k + 1].shared)
            m_blocks[k + 1].shared->viewed -= b.size();
        m_blocks.erase(next);
        m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(k + 1));
        return;
    }
    const std::size_t half = total / 2;
    std::unique_ptr<char16_t[]> left = Units(half);
    std::unique_ptr<char16_t[]> right = Units(total - half);
    CopyJoined(a, b, 0, half, left.get());
    CopyJoined(a, b, half, total - half, right.get());
    setOwn(k, std::move(left), half, half);
    setOwn(k + 1, std::move(right), total - half, total - half);
}

void BlockText::setOwn(std::size_t k, std::unique_ptr<char16_t[]> units, std::size_t size, std::size_t room)
{
    Block &block = m_blocks[k];
    if (block.shared) {
        block.shared->viewed -= m_pieces[k].size();
        block.shared = nullptr;
    }
    block.own = std::move(units);
    block.room = room;
    m_pieces[k] = std::u16string_view(block.own.get(), size);
}

void BlockText::makeOwn(std::size_t k, std::size_t room)
{
    const std::u16string_view piece = m_pieces[k];
    std::unique_ptr<char16_t[]> units = Units(room);
    std::copy(piece.begin(), piece.end(), units.get());
    setOwn(k, std::move(units), piece.size(), room);
}

void BlockText::dropShared()
{
    for (std::size_t i = 0; i < m_shared.size();) {
        Shared &shared = *m_shared[i];
        if (shared.viewed > 0 && shared.viewed < shared.text.capacity() / 2) {
            // Most of it is gone: what is left is copied out, and the string goes.
            for (std::size_t k = 0; k < m_blocks.size(); ++k) {
                if (m_blocks[k].shared == &shared)
                    makeOwn(k, m_pieces[k].size());
            }
        }
        if (shared.viewed == 0)
            m_shared.erase(m_shared.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

std::size_t BlockText::unitsHeld() const
{
    std::size_t units = 0;
    for (const Block &block : m_blocks)
        units += block.room;
    for (const std::unique_ptr<Shared> &shared : m_shared)
        units += shared->text.capacity();
    return units;
}

std::string BlockText::checkInvariant() const
{
    if (m_pieces.size() != m_blocks.size() || m_starts.size() != m_blocks.size() + 1)
        return "the tables differ in length";
    if (m_starts[0] != 0)
        return "the first start is not 0";
    if (m_table.pieces != m_pieces.data() || m_table.starts != m_starts.data() || m_table.count != m_pieces.size())
        return "the look at the text is out of date";
    std::vector<std::size_t> viewed(m_shared.size());
    for (std::size_t k = 0; k < m_blocks.size(); ++k) {
        const std::string block = "block " + std::to_string(k) + " ";
        const std::u16string_view piece = m_pieces[k];
        if (m_starts[k + 1] != m_starts[k] + piece.size())
            return block + "starts at the wrong place";
        if (piece.empty() || piece.size() > MaxBlock)
            return block + "holds " + std::to_string(piece.size()) + " units";
        if (m_blocks.size() > 1 && piece.size() < MinBlock)
            return block + "is too small: " + std::to_string(piece.size()) + " units";
        const Block &b = m_blocks[k];
        if (b.shared) {
            const auto it = std::find_if(m_shared.begin(), m_shared.end(),
                                         [&](const std::unique_ptr<Shared> &s) { return s.get() == b.shared; });
            if (it == m_shared.end())
                return block + "views a string no longer held";
            const std::u16string_view text = (*it)->text;
            if (piece.data() < text.data() || piece.data() + piece.size() > text.data() + text.size())
                return block + "views outside its string";
            viewed[static_cast<std::size_t>(it - m_shared.begin())] += piece.size();
        } else if (piece.data() != b.own.get() || piece.size() > b.room) {
            return block + "is not in its own buffer";
        }
    }
    for (std::size_t i = 0; i < m_shared.size(); ++i) {
        if (viewed[i] == 0 || viewed[i] != m_shared[i]->viewed)
            return "a taken string counts " + std::to_string(m_shared[i]->viewed) + " units viewed, not "
                   + std::to_string(viewed[i]);
    }
    return {};
}
