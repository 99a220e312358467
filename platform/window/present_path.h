// How the window puts the frame on the screen: the one interface of its two present paths, SDL's
// renderer (renderer_path.h) and our own pass into the window's surface (surface_path.h); the
// choice between them is choose_present_path.h. Internal to platform/.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "backend.h"
#include "letterbox.h"
#include "window_settings.h"

// The shape the frame is shown in, as a width and a height: 4:3, or square pixels (320:200).
struct shape {
    int w, h;
};

// One way to the screen, for the life of the window it draws in.
class present_path {
public:
    virtual ~present_path() = default;

    // Sizes everything to the output as it is now, the frame shown at shape shown with pixels.
    // False when the output cannot be drawn on.
    virtual bool fit(shape shown, pixel_filter pixels) = 0;

    // Shows frame through palette6 (both the caller's, unchanged since the last draw unless all
    // or changed says otherwise): everything when all (a new palette, size or shape, or the
    // window exposed), otherwise what changed reaches, null when nothing did.
    virtual void draw(const unsigned char *frame, const unsigned char *palette6, bool all,
                      const rectangle *changed) = 0;

    // True when the presents wait for the display's vertical blank.
    virtual bool paced_by_vsync() = 0;

    // Stops waiting for the vertical blank: the display's vsync was found not to wait.
    virtual void stop_vsync() = 0;

    // How the frame is drawn, for TESK_PRESENT_LOG: "by SDL's renderer", ...
    virtual const char *drawn() const = 0;

    // True while the output is more than can be drawn: every frame then looks at it again.
    bool too_large() const { return too_large_; }

protected:
    // False, said once, while the output is w x h pixels more than can be drawn.
    bool drawable_output(int w, int h);

private:
    bool too_large_ = false;
};
