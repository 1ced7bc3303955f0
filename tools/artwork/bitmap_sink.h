#pragma once

#include <QImage>
#include <QMap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

// Collects the drawn pictures and writes them: bitmaps as 16-bit BMP files
// (res/bitmaps/<id>.bmp), the cursor and icons as PNG, and PNG previews of
// what the 16-bit files really hold.
namespace melvaro::artwork {

// The design size of every bitmap the program uses.
const QMap<int, QSize>& DesignSizes();
QSize DesignSize(int bitmapId); // aborts for an unknown id

// A picture the size of bitmapId, filled with the given colour.
QImage NewBitmap(int bitmapId, const QColor& fill);

// The part of a larger picture at origin, extended with fill where it runs out.
QImage CutOut(const QImage& source, QPoint origin, QSize size, const QColor& fill);

class BitmapSink {
public:
    BitmapSink(QString outDir, QString previewDir);

    // Quantises to 16 bits with the dither keyed on ditherOrigin (the place of
    // the picture in the panel it was cut from) and writes <id>.bmp.
    void AddBitmap(int bitmapId, const QImage& image, QPoint ditherOrigin = {});
    void AddPng(const QString& relativePath, const QImage& image);
    void AddPreview(const QString& name, const QImage& image);

    // The 16-bit result of an added bitmap, as readers will see it.
    QImage Stored(int bitmapId) const;

    const QStringList& Errors() const { return errors_; }
    QList<int> Written() const { return stored_.keys(); }

private:
    QString outDir_;
    QString previewDir_;
    QMap<int, QImage> stored_;
    QStringList errors_;
};

} // namespace melvaro::artwork
