/* The image decoder and resampler the scene maker's pictures use (scene_picture.cpp), from the
   stb headers, which natively come compiled in libstb. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_resize.h>
