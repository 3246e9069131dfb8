/* stb's PNG coder as the toolkit builds it (see stb.c). */
#ifndef VOLARINHELPER_TOOLKIT_STB_H
#define VOLARINHELPER_TOOLKIT_STB_H

#define STBI_WRITE_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>
#include <stb_image_write.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A PNG as 8-bit grey (stb turns any colour type and depth into it), or NULL with *reason set:
   stb leaves its own reason unset on some paths, and set from an earlier failure on others. */
unsigned char* volarin_png_load_grey(const unsigned char* data, int size, int* width, int* height, const char** reason);

#ifdef __cplusplus
}
#endif

#endif
