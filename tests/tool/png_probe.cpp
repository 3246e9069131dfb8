// png_probe FILE: decodes FILE as an 8-bit grey PNG and prints "WIDTH HEIGHT".
#include <png.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_probe FILE\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
        std::fprintf(stderr, "png_probe: %s\n", image.message);
        return 1;
    }
    const bool grey = image.format == PNG_FORMAT_GRAY;
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "png_probe: %s\n", image.message);
        return 1;
    }
    if (!grey) {
        std::fprintf(stderr, "png_probe: not an 8-bit grey image\n");
        return 1;
    }
    std::printf("%u %u\n", image.width, image.height);
    return 0;
}
