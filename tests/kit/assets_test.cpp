// Decoding images: every bitmap format the kit accepts, SVG documents, EXIF orientation, the size cap,
// errors and image identity. Test images are made here, in code.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QThread>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/assets.h"
#include "kit/assets_data.h"

namespace {

const QColor red(255, 0, 0), blue(0, 0, 255);

// A w×h image, red on the left half and blue on the right.
QImage redBlue(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixelColor(x, y, x < w / 2 ? red : blue);
    return img;
}

std::string encode(const QImage& img, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    EXPECT_TRUE(writer.write(img)) << format << ": " << writer.errorString().toStdString();
    return bytes.toStdString();
}

QColor pixel(const kit::Image& img, int x, int y) {
    return img.data()->bitmap.pixelColor(x, y);
}

// Lossy formats move colours a little; a clear majority channel is enough.
bool isRed(QColor c) {
    return c.red() > 180 && c.green() < 80 && c.blue() < 80;
}
bool isBlue(QColor c) {
    return c.blue() > 180 && c.red() < 80 && c.green() < 80;
}

std::string describe(QColor c) {
    return "rgba(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) +
           ", " + std::to_string(c.alpha()) + ")";
}

// ---- GIF: Qt reads GIF but cannot write it, so the test builds its own ----

// LZW codes, least significant bit first.
struct BitWriter {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    void put(int code, int width) {
        acc |= static_cast<std::uint32_t>(code) << bits;
        bits += width;
        for (; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<char>(acc & 0xFF));
    }
    void flush() {
        if (bits > 0) out.push_back(static_cast<char>(acc & 0xFF));
        acc = 0, bits = 0;
    }
};

void put16(std::string& s, int v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A GIF with a four-colour palette and one image per frame, each given as palette indices. The LZW table
// is cleared every two pixels, so that codes stay three bits wide and need no dictionary.
std::string makeGif(int w, int h, const std::vector<QColor>& palette, const std::vector<std::vector<int>>& frames) {
    std::string s = "GIF89a";
    put16(s, w);
    put16(s, h);
    s += '\x81';  // global colour table of 4 entries
    s += '\0';    // background colour
    s += '\0';    // pixel aspect ratio
    for (int i = 0; i < 4; ++i) {
        const QColor c = i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : QColor(0, 0, 0);
        s += static_cast<char>(c.red());
        s += static_cast<char>(c.green());
        s += static_cast<char>(c.blue());
    }
    constexpr int clear = 4, end = 5, width = 3;
    for (const auto& frame : frames) {
        s += "\x21\xF9\x04";  // graphic control: no transparency, 0.1 s
        s += '\0';
        put16(s, 10);
        s += '\0';
        s += '\0';
        s += '\x2C';  // image descriptor covering the whole screen
        put16(s, 0);
        put16(s, 0);
        put16(s, w);
        put16(s, h);
        s += '\0';
        s += '\x02';  // minimum code size
        BitWriter bw;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            if (i % 2 == 0) bw.put(clear, width);
            bw.put(frame[i], width);
        }
        bw.put(end, width);
        bw.flush();
        for (std::size_t at = 0; at < bw.out.size(); at += 255) {
            const std::string block = bw.out.substr(at, 255);
            s += static_cast<char>(block.size());
            s += block;
        }
        s += '\0';
    }
    s += '\x3B';
    return s;
}

// ---- JPEG with an EXIF orientation ----

// An APP1 "Exif" segment holding a TIFF header and one IFD entry: Orientation (0x0112), SHORT, 1 value.
std::string exifSegment(int orientation, bool bigEndian) {
    std::string tiff;
    auto u16 = [&](int v) {
        if (bigEndian) {
            tiff += static_cast<char>((v >> 8) & 0xFF);
            tiff += static_cast<char>(v & 0xFF);
        } else {
            tiff += static_cast<char>(v & 0xFF);
            tiff += static_cast<char>((v >> 8) & 0xFF);
        }
    };
    auto u32 = [&](std::uint32_t v) {
        if (bigEndian) {
            u16(static_cast<int>(v >> 16));
            u16(static_cast<int>(v & 0xFFFF));
        } else {
            u16(static_cast<int>(v & 0xFFFF));
            u16(static_cast<int>(v >> 16));
        }
    };
    tiff += bigEndian ? "MM" : "II";
    u16(42);
    u32(8);  // the first IFD follows the header
    u16(1);  // one entry
    u16(0x0112);
    u16(3);  // SHORT
    u32(1);
    u16(orientation);  // the value sits left-aligned in the 4-byte field
    u16(0);
    u32(0);  // no next IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    std::string seg = "\xFF\xE1";
    const int length = static_cast<int>(payload.size()) + 2;
    seg += static_cast<char>((length >> 8) & 0xFF);
    seg += static_cast<char>(length & 0xFF);
    return seg + payload;
}

std::string withExifOrientation(const std::string& jpeg, int orientation, bool bigEndian = false) {
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8") << "a JPEG starts with SOI";
    return jpeg.substr(0, 2) + exifSegment(orientation, bigEndian) + jpeg.substr(2);
}

// ---- bitmaps ----

struct FormatCase {
    const char* name;
    std::string bytes;
};

TEST(DecodeImage, ReadsEveryBitmapFormat) {
    const QImage src = redBlue(40, 20);
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("webp"))
        << "the WebP image plugin (qtimageformats) is not deployed";
    std::vector<int> left(40 * 20), frame2(40 * 20, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) left[static_cast<std::size_t>(y * 40 + x)] = x < 20 ? 0 : 1;
    const std::vector<FormatCase> cases{
        {"PNG", encode(src, "png")},
        {"JPEG", encode(src, "jpeg", 95)},
        {"BMP", encode(src, "bmp")},
        {"WebP", encode(src, "webp", 100)},
        {"WebP lossy", encode(src, "webp", 80)},
        // Two frames: the second is all blue; the first frame is the one shown.
        {"GIF", makeGif(40, 20, {red, blue}, {left, frame2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const auto img = kit::decodeImage(c.bytes);
        ASSERT_TRUE(img.has_value()) << img.error();
        EXPECT_FALSE(img->empty());
        EXPECT_FALSE(img->isSvg());
        EXPECT_NE(img->id(), 0u);
        EXPECT_EQ(img->size().w, 40);
        EXPECT_EQ(img->size().h, 20);
        ASSERT_EQ(img->data()->bitmap.size(), QSize(40, 20));
        EXPECT_TRUE(isRed(pixel(*img, 5, 10))) << describe(pixel(*img, 5, 10));
        EXPECT_TRUE(isBlue(pixel(*img, 34, 10))) << describe(pixel(*img, 34, 10));
    }
}

TEST(DecodeImage, KeepsTranslucencyOfPng) {
    QImage src(4, 4, QImage::Format_ARGB32);
    src.fill(Qt::transparent);
    src.setPixelColor(1, 1, QColor(255, 0, 0, 128));
    src.setPixelColor(2, 2, QColor(0, 0, 255, 255));
    const auto img = kit::decodeImage(encode(src, "png"));
    ASSERT_TRUE(img.has_value()) << img.error();
    EXPECT_EQ(pixel(*img, 0, 0).alpha(), 0);
    EXPECT_NEAR(pixel(*img, 1, 1).alpha(), 128, 1);
    EXPECT_NEAR(pixel(*img, 1, 1).red(), 255, 2);
    EXPECT_EQ(pixel(*img, 2, 2), blue);
}

// Whether Qt has loaded one of its image plugins into this process.
bool imagePluginLoaded() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/imageformats/") != std::string::npos) return true;
    return false;
}

// A format named by the first bytes is read by its own reader: the window's PNG resources must not
// load every image plugin (and their libraries) at start. Run in a new process of this program.
TEST(DecodeImage, APngLoadsNoImagePlugin) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A 1×1 red PNG, written out: Qt's image writer would load the plugins itself.
            const std::string png(
                "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
                "\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
                "\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                69);
            const auto img = kit::decodeImage(png);
            const bool decoded = img.has_value() && img->size().w == 1 && isRed(pixel(*img, 0, 0));
            const bool loaded = imagePluginLoaded();
            std::fprintf(stderr, "decoded: %d, image plugin loaded: %d\n", decoded, loaded);
            std::exit(decoded && !loaded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DecodeImage, AcceptsBytesAsSpan) {
    const std::string png = encode(redBlue(6, 3), "png");
    const auto img = kit::decodeImage(std::as_bytes(std::span(png.data(), png.size())));
    ASSERT_TRUE(img.has_value()) << img.error();
    EXPECT_EQ(img->size().w, 6);
    EXPECT_EQ(img->size().h, 3);
}

TEST(DecodeImage, TurnsJpegUprightByExifOrientation) {
    // 40×20, red left and blue right; where the red half ends up after turning upright.
    enum class RedAt { Left, Right, Top, Bottom };
    struct Case {
        int orientation;
        bool bigEndian;
        int w, h;
        RedAt red;
    };
    const std::vector<Case> cases{
        {1, false, 40, 20, RedAt::Left},   {2, false, 40, 20, RedAt::Right},  // mirrored
        {3, false, 40, 20, RedAt::Right},                                     // 180°
        {6, false, 20, 40, RedAt::Top},    {6, true, 20, 40, RedAt::Top},     // 90° clockwise
        {8, false, 20, 40, RedAt::Bottom},                                    // 90° counter-clockwise
    };
    const std::string plain = encode(redBlue(40, 20), "jpeg", 95);
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (c.bigEndian ? " (Motorola)" : " (Intel)"));
        const auto img = kit::decodeImage(withExifOrientation(plain, c.orientation, c.bigEndian));
        ASSERT_TRUE(img.has_value()) << img.error();
        ASSERT_EQ(img->size().w, c.w);
        ASSERT_EQ(img->size().h, c.h);
        QColor a, b;  // the red side and the blue side
        switch (c.red) {
            case RedAt::Left:
                a = pixel(*img, 5, 10), b = pixel(*img, 34, 10);
                break;
            case RedAt::Right:
                a = pixel(*img, 34, 10), b = pixel(*img, 5, 10);
                break;
            case RedAt::Top:
                a = pixel(*img, 10, 5), b = pixel(*img, 10, 34);
                break;
            case RedAt::Bottom:
                a = pixel(*img, 10, 34), b = pixel(*img, 10, 5);
                break;
        }
        EXPECT_TRUE(isRed(a)) << describe(a);
        EXPECT_TRUE(isBlue(b)) << describe(b);
    }
}

TEST(DecodeImage, CapsTheLongSideAndThePixelCount) {
    struct Case {
        int w, h, maxSide;
        int wantW, wantH;  // -1: only bounded
    };
    const std::vector<Case> cases{
        {9000, 10, kit::defaultMaxSide, 8192, -1},
        {10, 9000, kit::defaultMaxSide, -1, 8192},
        {8192, 4, kit::defaultMaxSide, 8192, 4},  // at the cap: untouched
        {5000, 5000, kit::defaultMaxSide, 4000, 4000},  // 16 million pixels at most
        {5600, 2800, 64, 64, 32},  // the size it is shown at
        {40, 20, 64, 40, 20},      // never enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " within " + std::to_string(c.maxSide));
        QImage src(c.w, c.h, QImage::Format_RGB32);
        src.fill(QColor(0, 128, 0));
        const auto img = kit::decodeImage(encode(src, "png"), c.maxSide);
        ASSERT_TRUE(img.has_value()) << img.error();
        const QSize got = img->data()->bitmap.size();
        if (c.wantW > 0) {
            EXPECT_EQ(got.width(), c.wantW);
        }
        if (c.wantH > 0) {
            EXPECT_EQ(got.height(), c.wantH);
        }
        EXPECT_LE(std::max(got.width(), got.height()), c.maxSide);
        EXPECT_LE(static_cast<double>(got.width()) * got.height(), 16e6);
        // The aspect ratio is kept: the short side shrinks with the long one.
        EXPECT_LE(std::min(got.width(), got.height()), std::min(c.w, c.h));
        EXPECT_GE(std::min(got.width(), got.height()), 1);
        EXPECT_EQ(img->size().w, got.width());
        EXPECT_EQ(img->size().h, got.height());
        EXPECT_EQ(img->bytes(), static_cast<std::size_t>(got.width()) * got.height() * 4);
    }
}

TEST(DecodeImage, CapsTheUprightSizeOfARotatedJpeg) {
    // Stored 9000×100 with red on the left; shown 100×9000 with red on top, then capped to 8192 tall.
    const auto img = kit::decodeImage(withExifOrientation(encode(redBlue(9000, 100), "jpeg", 90), 6));
    ASSERT_TRUE(img.has_value()) << img.error();
    const QSize got = img->data()->bitmap.size();
    EXPECT_EQ(got.height(), 8192);
    EXPECT_NEAR(got.width(), 91, 1) << "the aspect ratio is kept";
    EXPECT_TRUE(isRed(pixel(*img, got.width() / 2, 100))) << describe(pixel(*img, got.width() / 2, 100));
    EXPECT_TRUE(isBlue(pixel(*img, got.width() / 2, 8000))) << describe(pixel(*img, got.width() / 2, 8000));
}

TEST(DecodeImage, RejectsWhatIsNoImage) {
    const std::string png = encode(redBlue(8, 8), "png");
    const std::vector<std::pair<const char*, std::string>> cases{
        {"empty", ""},
        {"text", "this is not an image at all"},
        {"noise", std::string("\x13\x37\xBE\xEF\x00\x01\x02\x03\xFF\xFE\x80\x7F", 12)},
        {"PNG signature only", png.substr(0, 8)},
        {"broken SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" <<< not xml"},
    };
    for (const auto& [name, bytes] : cases) {
        const auto img = kit::decodeImage(bytes);
        EXPECT_FALSE(img.has_value()) << name;
        if (!img) {
            EXPECT_FALSE(img.error().empty()) << name << ": the error says what went wrong";
        }
    }
}

// ---- SVG ----

TEST(DecodeImage, SvgTakesItsSizeFromTheViewBox) {
    struct Case {
        const char* name;
        std::string svg;
        float w, h;
    };
    const std::string rect = R"(<rect width="10" height="10" fill="#f00"/></svg>)";
    const std::vector<Case> cases{
        {"view box only", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 16">)" + rect, 24, 16},
        {"view box wins over width and height",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="32" viewBox="0 0 24 16">)" + rect, 24, 16},
        {"offset view box", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-4 -4 20 12">)" + rect, 20, 12},
        {"width and height only", R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="10">)" + rect, 30, 10},
        {"XML declaration first",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- drawn by hand -->\n"
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 32">)" +
             rect,
         64, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto img = kit::decodeImage(c.svg);
        ASSERT_TRUE(img.has_value()) << img.error();
        EXPECT_TRUE(img->isSvg());
        EXPECT_FALSE(img->empty());
        EXPECT_NE(img->id(), 0u);
        EXPECT_FLOAT_EQ(img->size().w, c.w);
        EXPECT_FLOAT_EQ(img->size().h, c.h);
        ASSERT_NE(img->data()->svg, nullptr);
        EXPECT_TRUE(img->data()->svg->isValid());
        EXPECT_TRUE(img->data()->bitmap.isNull());
    }
}

TEST(DecodeImage, SvgDecodedOnAWorkerBelongsToTheUiThread) {
    static int argc = 1;
    static char name[] = "kit_asset_tests";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> own;
    if (!QCoreApplication::instance()) own = std::make_unique<QCoreApplication>(argc, argv);
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><circle cx="4" cy="4" r="3"/></svg>)";
    std::expected<kit::Image, std::string> img = std::unexpected(std::string("not run"));
    QThread* worker = nullptr;
    std::thread t([&] {
        img = kit::decodeImage(svg);
        worker = QThread::currentThread();
    });
    t.join();
    ASSERT_TRUE(img.has_value()) << img.error();
    ASSERT_NE(img->data()->svg, nullptr);
    EXPECT_NE(worker, QCoreApplication::instance()->thread());
    EXPECT_EQ(img->data()->svg->thread(), QCoreApplication::instance()->thread());
}

// ---- identity ----

TEST(DecodeImage, EveryDecodeGetsItsOwnId) {
    const std::string png = encode(redBlue(4, 4), "png");
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"/>)";
    std::set<kit::Id> ids;
    for (int i = 0; i < 5; ++i) {
        for (const std::string* bytes : {&png, &svg}) {
            const auto img = kit::decodeImage(*bytes);
            ASSERT_TRUE(img.has_value()) << img.error();
            EXPECT_NE(img->id(), 0u);
            EXPECT_TRUE(ids.insert(img->id()).second) << "id " << img->id() << " handed out twice";
        }
    }
    // Copies share the decoded data and its id; an empty image has none.
    const auto a = kit::decodeImage(png);
    ASSERT_TRUE(a.has_value());
    const kit::Image copy = *a;
    EXPECT_EQ(copy.id(), a->id());
    EXPECT_EQ(kit::Image().id(), 0u);
    EXPECT_TRUE(kit::Image().empty());
    EXPECT_FALSE(kit::Image().isSvg());
}

}  // namespace
