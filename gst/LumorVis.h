// The `lumorvis` element: Lumor.so drawn from a pipeline's audio, frame for frame as
// `lumor render` draws it from a song.
#pragma once

#include <gst/pbutils/gstaudiovisualizer.h>

G_BEGIN_DECLS

#define GST_TYPE_LUMOR_VIS (gst_lumor_vis_get_type())
G_DECLARE_FINAL_TYPE(GstLumorVis, gst_lumor_vis, GST, LUMOR_VIS, GstAudioVisualizer)

G_END_DECLS
