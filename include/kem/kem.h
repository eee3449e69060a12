/* Everything kem exports. */
#ifndef KEM_H
#define KEM_H

#include "kem_export.h"
#include "kem_error.h"
#include "kem_log.h"
#include "kem_memory.h"
#include "kem_platform.h"
#include "kem_version.h"
#include "kem_image.h"
#include "kem_image_convert.h"
#include "kem_gpx.h"
#include "kem_prof.h"
#include "kem_geometry.h"
#include "kem_math.h"
#include "kem_warp.h"
#include "kem_imgproc.h"
#include "kem_object_tracking.h"
#include "kem_tracker.h"
#include "kem_svm.h"
#include "kem_detector.h"

#endif
