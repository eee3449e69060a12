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
#include "kem_geometry.h"
#include "kem_object_tracking.h"
#include "kem_tracker.h"
#include "kem_svm.h"

#endif
