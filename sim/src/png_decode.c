#include "png_decode.h"

/* Hidden like the rest of the library: only the scanner and vlxsim functions are exported. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

uint8_t* vlxsim_decode_png(const uint8_t* data, int size, int* width, int* height)
{
    int channels = 0;
    return stbi_load_from_memory(data, size, width, height, &channels, 1);
}

void vlxsim_free_png(uint8_t* pixels)
{
    stbi_image_free(pixels);
}
