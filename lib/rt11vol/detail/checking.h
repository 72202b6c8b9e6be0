// SPDX-License-Identifier: MIT
// checking.h - check's walk over a medium and the directory read from it. The library's own,
// and its tests'; a program asks a session.
#ifndef RT11VOL_DETAIL_CHECKING_H
#define RT11VOL_DETAIL_CHECKING_H

#include "detail/volume_directory.h"

#include <rt11vol/check.h>

namespace rt11vol {

// Calls visit, when not null, for each finding in order; returns how many are problems. The
// volume's blocks are read through the medium.
int checkVolume(const Medium& medium, const VolumeDirectory& directory, FindingVisitor visit, void* context);

} // namespace rt11vol

#endif
