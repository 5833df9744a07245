// The pictures and the icon compiled into the program: present, readable and of the sizes the
// windows are laid out for.
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {

// The frame type of a JPEG: 0xC0 for baseline, 0xC2 for progressive; also the component count.
std::pair<int, int> JpegFrame(const QByteArray &data)
{
    // Offset 2 steps over the two-byte start-of-image marker, so the walk begins at the 0xFF of
    // the first segment.
    qsizetype at = 2;
    // The farthest byte read below is at + 9, hence the bound. Data that runs out, or a segment
    // not starting with 0xFF, ends the walk with {0, 0}, which fails the caller's comparison.
    while (at + 9 < data.size() && static_cast<unsigned char>(data[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(data[at + 1]);
        // The length is big-endian and counts its own two bytes but not the marker's: bytes 00 10
        // give 16, and the next segment lies 2 + 16 = 18 bytes on.
        const int length = (static_cast<unsigned char>(data[at + 2]) << 8) | static_cast<unsigned char>(data[at + 3]);
        // C4, C8 and CC lie in the range but do not start a frame. In a frame header the length (2
        // bytes), precision (1), height (2) and width (2) follow the marker, which puts the
        // component count at at + 9.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {marker, static_cast<unsigned char>(data[at + 9])};
        at += 2 + length;
    }
    return {0, 0};
}

} // namespace

class ResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slot of the same name without "_data" once for each row added here.
    void pictureIsBaselineJpegOfItsSize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("splash fills the splash window") << ":/splash.jpg" << QSize(264, 212);
        QTest::newRow("logo at its place in the About window") << ":/logo.jpg" << QSize(239, 195);
    }

    void pictureIsBaselineJpegOfItsSize()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray data = file.readAll();
        // The frame type is read from the raw bytes because a decoded QImage no longer tells
        // baseline from progressive.
        QCOMPARE(JpegFrame(data), std::make_pair(0xC0, 3));

        const QImage image = QImage::fromData(data, "JPEG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), size);
        QVERIFY(!image.isGrayscale());
        QVERIFY(!image.hasAlphaChannel());
        QCOMPARE(QPixmap(path).size(), size);
    }

    void iconHoldsBothSixteenColourImages()
    {
        QImageReader reader(QStringLiteral(":/tevrin.ico"));
        QCOMPARE(reader.format(), QByteArray("ico"));
        QCOMPARE(reader.imageCount(), 2);
        QList<QSize> sizes;
        for (int i = 0; i < reader.imageCount(); ++i) {
            // The image must be selected before read(), so that each pass checks the image of its
            // own index.
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            sizes << image.size();
            // A 4-bit image: at most 16 colours besides the transparency mask.
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) != 0)
                        colours.insert(image.pixel(x, y));
            QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));
            QVERIFY(colours.size() >= 3);
            // The corners are transparent: the tile is rounded.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        }
        // Sorted by width, so the order of the images inside the icon file does not matter.
        std::sort(sizes.begin(), sizes.end(), [](const QSize &a, const QSize &b) { return a.width() < b.width(); });
        QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}}));
        QVERIFY(!QIcon(QStringLiteral(":/tevrin.ico")).isNull());
    }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
