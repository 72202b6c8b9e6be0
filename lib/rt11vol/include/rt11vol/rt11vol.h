// SPDX-License-Identifier: MIT
// rt11vol.h - RT-11 volume images: the whole library. It only includes the headers by concern.
#ifndef RT11VOL_RT11VOL_H
#define RT11VOL_RT11VOL_H

#include <rt11vol/version.h>

#include <rt11vol/boot.h>
#include <rt11vol/check.h>
#include <rt11vol/convert.h>
#include <rt11vol/dates.h>
#include <rt11vol/directory.h>
#include <rt11vol/format.h>
#include <rt11vol/home_block.h>
#include <rt11vol/host_names.h>
#include <rt11vol/image.h>
#include <rt11vol/medium.h>
#include <rt11vol/names.h>
#include <rt11vol/recovery.h>
#include <rt11vol/repair.h>
#include <rt11vol/recovery.h>
#include <rt11vol/repair.h>
#include <rt11vol/status.h>
#include <rt11vol/stores.h>
#include <rt11vol/volume.h>

#endif
