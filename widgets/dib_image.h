#pragma once

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace melvaro {

// One picture kept device-independent: a header, a colour table for pictures of
// 8 bits per pixel or fewer, and the pixel rows bottom row first, each padded to
// a multiple of 4 bytes. Pictures deeper than 8 bits per pixel are kept at 24.
// Every window with a picture background owns one and draws it when erasing.
//
// A deep picture is drawn from the 32-bit picture it was made from, which for
// a bitmap resource is the one shared copy in the resources: its 24-bit rows
// exist only once GetBits asks for them.
class CDibImage {
public:
    struct Header {
        std::uint32_t size = 40;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint16_t planes = 1;
        std::uint16_t bitCount = 0;
        std::uint32_t compression = 0; // uncompressed rows
        std::uint32_t sizeImage = 0;
        std::int32_t xPelsPerMeter = 0;
        std::int32_t yPelsPerMeter = 0;
        std::uint32_t clrUsed = 0;
        std::uint32_t clrImportant = 0;
    };
    struct ColourEntry {
        std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
    };

    CDibImage() = default;
    virtual ~CDibImage() = default;
    CDibImage(const CDibImage&) = delete;
    CDibImage& operator=(const CDibImage&) = delete;

    // Loads a bitmap resource; a missing resource returns false and keeps the
    // picture held so far.
    bool LoadBitmapResource(unsigned id);

    // Converts a picture into the stored form; a null picture empties the object
    // and returns false.
    bool CreateFromBitmap(const QImage& bitmap);

    // At its own size with the top-left corner at (x, y).
    virtual void Draw(QPainter& painter, int x, int y);
    // At its own size at (x, y), only the part inside area: for large
    // backgrounds, of which a paint often needs a small part.
    void DrawArea(QPainter& painter, int x, int y, const QRect& area) const;
    // Scaled to width x height, nearest pixel (no smoothing). An empty object draws nothing.
    virtual void DrawStretched(QPainter& painter, int x, int y, int width, int height);

    int GetWidth() const { return header_ ? header_->width : 0; }
    int GetHeight() const { return header_ ? header_->height : 0; }
    // The pixel rows; null while nothing is loaded.
    const std::uint8_t* GetBits() const;
    int GetColourCount() const;

    const Header* GetHeader() const { return header_ ? &*header_ : nullptr; }
    std::span<const ColourEntry> GetColourTable() const { return colourTable_; }
    // The bytes of one stored row (padding included); 0 while nothing is loaded.
    int GetRowBytes() const;
    // The logical palette of pictures with 8 bits per pixel or fewer; null otherwise.
    const std::vector<QRgb>* GetPalette() const { return palette_ ? &*palette_ : nullptr; }

    // The stored picture as a 32-bit image (Format_RGB32), built at most once
    // per load.
    const QImage& ToImage() const;

private:
    void Clear();
    void CreatePalette();

    std::optional<Header> header_;
    std::vector<ColourEntry> colourTable_;
    // Rows of pictures of 8 bits or fewer; of deeper ones, made from image_
    // when first asked for.
    mutable std::vector<std::uint8_t> pixels_;
    std::optional<std::vector<QRgb>> palette_;
    mutable QImage image_;
};

} // namespace melvaro
