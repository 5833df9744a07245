// The memory that undo and redo of a 10 MiB paste cost, repeated, against one cycle: in the
// main window (Ctrl+V, Ctrl+Z, Ctrl+Y into "Plain Text:", each until the tick has rewritten
// the other box), and in two views alone, the second rewritten from the first as the tick
// does (the changed range, converted, written as a program write).
//
//   cmake --preset release && cmake --build --preset release -j4 --target undo_memory_bench
//   build/release/bench/undo_memory_bench
#include "bench_support.h"
#include "cipher/shift_cipher.h"
#include "main_window/form2.h"
#include "text_view/view/exact_text_view.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>

using namespace bench;

namespace {

double MiB(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// Bytes the allocator has handed out and not had back, heap and mapped blocks together;
// -1 where the C library does not say.
double HeapInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

struct Reading {
    double rss = 0; // bytes
    double heap = 0; // bytes
};

Reading Read()
{
#if defined(__GLIBC__)
    malloc_trim(0); // what is free goes back to the system, so that resident memory tells
#endif
    return {static_cast<double>(StatusKiB("VmRSS")) * 1024.0, HeapInUse()};
}

// The tick's write of the changed part of `source` into `destination`.
void Convert(ExactTextView &source, ExactTextView &destination)
{
    const std::optional<ExactTextView::ChangedRange> changed = source.takeChangedRange();
    if (!changed)
        return;
    cipher::ConversionResult part =
        cipher::EncryptText(source.text().copy(changed->begin, changed->end - changed->begin));
    if (!part) {
        std::fputs("the text does not convert\n", stderr);
        std::exit(1);
    }
    destination.writeRange(TextPos{changed->begin}, TextPos{changed->oldEnd}, std::move(*part));
}

void Row(const char *name, const Reading &start, const Reading &one, const Reading &many, int count)
{
    const double oneRss = one.rss - start.rss;
    const double manyRss = many.rss - start.rss;
    const double oneHeap = one.heap - start.heap;
    const double manyHeap = many.heap - start.heap;
    std::printf("%-36s | %8.1f %8.1f %6.2fx | %8.1f %8.1f %6.2fx | %d\n", name, MiB(oneRss), MiB(manyRss),
                manyRss / oneRss, MiB(oneHeap), MiB(manyHeap), manyHeap / oneHeap, count);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    UseOffscreenUnlessTold();
    QApplication app(argc, argv);
    PrintSizeNote();
    const std::u16string paste = MakeText(MiB10, Shape::Prose);
    constexpr int Cycles = 20;

    std::printf("Memory above the two empty views, MiB, after one and after %d of each; ratio many / one\n", Cycles);
    std::printf("%-36s | %8s %8s %7s | %8s %8s %7s | %s\n", "10 MiB prose", "RSS 1", "RSS many", "ratio", "heap 1",
                "heap many", "ratio", "times");
    {
        Form2 form;
        auto *text1 = form.findChild<ExactTextView *>(QStringLiteral("Text1"));
        auto *text2 = form.findChild<ExactTextView *>(QStringLiteral("Text2"));
        form.show();
        if (!QTest::qWaitForWindowExposed(&form) || !FocusIn(&form, text1))
            std::fputs("the window or its box has no focus\n", stderr);
        SetClipboardText(paste);
        Pause(200);
        const std::size_t size = paste.size();
        const Reading start = Read();
        QTest::keyClick(text1, Qt::Key_V, Qt::ControlModifier);
        WaitUntil([&] { return text2->text().size() == size; });
        auto cycle = [&] {
            QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
            WaitUntil([&] { return text2->text().empty(); });
            QTest::keyClick(text1, Qt::Key_Y, Qt::ControlModifier);
            WaitUntil([&] { return text2->text().size() == size; });
        };
        cycle();
        Pause(100);
        const Reading one = Read();
        for (int i = 1; i < Cycles; ++i)
            cycle();
        Pause(100);
        const Reading many = Read();
        if (text1->text() != paste)
            std::fputs("the box does not hold the paste\n", stderr);
        Row("Form2: undo + redo of a paste", start, one, many, Cycles);
    }
    {
        ExactTextView plain;
        ExactTextView encrypted;
        const Reading start = Read();
        plain.replaceAsUser(TextPos{0}, TextPos{0}, paste);
        Convert(plain, encrypted);
        auto cycle = [&] {
            plain.undoEdit();
            Convert(plain, encrypted);
            plain.redoEdit();
            Convert(plain, encrypted);
        };
        cycle();
        const Reading one = Read();
        for (int i = 1; i < Cycles; ++i)
            cycle();
        const Reading many = Read();
        if (plain.text() != paste || encrypted.text().size() != paste.size())
            std::fputs("the views do not hold the paste\n", stderr);
        Row("two views: undo + redo of a paste", start, one, many, Cycles);
    }
    {
        // Each paste over the whole text keeps the text it replaced, up to the history's budget.
        ExactTextView plain;
        ExactTextView encrypted;
        const Reading start = Read();
        auto pasteOver = [&] {
            plain.replaceAsUser(TextPos{0}, TextPos{plain.text().size()}, paste);
            Convert(plain, encrypted);
        };
        pasteOver();
        pasteOver();
        const Reading one = Read();
        for (int i = 2; i < Cycles; ++i)
            pasteOver();
        const Reading many = Read();
        Row("two views: paste over it, 2 vs 20", start, one, many, Cycles);
    }
    std::printf("Goal: undo + redo, %d cycles <= 1.1x one cycle. A paste over itself keeps what it replaced "
                "until the history holds 64 MiB of text.\n",
                Cycles);
    return 0;
}
