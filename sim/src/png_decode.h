/* PNG decoding for replayed pictures, through stb_image (its own inflate: no other library). */
#ifndef VLXSIM_PNG_DECODE_H
#define VLXSIM_PNG_DECODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 8-bit grey pixels of any PNG, row by row, or NULL; free them with vlxsim_free_png. */
uint8_t* vlxsim_decode_png(const uint8_t* data, int size, int* width, int* height);
void vlxsim_free_png(uint8_t* pixels);

#ifdef __cplusplus
}
#endif

#endif
