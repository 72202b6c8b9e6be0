# SPDX-License-Identifier: MIT
# The page's one script: the parts in PARTS, one after another, into OUT.
file(WRITE ${OUT}.part "")
foreach(part ${PARTS})
  file(READ ${part} text)
  file(APPEND ${OUT}.part "${text}\n")
endforeach()
file(RENAME ${OUT}.part ${OUT})
