// Where the frame goes in an output: the largest rectangle of its shape, centred. The window and
// the terminal both lay the frame out by it. Internal to platform/.
#pragma once

struct rectangle {
    int x = 0, y = 0, w = 0, h = 0;
};

// The largest rectangle of shape aspect_w : aspect_h inside an output of w x h pixels, centred;
// at least 1 x 1.
rectangle letterbox(int w, int h, int aspect_w, int aspect_h);
