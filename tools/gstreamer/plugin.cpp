// The kem plugin (libgstkem.so): the kemtracker element.
#include <gst/gst.h>

#include "kemtracker.h"

#ifndef PACKAGE
// GStreamer's plugin macro reads PACKAGE, so it needs a value even when the build sets none.
#define PACKAGE "kem"
#endif

static gboolean plugin_init(GstPlugin* plugin) {
    // Rank none keeps the element out of autoplugging; a pipeline must name it.
    return gst_element_register(plugin, "kemtracker", GST_RANK_NONE, GST_TYPE_KEM_TRACKER);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kem,
                  "Object tracking with the kem library: follows one object through NV12 and YUY2 video",
                  plugin_init, KEM_GST_VERSION, "BSD", "kem", "kem")
