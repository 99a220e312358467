// use_drawing_settings: the drawing settings handed to the parts of raster/ they steer.
#include "drawing_settings.h"

#include "bands.h"
#include "normal_batch.h"

namespace raster {

void use_drawing_settings(const drawing_settings &settings) {
    use_band_settings(settings.threads, settings.coverage);
    use_lane_limit(settings.lanes);
}

}  // namespace raster
