// Reverses the pixel order of lines for the pipeline's mirror stage, in place or while copying.
// Lines follow each other with no gap, a line being width x channels samples; the channels of a
// pixel move together.
#pragma once

#include <cstdint>

void image_mirror_8u(unsigned char* data, int width, int lines, int channels);
void image_mirror_16u(unsigned short* data, int width, int lines, int channels);

// One line of `width` pixels from src into dst (which must not overlap it), pixel order reversed.
void image_mirror_copy_8u(const unsigned char* src, unsigned char* dst, int width, int channels);
void image_mirror_copy_16u(const unsigned short* src, unsigned short* dst, int width, int channels);
