#include "platform/resources.h"
#include "res/resource_ids.h"
#include "res/string_table.h"
#include "res/templates.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QResource>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace melvaro::res {
namespace {

// Every bitmap the program uses, with its size in pixels as the panels and
// controls expect it.
const std::map<int, QSize>& ListedBitmaps() {
    static const std::map<int, QSize> sizes = [] {
        std::map<int, QSize> m{
            {131, {200, 200}}, {132, {960, 626}}, {133, {51, 170}}, {134, {46, 25}},
            {136, {25, 120}},  {137, {24, 16}},   {138, {34, 115}}, {139, {32, 116}},
            {140, {30, 114}},  {141, {30, 115}},  {142, {26, 124}}, {143, {25, 89}},
            {144, {1024, 53}}, {173, {44, 21}},   {175, {44, 21}},  {176, {44, 22}},
            {177, {44, 22}},   {189, {324, 16}},  {190, {71, 47}},  {192, {700, 330}},
            {193, {39, 127}},  {194, {28, 18}},   {203, {74, 51}},  {204, {70, 45}},
            {205, {74, 51}},   {206, {70, 45}},   {207, {74, 51}},
        };
        for (int id = 146; id <= 155; ++id)
            m[id] = {61, 24};
        for (int id = 156; id <= 171; ++id)
            m[id] = {61, 26};
        for (int id = 178; id <= 181; ++id)
            m[id] = {92, 25};
        for (int id = 182; id <= 185; ++id)
            m[id] = {65, 28};
        for (int id : {195, 196, 197, 198, 199, 202})
            m[id] = {63, 26};
        return m;
    }();
    return sizes;
}

QString BitmapPath(int id) {
    return QStringLiteral(":/bitmaps/%1.bmp").arg(id);
}

std::uint32_t Le32(const QByteArray& b, int at) {
    return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

QString CommittedPath(int id) {
    return QStringLiteral(MELVARO_RES_DIR "/bitmaps/%1.bmp").arg(id);
}

// The artwork as the generator writes it and the repository keeps it.
TEST(Bitmaps, EveryListedBitmapIsCommittedAsA16BitFileOfItsSize) {
    for (const auto& [id, size] : ListedBitmaps()) {
        SCOPED_TRACE(id);
        QFile file(CommittedPath(id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray b = file.readAll();
        ASSERT_GE(b.size(), 54);
        EXPECT_EQ(b.left(2), "BM");
        EXPECT_EQ(int(Le32(b, 18)), size.width());
        EXPECT_EQ(int(Le32(b, 22)), size.height()); // positive: rows bottom first
        EXPECT_EQ(std::uint8_t(b[28]) | std::uint8_t(b[29]) << 8, 16);
        const std::uint32_t compression = Le32(b, 30);
        EXPECT_TRUE(compression == 0 || compression == 3) << compression;
        EXPECT_EQ(b.size(),
                  qsizetype(Le32(b, 10)) + (size.width() * 2 + 3) / 4 * 4 * size.height());
        const QImage image(CommittedPath(id), "BMP");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), size);
    }
}

// Linking melvaro_res is all it takes: no Q_INIT_RESOURCE anywhere here. The
// program gets each committed picture pixel for pixel, in the form it draws,
// lying in the resources uncompressed and shared by every load, not copied.
TEST(Bitmaps, CompiledInBitmapsAreTheCommittedPicturesReadyToDraw) {
    for (const auto& [id, size] : ListedBitmaps()) {
        SCOPED_TRACE(id);
        const QResource resource(BitmapPath(id));
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
        const QImage committed =
            QImage(CommittedPath(id), "BMP").convertToFormat(QImage::Format_RGB32);
        const QImage image = platform::LoadBitmap(static_cast<unsigned>(id));
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image, committed);
        EXPECT_EQ(image.constBits(), platform::LoadBitmap(static_cast<unsigned>(id)).constBits());
        EXPECT_GE(image.constBits(), resource.data());
        EXPECT_LT(image.constBits(), resource.data() + resource.size());
        // Read the ordinary way, the compiled-in file shows the same picture.
        EXPECT_EQ(QImage(BitmapPath(id), "BMP").convertToFormat(QImage::Format_RGB32), committed);
    }
}

TEST(Bitmaps, NothingUnlistedIsCompiledIn) {
    std::set<QString> expected;
    for (const auto& [id, size] : ListedBitmaps())
        expected.insert(QStringLiteral("%1.bmp").arg(id));
    const QStringList present = QDir(QStringLiteral(":/bitmaps")).entryList(QDir::Files);
    EXPECT_EQ(std::set<QString>(present.begin(), present.end()), expected);
}

// Lamps are dark when unlit and bright orange when lit; a swapped pair would
// light the wrong choice on the panel.
int OrangePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 225 && c.green() > 100 && c.green() < 200 && c.blue() < 90)
                ++count;
        }
    return count;
}

TEST(Bitmaps, LitPicturesShowAnOrangeLampAndUnlitOnesDoNot) {
    const int lit[] = {147, 149, 151, 153, 155, 156, 159, 161, 163, 164, 167, 169, 171,
                       175, 177, 179, 180, 183, 185, 195, 196, 197, 203, 205, 207};
    const int unlit[] = {146, 148, 150, 152, 154, 157, 158, 160, 162, 165, 166, 168, 170,
                         173, 176, 178, 181, 182, 184, 198, 199, 202, 190, 204, 206};
    for (int id : lit)
        EXPECT_GE(OrangePixels(QImage(BitmapPath(id))), 12) << id;
    for (int id : unlit)
        EXPECT_EQ(OrangePixels(QImage(BitmapPath(id))), 0) << id;
}

// The backgrounds are drawn from the templates: under every readout lies the
// black window that the readout's digits need, on the main panel (drawn at
// 0,0) and on the effect panel (its picture overhangs the client area).
TEST(Bitmaps, BackgroundsCarryABlackWindowUnderEveryReadout) {
    struct Case {
        const platform::DialogTemplate& dialog;
        int background;
    };
    for (const Case& c : {Case{MainPanelTemplate(), 132}, Case{EffectPanelTemplate(), 192}}) {
        const QImage image(BitmapPath(c.background));
        ASSERT_FALSE(image.isNull());
        const QPoint origin((c.dialog.cx * 2 - image.width()) / 2,
                            (c.dialog.cy * 2 - image.height()) / 2);
        int readouts = 0;
        for (const auto& item : c.dialog.items) {
            if (item.kind != platform::ControlKind::Readout)
                continue;
            ++readouts;
            const QRect r =
                QRect(item.x * 2, item.y * 2, item.cx * 2, item.cy * 2).translated(-origin);
            for (QPoint p :
                 {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()})
                EXPECT_LT(qGray(image.pixel(p)), 12)
                    << "readout " << item.id << " at " << p.x() << "," << p.y();
        }
        EXPECT_GT(readouts, 0);
    }
}

TEST(Resources, HandCursorHasItsFingertipOnTheHotSpot) {
    const QImage cursor(QStringLiteral(MELVARO_RES_DIR "/cursors/%1.png").arg(kHandCursorId));
    ASSERT_EQ(cursor.size(), QSize(32, 32));
    ASSERT_TRUE(cursor.hasAlphaChannel());
    EXPECT_GT(qAlpha(cursor.pixel(kHandCursorHotSpotX, kHandCursorHotSpotY)), 128);
    // Nothing of the hand above or beside the tip: the tip is the topmost point.
    for (int x = 0; x < 32; ++x)
        EXPECT_LT(qAlpha(cursor.pixel(x, 0)), 64) << x;
    EXPECT_EQ(qAlpha(cursor.pixel(0, 31)), 0);
}

// The icon and the cursor lie in the resources as the committed PNG files'
// pixels, alpha and all, ready to wrap.
TEST(Resources, IconAndCursorAreCompiledInAsTheirCommittedPictures) {
    const struct {
        const char* committed;
        const char* compiledIn;
    } pictures[] = {
        {MELVARO_RES_DIR "/icons/melvaro.png", ":/icons/melvaro.bmp"},
        {MELVARO_RES_DIR "/cursors/135.png", ":/cursors/135.bmp"},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.compiledIn);
        const QImage committed =
            QImage(QString::fromUtf8(picture.committed)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(committed.isNull());
        const QResource resource(QString::fromUtf8(picture.compiledIn));
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
        const QImage stored(QString::fromUtf8(picture.compiledIn), "BMP");
        EXPECT_EQ(stored.convertToFormat(QImage::Format_ARGB32), committed);
    }
    const QImage icon(QStringLiteral(MELVARO_RES_DIR "/icons/melvaro.png"));
    EXPECT_EQ(icon.width(), icon.height());
    EXPECT_GE(icon.width(), 32);
}

TEST(Resources, StringTableHasUniqueNumbersAndTheApplicationTitle) {
    std::set<int> ids;
    bool title = false;
    for (const auto& entry : StringTable()) {
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
        EXPECT_FALSE(entry.text.empty()) << entry.id;
        title = title || (entry.id == 57344 && entry.text == "Melvaro");
    }
    EXPECT_TRUE(title);
}

} // namespace
} // namespace melvaro::res
