// Packs PNG files into one .ico file. Each entry keeps its PNG data as it is, which every
// current reader of the format (Qt's included) accepts; entries stay in the order given.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Returns false only when the file cannot be opened; an empty file still returns true with empty
// data, which the caller's 24-byte check then rejects.
bool readFile(const char* path, Bytes& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// PNG stores IHDR width and height most significant byte first; the caller reads only at 16 and
// 20, which the 24-byte minimum keeps in range.
std::uint32_t bigEndian32(const Bytes& d, std::size_t at)
{
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
           (std::uint32_t{d[at + 2]} << 8) | std::uint32_t{d[at + 3]};
}

// ICO fields are little-endian: the low `bytes` bytes of `value` are appended, lowest first, so
// putLittle(out, 0x0102, 2) appends 0x02, 0x01.
void putLittle(Bytes& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: icopack OUT.ico IMAGE.png...\n";
        return 2;
    }
    // A PNG starts with this 8-byte signature, then the first chunk's 4-byte length and its type
    // at bytes 12..15, which must be "IHDR"; width and height follow at 16 and 20.
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<Bytes> images;
    Bytes header;
    const auto count = static_cast<std::uint32_t>(argc - 2);
    // The 6-byte header is a reserved zero, the type and the image count.
    putLittle(header, 0, 2);
    putLittle(header, 1, 2); // icon, not cursor
    putLittle(header, count, 2);
    // Image data begins after the header and one 16-byte directory entry per image: with 3 images
    // the first PNG starts at 6 + 48 = 54.
    std::uint32_t offset = 6 + 16 * count;
    for (int i = 2; i < argc; ++i) {
        Bytes png;
        if (!readFile(argv[i], png) || png.size() < 24 ||
            std::memcmp(png.data(), signature, sizeof signature) != 0 ||
            std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
            std::cerr << "icopack: not a PNG file: " << argv[i] << '\n';
            return 1;
        }
        const std::uint32_t width = bigEndian32(png, 16);
        const std::uint32_t height = bigEndian32(png, 20);
        if (width == 0 || height == 0 || width > 256 || height > 256) {
            std::cerr << "icopack: an icon is at most 256 x 256: " << argv[i] << '\n';
            return 1;
        }
        putLittle(header, width & 0xff, 1); // 256 is written as 0
        putLittle(header, height & 0xff, 1);
        putLittle(header, 0, 1); // no palette
        putLittle(header, 0, 1);
        putLittle(header, 1, 2); // planes
        putLittle(header, 32, 2); // bits per pixel
        putLittle(header, static_cast<std::uint32_t>(png.size()), 4);
        putLittle(header, offset, 4);
        // Each entry's offset is the previous offset plus the previous PNG's size, matching the
        // order in which the images are written below.
        offset += static_cast<std::uint32_t>(png.size());
        images.push_back(std::move(png));
    }
    // The output is opened only after every input has passed its checks, so a rejected input
    // returns before anything is written.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (const Bytes& png : images)
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Stream failure flags stay set, so this one check reports a failed open or any failed write
    // above.
    if (!out.flush()) {
        std::cerr << "icopack: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
