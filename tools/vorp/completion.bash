# SPDX-License-Identifier: MIT
# completion.bash - bash completion for vorp: an image file first, then the option -lower.
_vorp()
{
    COMPREPLY=()
    local word=${COMP_WORDS[COMP_CWORD]}
    if ((COMP_CWORD == 1)); then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$word")
    else
        mapfile -t COMPREPLY < <(compgen -W "-lower" -- "$word")
    fi
}
complete -F _vorp vorp
