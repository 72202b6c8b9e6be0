// SPDX-License-Identifier: MIT
// change.h - changing a volume: a new volume's blocks, a change planned on the directory, its
// journal, and the transaction that commits it all or nothing. It only includes the headers
// of each.
#ifndef RT11VOL_CHANGE_H
#define RT11VOL_CHANGE_H

#include <rt11vol/format.h>
#include <rt11vol/journal.h>
#include <rt11vol/plan.h>
#include <rt11vol/transaction.h>

#endif
