/* The stb coders compiled once, in C: PNG only, from memory only, deflating with zlib. */
#include "stb.h"

#include <stdlib.h>
#include <zlib.h>

static unsigned char* volarin_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality)
{
    uLongf size = compressBound((uLong)data_len);
    unsigned char* out = malloc(size);
    if (out == NULL) {
        return NULL;
    }
    if (compress2(out, &size, data, (uLong)data_len, quality) != Z_OK) {
        free(out);
        return NULL;
    }
    *out_len = (int)size;
    return out;
}

#define STBIW_ZLIB_COMPRESS volarin_zlib_compress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

unsigned char* volarin_png_load_grey(const unsigned char* data, int size, int* width, int* height, const char** reason)
{
    int channels = 0;
    unsigned char* pixels = NULL;
    stbi__g_failure_reason = NULL;
    pixels = stbi_load_from_memory(data, size, width, height, &channels, 1);
    if (pixels == NULL) {
        *reason = stbi__g_failure_reason != NULL ? stbi__g_failure_reason : "corrupt image data";
    }
    return pixels;
}
