# SPDX-License-Identifier: MIT
# completion.bash - bash completion for kelm: its one argument is an image file.
_kelm()
{
    COMPREPLY=()
    ((COMP_CWORD == 1)) || return 0
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "${COMP_WORDS[COMP_CWORD]}")
}
complete -F _kelm kelm
