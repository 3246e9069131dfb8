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

#endif
