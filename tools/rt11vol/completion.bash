# SPDX-License-Identifier: MIT
# completion.bash - bash completion for rt11vol, made from its command table (command_table.cpp):
# the command, then its options, a folder after -C, the values that an option takes, and
# image files.
_rt11vol()
{
    COMPREPLY=()
    local word=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "list extract cat check info init add delete rename protect unprotect squeeze mount convert dump boot recover undelete repair --help --version" -- "$word")
        return 0
    fi
    # Every command but init finds its volume in the image the same way.
    local volume="--format --partition --member" options
    case ${COMP_WORDS[1]} in
        list) options="--all --deleted --json --help $volume" ;;
        extract) options="-C --lower --text --force -v --help $volume" ;;
        cat) options="--text --help $volume" ;;
        check) options="-v --help $volume" ;;
        info) options="--json --help $volume" ;;
        init) options="--device --blocks --format --segments --extra-bytes --volume-id --owner --date --force --help" ;;
        add) options="--name --shorten --date --text --replace --force --dry-run -v --help $volume" ;;
        delete) options="--force --dry-run -v --help $volume" ;;
        rename) options="--replace --force --help $volume" ;;
        protect) options="--help $volume" ;;
        unprotect) options="--help $volume" ;;
        squeeze) options="--dry-run -v --help $volume" ;;
        mount) options="-o -f --lower --help $volume" ;;
        convert) options="--to --trailer --force --into-partition --help $volume" ;;
        dump) options="--block --hex --bytes --help $volume" ;;
        boot) options="--handler --help $volume" ;;
        recover) options="--json --dry-run --lower --force --help $volume" ;;
        undelete) options="--dry-run -v --help $volume" ;;
        repair) options="--dry-run --yes --free-lost --help $volume" ;;
        *) return 0 ;;
    esac
    case $previous in
        --format)
            mapfile -t COMPREPLY < <(compgen -W "logical rx01 rx02 rx50" -- "$word")
            return 0
            ;;
        --device)
            mapfile -t COMPREPLY < <(compgen -W "rx01 rx02 rx50 rk05 rl01 rl02" -- "$word")
            return 0
            ;;
        --date)
            mapfile -t COMPREPLY < <(compgen -W "today file none" -- "$word")
            return 0
            ;;
        -o)
            mapfile -t COMPREPLY < <(compgen -W "ro rw commit= text text=" -- "$word")
            return 0
            ;;
        --to)
            mapfile -t COMPREPLY < <(compgen -W "logical rx01 rx02 rx50 imd gz xz zst bz2" -- "$word")
            return 0
            ;;
        --partition | --member | --blocks | --segments | --extra-bytes | --volume-id | --owner | --name | --handler | --block | --into-partition) return 0 ;;
    esac
    compopt -o filenames 2>/dev/null
    if [[ $previous == -C ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$word")
    elif [[ $word == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$word")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$word")
    fi
}
complete -F _rt11vol rt11vol
