// The units of a text in blocks of bounded size, found by where each starts: an edit
// anywhere moves the units of a few blocks at most, never the whole text.
#pragma once

#include "text_view/document/text_ref.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Invariant: the text is the blocks' units in order; m_starts[k] is the number of units in
// the blocks before block k, and m_starts.back() the text's size; every block holds 1 to
// MaxBlock units, and at least MinBlock when there is more than one. A block holds its units
// in a buffer of its own, or views a part of a long string taken over whole (a paste, a
// long conversion), shared with other blocks: such a string knows how many of its units the
// blocks view, and goes when none are, or is copied out once they are less than half of it.
//
// A position is found by a binary search of the starts, and an edit adds its length to the
// starts after it: integer adds, some thousands for 100 M units, and the units of a few
// blocks at most moved or copied (the block it falls in, those cut at its ends and merged).
class BlockText
{
public:
    static constexpr std::size_t MaxBlock = 32768;
    static constexpr std::size_t MinBlock = MaxBlock / 4;

    BlockText();
    ~BlockText();
    BlockText(const BlockText &) = delete;
    BlockText &operator=(const BlockText &) = delete;

    std::size_t size() const { return m_starts.back(); }
    bool empty() const { return size() == 0; }
    char16_t operator[](std::size_t i) const { return ref()[i]; }
    // A look at the text, good until the next change.
    TextRef ref() const { return TextRef(m_table); }

    // [begin, end) becomes `with`, which views no part of this text.
    void replace(std::size_t begin, std::size_t end, std::u16string_view with);
    // The same with a string whose buffer is taken over, not copied, when it is long: its
    // blocks view it. `with` is left empty.
    void replaceTaking(std::size_t begin, std::size_t end, std::u16string &with);
    // The whole text becomes `text`, taken over as replaceTaking() does; `text` gets the old
    // text, in one piece: the buffer taken over last when the text is still that alone, else
    // a copy.
    void swap(std::u16string &text);

    // Room in the block table for `units` more: no text moves for an insert anyway.
    void reserve(std::size_t units);

    std::size_t blockCount() const { return m_blocks.size(); }
    // The units the store holds memory for: its blocks' buffers and the strings it took over.
    std::size_t unitsHeld() const;
    // What breaks the invariant (empty when it holds).
    std::string checkInvariant() const;

private:
    struct Shared;
    struct Block {
        std::unique_ptr<char16_t[]> own; // the block's own units, room for `room`
        std::size_t room = 0;
        Shared *shared = nullptr; // else the string its piece views
    };

    void edit(std::size_t begin, std::size_t end, std::u16string_view with, Shared *shared);
    bool editInBlock(std::size_t k, std::size_t begin, std::size_t end, std::u16string_view with);
    std::size_t cut(std::size_t position);
    std::size_t insertBlocks(std::size_t k, std::u16string_view with, Shared *shared);
    void eraseBlocks(std::size_t first, std::size_t last);
    void mergeSmall(std::size_t first, std::size_t last);
    void merge(std::size_t k);
    void makeOwn(std::size_t k, std::size_t room);
    void setOwn(std::size_t k, std::unique_ptr<char16_t[]> units, std::size_t size, std::size_t room);
    void dropShared();
    void restart(std::size_t from);
    std::size_t blockAt(std::size_t position) const;

    std::vector<Block> m_blocks;
    std::vector<std::u16string_view> m_pieces; // block k's units
    std::vector<std::size_t> m_starts; // one more than the blocks
    std::vector<std::unique_ptr<Shared>> m_shared;
    TextPieces m_table;
};
